// Group 0x13: the RGB LED switches, one byte of "SetupLedData" each. This group has
// no header item.
#include "firmware/variable_items.h"
#include "catalogue/chains.h"

namespace {

constexpr ItemRow kLightingRows[] = {
    {.descriptor = {.id = 0x13060040, .label = "RGB LED S0 Switch", .defaultValue = 1, .step = 1, .count = 2}, .item = Item<C_LED_SWITCH_ITEM>(Field<1, 3>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x13060044, .label = "RGB LED S5 Switch", .defaultValue = 1, .step = 1, .count = 2}, .item = Item<C_LED_SWITCH_ITEM>(Field<1, 4>), .kind = RowKind::Public},
};

}  // namespace

extern const ItemChain kLightingChain = MakeChain(kLightingRows);
