// The system performance, turbo profile and power-save C-state items.
#include "cpu/power_profile_items.h"

#include "base/reg_field.h"
#include "base/trace.h"
#include "items/item_rows.h"

uint8_t HideTurboProfile = 1;

namespace {

// The two turbo profile bytes of the settings variable (offsets 0x2F and 0x30).
constexpr uint32_t kTurboProfileId = 0x0B24FF00;
constexpr uint32_t kNoTurboProfileId = 0x0B24FF16;
// The profile number is the low four bits of the host's value.
using TurboProfileNumber = RegField<uint32_t, 0, 3>;

// The two settings the power-save switch is read from.
constexpr uint32_t kCpuCStatesId = 0x0B070061;
constexpr uint32_t kPackageCStateLimitId = 0x0B070062;
constexpr uint32_t kPowerSaveCStates = 1;
constexpr uint32_t kPowerSavePackageLimit = 6;

// What the power-save switch writes, in this order, for "on" and for "off".
struct PowerSaveSetting {
    uint32_t id;
    uint32_t on;
    uint32_t off;
};
constexpr PowerSaveSetting kPowerSaveSettings[] = {
    {.id = 0x0B070060, .on = 1, .off = 1},    // "Intel(R) SpeedStep(tm)"
    {.id = 0x0B070061, .on = 1, .off = 255},  // "CPU C states"
    {.id = 0x0B070062, .on = 6, .off = 255},  // "Package C State Limit"
    {.id = 0x0B070063, .on = 1, .off = 1},    // "PCI Express Native Power Management"
    {.id = 0x0B070064, .on = 1, .off = 0},    // "Native ASPM"
    {.id = 0x0B070065, .on = 2, .off = 0},    // "PCH DMI ASPM"
    {.id = 0x0B070066, .on = 2, .off = 4},    // "ASPM"
    {.id = 0x0B070067, .on = 2, .off = 0},    // "DMI ASPM"
    {.id = 0x0B070068, .on = 2, .off = 0},    // "DMI Gen3 ASPM"
    {.id = 0x0B070069, .on = 3, .off = 0},    // "PEG - ASPM"
    {.id = 0x0B070070, .on = 0, .off = 0},    // "Hot Plug 1"
    {.id = 0x0B070071, .on = 0, .off = 0},    // "Hot Plug 2"
    {.id = 0x0B070072, .on = 0, .off = 0},    // "Hot Plug 3"
    {.id = 0x0B070073, .on = 0, .off = 0},    // "Hot Plug 4"
    {.id = 0x0B070074, .on = 0, .off = 0},    // "Hot Plug 5"
    {.id = 0x0B070075, .on = 0, .off = 0},    // "Hot Plug 6"
};

}  // namespace

// ---- C_SYSTEM_PERFORMANCE_ITEM -------------------------------------------------------

void C_SYSTEM_PERFORMANCE_ITEM::GetItem(ItemStatus *status) {
    status->value = Level;
    status->status = ITEM_OK;
}

void C_SYSTEM_PERFORMANCE_ITEM::SetItem(ItemStatus *status) {
    Level = static_cast<uint8_t>(status->value);
    status->status = ITEM_OK;
}

// ---- C_TURBO_PROFILE -----------------------------------------------------------------

C_TURBO_PROFILE::C_TURBO_PROFILE(const ItemDescriptor &descriptor) : C_ITEM_BASE(descriptor) {
    Trace("C_TURBO_PROFILE::C_TURBO_PROFILE\n");
    if (HideTurboProfile == 1) desc_.flags |= ITEM_FLAG_INTERNAL;
}

void C_TURBO_PROFILE::GetItem(ItemStatus *status) {
    Trace("C_TURBO_PROFILE::GetItem\n");
    status->value = 1;
    status->status = ITEM_OK;
}

// The caller's own record carries both writes, so its value comes back as the
// second one left it.
void C_TURBO_PROFILE::SetItem(ItemStatus *status) {
    Trace("C_TURBO_PROFILE::SetItem\n");
    if (status->operation & OPERATION_SAVE) {
        const uint32_t profile = TurboProfileNumber::Get(status->value);
        status->value = profile;
        status->operation |= OPERATION_SAVE;
        ItemSlotSet(kTurboProfileId, status);
        status->value = profile == 0 ? 1 : 0;
        status->operation |= OPERATION_SAVE;
        ItemSlotSet(kNoTurboProfileId, status);
    }
    Trace("apply TURBO_PROFILE_SETTINGS Done\n");
    status->status = ITEM_OK;
}

// ---- C_POWER_SAVE_C_STATE ------------------------------------------------------------

void C_POWER_SAVE_C_STATE::GetItem(ItemStatus *status) {
    const uint32_t cStates = ItemSlotValue(kCpuCStatesId);
    const uint32_t packageLimit = ItemSlotValue(kPackageCStateLimitId);
    Trace("C_POWER_SAVE_C_STATE get =0x%X\n", packageLimit);
    status->value = (packageLimit == kPowerSavePackageLimit && cStates == kPowerSaveCStates) ? 1 : 0;
    status->status = ITEM_OK;
}

// The individual writes report nothing the switch could act on; it answers ITEM_OK.
void C_POWER_SAVE_C_STATE::SetItem(ItemStatus *status) {
    Trace("C_POWER_SAVE_C_STATE set =%d\n", status->value);
    const bool on = status->value != 0;
    ItemStatus write = {};
    write.operation = OPERATION_SAVE;
    for (const PowerSaveSetting &setting : kPowerSaveSettings) {
        write.value = on ? setting.on : setting.off;
        ItemSlotSet(setting.id, &write);
    }
    status->status = ITEM_OK;
}
