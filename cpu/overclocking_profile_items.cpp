// The base clock, customised ratio and overclocking mode items.
#include "cpu/overclocking_profile_items.h"

#include "base/trace.h"
#include "cpu/ratio_msrs.h"
#include "hw/msr.h"
#include "items/item_rows.h"

namespace {

// The ratio mode the host always sees: customised ratios.
constexpr uint32_t kCustomizedRatioMode = 2;
// A ratio mode the host may send that leaves the stored byte alone.
constexpr uint32_t kKeepRatioMode = 255;

// The overclocking mode shown while a memory profile is active ("Manual").
constexpr uint32_t kManualMode = 1;

// The memory-profile byte of the settings variable (offset 0x14F), a hidden row of
// the CPU tuning group, created before this item. An empty slot (no room for its
// object) reads as no profile: the mode then shows its own byte.
constexpr uint32_t kMemoryProfileId = 0x03FF0090;
C_ITEM_BASE *MemoryProfileItem() { return ItemSlot(kMemoryProfileId); }

}  // namespace

// ---- C_OCMR_ITEM_BCLK -------------------------------------------------------------

C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK(const ItemDescriptor &descriptor, const VariableField &field)
    : C_OCMR_ITEM(descriptor, field) {
    Trace("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
}

void C_OCMR_ITEM_BCLK::GetItem(ItemStatus *status) { status->status = ITEM_OK; }

void C_OCMR_ITEM_BCLK::SetItem(ItemStatus *status) { status->status = ITEM_OK; }

// ---- C_CUSTOMIZED_RATIO_ITEM --------------------------------------------------------

C_CUSTOMIZED_RATIO_ITEM::C_CUSTOMIZED_RATIO_ITEM(const ItemDescriptor &descriptor,
                                                 const VariableField &field)
    : C_OCMR_ITEM(descriptor, field) {
    // Customised ratios need programmable turbo ratio limits; a register that cannot be
    // read counts as "not programmable".
    uint64_t platformInfo = 0;
    MsrRead(PlatformInfoMsr::kIndex, &platformInfo);
    if (!PlatformInfoMsr::RatioLimitsProgrammable::IsSet(platformInfo)) desc_.flags |= ITEM_FLAG_INTERNAL;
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
