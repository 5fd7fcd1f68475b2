// C_GPIO_VOLTAGE: small rails switched between their nominal and a raised level by a
// PCH pad. The rail is raised while its pad is an input with TX state 1.
#include "board/board_voltage_items.h"

#include "hw/gpio_pad.h"

namespace {

struct RailPad {
    uint32_t id;
    uint32_t pad;
};
constexpr RailPad kRailPads[] = {
    {kCpu18SmallRailId, 0x08000014},
    {kPchCoreVoltageId, 0x08000013},
    {kPch105PrimaryId, 0x08000015},
    {kPch18PrimaryId, 0x08110015},
};

// 0 for an id without a pad.
uint32_t PadOf(uint32_t id) {
    for (const RailPad &r : kRailPads)
        if (r.id == id) return r.pad;
    return 0;
}

}  // namespace

void C_GPIO_VOLTAGE::GetItem(ItemStatus *status) {
    const uint32_t pad = PadOf(desc_.id);
    status->value = (pad != 0 && PchGpioGetPadMode(pad) == kPadModeInputTx1) ? 1 : 0;
    status->status = ITEM_OK;
}

void C_GPIO_VOLTAGE::SetItem(ItemStatus *status) {
    const uint32_t p = status->value;
    if (status->operation & OPERATION_SAVE) WriteValue(p + 1);  // the variable holds position + 1
    const uint32_t pad = PadOf(desc_.id);
    if ((status->operation & OPERATION_APPLY) && pad != 0) {
        if (p % 2 == 0)
            PchGpioEnableOutput(pad);
        else
            PchGpioDisableOutput(pad, 1);
    }
    status->status = ITEM_OK;
}
