// The base clock, customised ratio and overclocking mode items.
#include "cpu/overclocking_profile_items.h"

#include "base/reg_field.h"
#include "base/trace.h"
#include "hw/msr.h"
#include "items/item_rows.h"

namespace {

// MSR 0xCE, platform information: bit 28 says the turbo ratio limits are
// programmable, which is what a customised ratio setting needs.
constexpr uint32_t kPlatformInfoMsr = 0xCE;
struct PlatformInfo {
    using ProgrammableRatioLimit = RegBit<uint64_t, 28>;
};

// The ratio mode the host always sees: customised ratios.
constexpr uint32_t kCustomizedRatioMode = 2;
// A ratio mode the host may send that leaves the stored byte alone.
constexpr uint32_t kKeepRatioMode = 255;

// The overclocking mode shown while a memory profile is active ("Manual").
constexpr uint32_t kManualMode = 1;

// The memory-profile byte of the settings variable (offset 0x14F), a hidden row of
// the CPU tuning group. Null while that row is not in the catalogue; the mode then
// shows its own byte.
constexpr uint32_t kMemoryProfileId = 0x03FF0090;
C_ITEM_BASE *MemoryProfileItem() { return ItemSlot(kMemoryProfileId); }

}  // namespace

// ---- C_OCMR_ITEM_BCLK -------------------------------------------------------------

C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK(const ItemDescriptor &descriptor, uint32_t width, uint32_t offset)
    : C_OCMR_ITEM(descriptor, width, offset) {
    Trace("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
}

void C_OCMR_ITEM_BCLK::GetItem(ItemStatus *status) { status->status = ITEM_OK; }

void C_OCMR_ITEM_BCLK::SetItem(ItemStatus *status) { status->status = ITEM_OK; }

// ---- C_CUSTOMIZED_RATIO_ITEM --------------------------------------------------------

C_CUSTOMIZED_RATIO_ITEM::C_CUSTOMIZED_RATIO_ITEM(const ItemDescriptor &descriptor, uint32_t width,
                                                 uint32_t offset)
    : C_OCMR_ITEM(descriptor, width, offset) {
    uint64_t platformInfo = 0;  // a register that cannot be read counts as "not programmable"
    MsrRead(kPlatformInfoMsr, &platformInfo);
    if (!PlatformInfo::ProgrammableRatioLimit::IsSet(platformInfo)) desc_.flags |= ITEM_FLAG_INTERNAL;
}

void C_CUSTOMIZED_RATIO_ITEM::GetItem(ItemStatus *status) {
    C_CACHED_ITEM::GetItem(status);
    status->value = kCustomizedRatioMode;
    status->status = ITEM_OK;
}

void C_CUSTOMIZED_RATIO_ITEM::SetItem(ItemStatus *status) {
    if (status->value != kKeepRatioMode) C_CACHED_ITEM::SetItem(status);
    status->status = ITEM_OK;
}

// ---- C_OVERCLOCKING_MODE_ITEM -------------------------------------------------------

void C_OVERCLOCKING_MODE_ITEM::GetItem(ItemStatus *status) {
    ItemStatus profile = {};
    if (C_ITEM_BASE *item = MemoryProfileItem()) item->GetItem(&profile);
    C_CACHED_ITEM::GetItem(status);
    if (profile.value != 0) status->value = kManualMode;
    status->status = ITEM_OK;
}

void C_OVERCLOCKING_MODE_ITEM::SetItem(ItemStatus *status) {
    C_CACHED_ITEM::SetItem(status);
    status->status = ITEM_OK;
}
