// Group 0x09: the overclocking profile, two bytes of the overclocking settings
// variable.
#include "catalogue/chains.h"
#include "cpu/overclocking_profile_items.h"

namespace {

// Positions 2 and 4 have no label and are not offered.
const char *const kOverclockingModeOptions[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};

const ItemRow kOcProfileRows[] = {
    {.descriptor = {.id = 0x090600A0, .flags = kItemFlagHost40, .defaultValue = 1}, .build = &Build<C_FIXED_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x09060001, .label = "Customized ratio setting", .flags = kItemFlagHost40, .defaultValue = 0, .count = 4}, .build = &Build2<C_CUSTOMIZED_RATIO_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x34},
    {.descriptor = {.id = 0x09080000, .label = "Lumen Overclocking", .defaultValue = 0, .count = 6, .options = kOverclockingModeOptions}, .build = &Build2<C_OVERCLOCKING_MODE_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0},
};

}  // namespace

extern const ItemChain kOcProfileChain = MakeChain(kOcProfileRows);
