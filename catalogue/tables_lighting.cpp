// Group 0x13: the RGB LED switches, one byte of "SetupLedData" each. This group has
// no header item.
#include "firmware/variable_items.h"
#include "catalogue/chains.h"

namespace {

const ItemRow kLightingRows[] = {
    {.descriptor = {.id = 0x13060040, .label = "RGB LED S0 Switch", .defaultValue = 1, .step = 1, .count = 2}, .build = &Build2<C_LED_SWITCH_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 3},
    {.descriptor = {.id = 0x13060044, .label = "RGB LED S5 Switch", .defaultValue = 1, .step = 1, .count = 2}, .build = &Build2<C_LED_SWITCH_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 4},
};

}  // namespace

extern const ItemChain kLightingChain = MakeChain(kLightingRows);
