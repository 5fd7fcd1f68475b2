// C_VRM_ITEM: load-line and phase settings in the VRM controller.
#include "cpu/vrm_items.h"

#include "base/trace.h"
#include "firmware/global_lock.h"
#include "hw/igd.h"
#include "hw/smbus.h"

namespace {

constexpr uint8_t kVrmAddress = 0x20;
constexpr uint32_t kLockAttempts = 3000;

// VRM controller registers.
constexpr uint8_t kCoreLoadLine1 = 0x0D;
constexpr uint8_t kCoreLoadLine2 = 0x0E;
constexpr uint8_t kGfxLoadLine = 0x2E;

// Load-line register bytes by position: positions 0 to 6 are "Level 1" to "Level 7";
// position 7 has no label but can be set and found.
constexpr uint32_t kLoadLinePositions = 8;
constexpr uint8_t LoadLineTable[kLoadLinePositions] = {0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};
constexpr uint8_t GfxLoadLineTable[kLoadLinePositions] = {0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};

// Phase control: ten registers, updated in this order. `replaced` are the bits the
// row's byte stands for; the others are kept (0xFF: the register is written whole).
struct PhaseRegister {
    uint8_t command;
    uint8_t replaced;
};
constexpr uint32_t kPhaseRegisterCount = 10;
constexpr PhaseRegister kPhaseRegisters[kPhaseRegisterCount] = {
    {0x1D, 0x20}, {0x1E, 0x10}, {0x01, 0xFF}, {0x02, 0xFF}, {0x03, 0xFF},
    {0x04, 0xFF}, {0x05, 0x70}, {0x06, 0xFF}, {0x0B, 0xFF}, {0x0C, 0xFF},
};
constexpr uint32_t kPhaseProfiles = 2;  // "Standard", "Extreme"
constexpr uint8_t PhaseProfileTable[kPhaseProfiles][kPhaseRegisterCount] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x44},
    {0x20, 0x10, 0x33, 0x33, 0x19, 0x00, 0x00, 0x00, 0x44, 0x44},
};
// A phase position that only moves the index: the regulator is left as it is.
constexpr uint32_t kPhaseIndexOnly = 3;

// The first position whose table byte equals every reading; `fallback` when none does.
uint32_t FindPosition(const uint8_t (&table)[kLoadLinePositions], uint8_t a, uint8_t b, uint32_t fallback) {
    for (uint32_t i = 0; i < kLoadLinePositions; ++i)
        if (table[i] == a && table[i] == b) return i;
    return fallback;
}

bool InRange(uint32_t id, uint32_t position) {
    switch (id) {
    case kCpuLoadLineId:
    case kGfxLoadLineId: return position < kLoadLinePositions;
    case kCpuPhaseControlId: return position < kPhaseProfiles || position == kPhaseIndexOnly;
    default: return false;
    }
}

void WritePhaseProfile(uint32_t position) {
    const uint8_t *row = PhaseProfileTable[position];
    for (uint32_t i = 0; i < kPhaseRegisterCount; ++i) {
        const PhaseRegister &r = kPhaseRegisters[i];
        uint8_t value = row[i];
        if (r.replaced != 0xFF) value = uint8_t((SmbusReadByte(kVrmAddress, r.command) & ~r.replaced) | row[i]);
        SmbusWriteByte(kVrmAddress, r.command, value);
    }
}

}  // namespace

C_VRM_ITEM::C_VRM_ITEM(const ItemDescriptor &descriptor, uint32_t width, uint32_t offset,
                       const char16_t *name, const EfiGuid *vendorGuid, uint32_t decrement)
    : C_VARIABLE_ITEM(descriptor, name, vendorGuid, width, offset), CurrentIndex(0) {
    ItemStatus read = {};
    C_CACHED_ITEM::GetItem(&read);
    CurrentIndex = read.value;
    if (decrement && CurrentIndex != 0) --CurrentIndex;
    if (IgdEnabled == 0) {
        Trace("IGD_OR_OGD = %d \n", IgdEnabled);
        if (desc_.id == kGfxLoadLineId) desc_.flags |= ITEM_FLAG_INTERNAL;
    }
}

void C_VRM_ITEM::GetItem(ItemStatus *status) {
    status->value = CurrentIndex;
    // Without the lock the status is left for the caller to see.
    if (!AcquireGlobalLock(kLockAttempts)) return;
    if (desc_.id == kCpuLoadLineId) {
        const uint8_t first = SmbusReadByte(kVrmAddress, kCoreLoadLine1);
        const uint8_t second = SmbusReadByte(kVrmAddress, kCoreLoadLine2);
        status->value = FindPosition(LoadLineTable, first, second, CurrentIndex);
    } else if (desc_.id == kGfxLoadLineId) {
        const uint8_t reading = SmbusReadByte(kVrmAddress, kGfxLoadLine);
        status->value = FindPosition(GfxLoadLineTable, reading, reading, CurrentIndex);
    }
    ReleaseGlobalLock();
    status->status = ITEM_OK;
}

void C_VRM_ITEM::SetItem(ItemStatus *status) {
    const uint32_t position = status->value;
    if (!InRange(desc_.id, position)) {
        status->status = ITEM_FAILED;
        return;
    }
    if (desc_.id == kCpuPhaseControlId && position == kPhaseIndexOnly) {
        CurrentIndex = position;
        status->status = ITEM_OK;
        return;
    }
    if (!AcquireGlobalLock(kLockAttempts)) return;
    if (desc_.id == kCpuLoadLineId) {
        SmbusWriteByte(kVrmAddress, kCoreLoadLine1, LoadLineTable[position]);
        SmbusWriteByte(kVrmAddress, kCoreLoadLine2, LoadLineTable[position]);
    } else if (desc_.id == kGfxLoadLineId) {
        SmbusWriteByte(kVrmAddress, kGfxLoadLine, GfxLoadLineTable[position]);
    } else {
        WritePhaseProfile(position);
    }
    ReleaseGlobalLock();
    CurrentIndex = position;
    status->status = ITEM_OK;
}

C_ITEM_BASE *BuildVrmItem(const ItemDescriptor &descriptor, uint32_t width, uint32_t offset) {
    void *p = ArenaAllocate(sizeof(C_VRM_ITEM));
    return p ? new (p) C_VRM_ITEM(descriptor, width, offset, kOcmrSettingsName, &kOcmrGuid, 1) : nullptr;
}
