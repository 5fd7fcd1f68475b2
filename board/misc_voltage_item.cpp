// C_MISC_VOLTAGE: DRAM, processor input and PLL termination rails of the board-rail
// regulator. Each rail register is a sign-and-magnitude count of the item's steps
// from the zero position: bit 7 below, bits 6-0 the number of steps.
#include "board/board_voltage_items.h"

#include "base/reg_field.h"
#include "base/trace.h"
#include "hw/smbus.h"
#include "hw/smbus_registers.h"

namespace {

struct RailCode {
    using Below = RegBit<uint8_t, 7>;
    using Steps = RegField<uint8_t, 0, 6>;
};

}  // namespace

// The zero position is the row's default.
C_MISC_VOLTAGE::C_MISC_VOLTAGE(const ItemDescriptor &descriptor, const RegulatorRailParams &rail)
    : C_OCMR_ITEM(descriptor, rail.field),
      address8_(rail.address8),
      command_(rail.command),
      zeroPosition_(descriptor.defaultValue) {}

void C_MISC_VOLTAGE::GetItem(ItemStatus *status) {
    Trace("C_MISC_VOLTAGE::GetItem Start...\n");
    const uint8_t r = SmbusReadByte(uint8_t(SmbusSlaveAddress::Address::Get(address8_)), command_);
    if (r == 0)
        status->value = zeroPosition_;
    else if (RailCode::Below::IsSet(r))
        status->value = zeroPosition_ - RailCode::Steps::Get(r);
    else
        status->value = zeroPosition_ + r;
    status->status = ITEM_OK;
    Trace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", status->value);
}

void C_MISC_VOLTAGE::SetItem(ItemStatus *status) {
    const uint32_t p = status->value;
    Trace("C_MISC_VOLTAGE::SetItem Start...\n");
    // A position past the item's range would reach bit 7 and read as below the zero.
    if (p >= desc_.count) {
        status->status = ITEM_FAILED;
        return;
    }
    if (status->operation & OPERATION_SAVE) WriteValue(p + 1);  // the variable holds position + 1
    if (status->operation & OPERATION_APPLY) {
        const uint32_t code = p >= zeroPosition_ ? p - zeroPosition_
                                                 : RailCode::Below::Make(1) | (zeroPosition_ - p);
        if (code <= 0xFF) SmbusWriteByte(uint8_t(SmbusSlaveAddress::Address::Get(address8_)), command_, uint8_t(code));
        Trace("C_MISC_VOLTAGE::SetItem nVolIndex = %x\n", code);
    }
    status->status = ITEM_OK;
}
