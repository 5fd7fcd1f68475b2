// C_GPIO_VOLTAGE: small rails switched between their nominal and a raised level by a
// PCH pad. The rail is raised while its pad is an input with TX state 1.
#include "board/board_voltage_items.h"

#include "hw/gpio_pad.h"

void C_GPIO_VOLTAGE::GetItem(ItemStatus *status) {
    status->value = PchGpioGetPadMode(pad_) == kPadModeInputTx1 ? 1 : 0;
    status->status = ITEM_OK;
}

void C_GPIO_VOLTAGE::SetItem(ItemStatus *status) {
    const uint32_t p = status->value;
    if (status->operation & OPERATION_SAVE) WriteValue(p + 1);  // the variable holds position + 1
    if (status->operation & OPERATION_APPLY) {
        if (p % 2 == 0)
            PchGpioEnableOutput(pad_);
        else
            PchGpioDisableOutput(pad_, 1);
    }
    status->status = ITEM_OK;
}
