// C_VRM_ITEM: load-line and phase settings in the VRM controller.
#include "cpu/vrm_items.h"

#include "base/trace.h"
#include "firmware/global_lock.h"
#include "hw/igd.h"
#include "hw/smbus.h"

namespace {

constexpr uint8_t kVrmAddress = 0x20;
constexpr uint32_t kLockAttempts = 3000;

// Load-line register bytes by position: positions 0 to 6 are "Level 1" to "Level 7";
// position 7 has no label but can be set and found. Core and graphics rails alike.
constexpr uint32_t kLoadLinePositions = 8;
constexpr uint8_t LoadLineTable[kLoadLinePositions] = {0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};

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
uint32_t FindPosition(uint8_t a, uint8_t b, uint32_t fallback) {
    for (uint32_t i = 0; i < kLoadLinePositions; ++i)
        if (LoadLineTable[i] == a && LoadLineTable[i] == b) return i;
    return fallback;
}

bool InRange(VrmSetting setting, uint32_t position) {
    switch (setting) {
    case VrmSetting::LoadLine: return position < kLoadLinePositions;
    case VrmSetting::PhaseProfile: return position < kPhaseProfiles || position == kPhaseIndexOnly;
    }
    return false;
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

C_VRM_ITEM::C_VRM_ITEM(const ItemDescriptor &descriptor, const VrmSettingParams &params)
    : C_OCMR_ITEM(descriptor, params.field), params_(params), CurrentIndex(0) {
    ItemStatus read = {};
    C_CACHED_ITEM::GetItem(&read);
    CurrentIndex = read.value;
    if (CurrentIndex != 0) --CurrentIndex;  // the stored byte is the position + 1
    if (IgdEnabled == 0) {
        Trace("IGD_OR_OGD = %d \n", IgdEnabled);
        if (params_.needsGraphics) desc_.flags |= ITEM_FLAG_INTERNAL;
    }
}

void C_VRM_ITEM::GetItem(ItemStatus *status) {
    status->value = CurrentIndex;
    // Without the lock the status is left for the caller to see.
    if (!AcquireGlobalLock(kLockAttempts)) return;
    if (params_.setting == VrmSetting::LoadLine) {
        // One register is compared with itself.
        const uint8_t first = SmbusReadByte(kVrmAddress, params_.loadLineRegs[0]);
        const uint8_t second =
            params_.loadLineRegCount > 1 ? SmbusReadByte(kVrmAddress, params_.loadLineRegs[1]) : first;
        status->value = FindPosition(first, second, CurrentIndex);
    }
    ReleaseGlobalLock();
    status->status = ITEM_OK;
}

void C_VRM_ITEM::SetItem(ItemStatus *status) {
    const uint32_t position = status->value;
    if (!InRange(params_.setting, position)) {
        status->status = ITEM_FAILED;
        return;
    }
    if (params_.setting == VrmSetting::PhaseProfile && position == kPhaseIndexOnly) {
        CurrentIndex = position;
        status->status = ITEM_OK;
        return;
    }
    if (!AcquireGlobalLock(kLockAttempts)) return;
    if (params_.setting == VrmSetting::LoadLine) {
        for (uint8_t i = 0; i < params_.loadLineRegCount; ++i)
            SmbusWriteByte(kVrmAddress, params_.loadLineRegs[i], LoadLineTable[position]);
    } else {
        WritePhaseProfile(position);
    }
    ReleaseGlobalLock();
    CurrentIndex = position;
    status->status = ITEM_OK;
}
