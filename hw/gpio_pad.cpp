/*
 * Turns pad codes into physical register addresses and reads or changes bits of DW0 there. The
 * address function picks the group's row, and the other operations reach it through Dw0Byte.
 * Changes go through ModifyByte, which rewrites a single byte and leaves the rest of DW0
 * untouched. No pad state is cached: the registers are read again on every call.
 */
#include "hw/gpio_pad.h"

#include "base/trace.h"
#include "hw/phys_memory.h"

// Rows are indexed by the group field of a pad code, so their order must not change. Within a port
// a row begins where the one before it ends: 0x700 + 25 * 16 = 0x890.
const PchGpioGroup kPchGpioGroupTable[kPchGpioGroups] = {
    {.portId = 0x6E, .otherRegs = {}, .padConfigBase = 0x700, .padCount = 25},
    {.portId = 0x6E, .otherRegs = {}, .padConfigBase = 0x890, .padCount = 23},
    {.portId = 0x6E, .otherRegs = {}, .padConfigBase = 0xA00, .padCount = 12},
    {.portId = 0x6E, .otherRegs = {}, .padConfigBase = 0xAC0, .padCount = 27},
    {.portId = 0x6E, .otherRegs = {}, .padConfigBase = 0xC70, .padCount = 8},
    {.portId = 0x6D, .otherRegs = {}, .padConfigBase = 0x700, .padCount = 24},
    {.portId = 0x6D, .otherRegs = {}, .padConfigBase = 0x880, .padCount = 8},
    {.portId = 0x6D, .otherRegs = {}, .padConfigBase = 0x900, .padCount = 24},
    {.portId = 0x6C, .otherRegs = {}, .padConfigBase = 0x700, .padCount = 17},
    {.portId = 0x6B, .otherRegs = {}, .padConfigBase = 0x700, .padCount = 9},
    {.portId = 0x6B, .otherRegs = {}, .padConfigBase = 0x790, .padCount = 16},
    {.portId = 0x6B, .otherRegs = {}, .padConfigBase = 0x890, .padCount = 24},
    {.portId = 0x6B, .otherRegs = {}, .padConfigBase = 0xA10, .padCount = 84},
    {.portId = 0x6A, .otherRegs = {}, .padConfigBase = 0x700, .padCount = 8},
    {.portId = 0x6A, .otherRegs = {}, .padConfigBase = 0x780, .padCount = 23},
    {.portId = 0x6A, .otherRegs = {}, .padConfigBase = 0x8F0, .padCount = 15},
    {.portId = 0x6A, .otherRegs = {}, .padConfigBase = 0x9E0, .padCount = 24},
    {.portId = 0x69, .otherRegs = {}, .padConfigBase = 0x700, .padCount = 25},
    {.portId = 0x69, .otherRegs = {}, .padConfigBase = 0x890, .padCount = 9},
    {.portId = 0x69, .otherRegs = {}, .padConfigBase = 0x920, .padCount = 14},
};

namespace {

constexpr uint32_t kPortIdShift = 16;

// Byte `index` of the pad's DW0, or 0 when the pad has no address.
uint32_t Dw0Byte(uint32_t pad, uint32_t index) {
    const uint32_t address = PchGpioPadToMmioAddress(pad);
    // Testing for 0 before adding keeps "no address" from becoming address 1 when byte 1 is
    // wanted.
    return address ? address + index : 0;
}

template <class Change>
void ModifyByte(uint32_t pad, uint32_t index, Change change) {
    uint32_t address = Dw0Byte(pad, index);
    if (!address) return;
    uint8_t value = 0;
    // After a failed read `value` is still 0, and writing change(0) would clear the byte's other
    // bits.
    if (PhysRead8(address, &value) != kResultSuccess) return;
    address = Dw0Byte(pad, index);
    PhysWrite8(address, change(value));
}

}  // namespace

// Pad code 0x00050003 is pad 3 of group 5: port 0x6D, offset 0x700 + 3 * 16 = 0x730, address
// 0xE06D0730. The pad number must be below the group's padCount, as a larger one lands beyond the
// group's registers.
uint32_t PchGpioPadToMmioAddress(uint32_t pad) {
    const uint32_t group = PchPadCode::Group::Get(pad);
    if (group >= kPchGpioGroups) {
        Trace("PchGpioPadToMmioAddress, GpioPad = 0x%x, no such group.\n", pad);
        return 0;
    }
    const PchGpioGroup &g = kPchGpioGroupTable[group];
    const uint16_t offset =
        static_cast<uint16_t>(g.padConfigBase + PchPadCode::Pad::Get(pad) * kPadConfigSize);
    Trace("PchGpioPadToMmioAddress, GpioPad = 0x%x, Pid = 0x%x, Offset = 0x%x.\n", pad, g.portId,
          offset);
    return kPchSidebandBase | (uint32_t(g.portId) << kPortIdShift) | offset;
}

// The TX state bit is in byte 0 and is not written here, so the pad drives the level already
// stored there.
void PchGpioEnableOutput(uint32_t pad) {
    ModifyByte(pad, 1, [](uint8_t v) {
        return PadDw0Byte1::TxDisable::With(PadDw0Byte1::RxDisable::With(v, 1), 0);
    });
}

void PchGpioDisableOutput(uint32_t pad, uint32_t txState) {
    ModifyByte(pad, 1, [](uint8_t v) {
        return PadDw0Byte1::TxDisable::With(PadDw0Byte1::RxDisable::With(v, 0), 1);
    });
    // The level is stored after the TX buffer has been switched off, so changing it does not drive
    // the pin.
    ModifyByte(pad, 0, [txState](uint8_t v) {
        return PadDw0Byte0::TxState::With(v, txState != 0 ? 1 : 0);
    });
}

uint32_t PchGpioGetRxState(uint32_t pad) {
    const uint32_t address = Dw0Byte(pad, 0);
    uint8_t value = 0;
    if (!address || PhysRead8(address, &value) != kResultSuccess) return 0;
    return PadDw0Byte0::RxState::Get(value);
}

uint32_t PchGpioGetPadMode(uint32_t pad) {
    const uint32_t address = Dw0Byte(pad, 0);
    uint16_t low = 0;
    if (!address || PhysRead16(address, &low) != kResultSuccess) return kPadModeUnknown;
    // The fields decoded here lie in bits 0 to 9, so 16 bits are enough. For 0x0201 the buffers
    // are 2 and the TX state is 1, giving kPadModeInputTx1.
    const uint32_t dw0 = low;
    switch (PadDw0::Buffers::Get(dw0)) {
    case 0: return kPadModeTxRxEnabled;
    case 1: return kPadModeOutput;
    case 2: return PadDw0::TxState::Get(dw0) ? kPadModeInputTx1 : kPadModeInputTx0;
    default: return kPadModeDisabled;
    }
}
