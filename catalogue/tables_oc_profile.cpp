// Group 0x09: the overclocking profile, two bytes of the overclocking settings
// variable.
#include "catalogue/chains.h"
#include "cpu/overclocking_profile_items.h"

namespace {

// Positions 2 and 4 have no label and are not offered.
const char *const kOverclockingModeOptions[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};

constexpr ItemRow kOcProfileRows[] = {
    {.descriptor = {.id = 0x090600A0, .flags = kItemFlagHost40, .defaultValue = 1}, .item = Item<C_FIXED_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x09060001, .label = "Customized ratio setting", .flags = kItemFlagHost40, .defaultValue = 0, .count = 4}, .item = Item<C_CUSTOMIZED_RATIO_ITEM>(Field<1, 0x34>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x09080000, .label = "Lumen Overclocking", .defaultValue = 0, .count = 6, .options = kOverclockingModeOptions}, .item = Item<C_OVERCLOCKING_MODE_ITEM>(Field<1, 0>), .kind = RowKind::Public},
};

}  // namespace

extern const ItemChain kOcProfileChain = MakeChain(kOcProfileRows);
