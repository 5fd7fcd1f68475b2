#include "board/watchdog_item.h"

#include "base/reg_field.h"
#include "hw/super_io.h"

namespace {

// Logical device 0x0D register 0xF0: bit 3 set while the watchdog is armed; bits 3
// and 4 are cleared first.
constexpr uint8_t kWdtControlDevice = 0x0D;
constexpr uint8_t kWdtControlReg = 0xF0;
struct WdtControl {
    using Armed = RegBit<uint8_t, 3>;
    using Bit4 = RegBit<uint8_t, 4>;
};
// Logical device 0x08: activation register bit 4 enables the timer; 0xF9 the count.
constexpr uint8_t kWdtDevice = 0x08;
struct WdtActivate {
    using Enable = RegBit<uint8_t, 4>;
};
constexpr uint8_t kWdtCountReg = 0xF9;

}  // namespace

void C_WATCHDOG_ITEM::SetItem(ItemStatus *status) {
    const uint8_t count = static_cast<uint8_t>(status->value);
    const uint8_t armed = count != 0 ? 1 : 0;
    uint8_t control = 0;
    SioReadReg(kWdtControlDevice, kWdtControlReg, &control);
    control = WdtControl::Armed::With(WdtControl::Bit4::With(control, 0), armed);
    SioWriteReg(kWdtControlDevice, kWdtControlReg, control);
    uint8_t activate = 0;
    SioReadReg(kWdtDevice, kSioActivateReg, &activate);
    SioWriteReg(kWdtDevice, kSioActivateReg, WdtActivate::Enable::With(activate, armed));
    SioWriteReg(kWdtDevice, kWdtCountReg, count);
    status->status = ITEM_OK;
}
