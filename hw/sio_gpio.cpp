/*
 * Maps decimal pin numbers to Super I/O registers and configures or reads the pin there. Both
 * operations check the pin before using its group to index the table, and share one bit position
 * across the group's registers. Reading does not configure the pin first.
 */
#include "hw/sio_gpio.h"

#include "base/trace.h"
#include "hw/super_io.h"

namespace {

constexpr uint8_t kPinsPerGroup = 8;
constexpr uint8_t kPinNumberBase = 10;  // decimal: group * 10 + bit

constexpr char kInvalidPin[] = "Pin Number over 7 or Pin Group over 9.\n";

}  // namespace

// The row number is the group number. Groups 2 to 5 share device 0x09 and differ in their
// activation bit, so one can be activated by its own bit.
const SioGpioGroup kSioGpioGroupTable[kSioGpioGroups] = {
    {.device0FReg = 0xE9, .device = 0x08, .activateBits = 0x02, .directionReg = 0xE0, .dataReg = 0xE1},
    {.device0FReg = 0xE0, .device = 0x08, .activateBits = 0x80, .directionReg = 0xF0, .dataReg = 0xF1},
    {.device0FReg = 0xE1, .device = 0x09, .activateBits = 0x01, .directionReg = 0xE0, .dataReg = 0xE1},
    {.device0FReg = 0xE2, .device = 0x09, .activateBits = 0x02, .directionReg = 0xE4, .dataReg = 0xE5},
    {.device0FReg = 0xE3, .device = 0x09, .activateBits = 0x04, .directionReg = 0xF0, .dataReg = 0xF1},
    {.device0FReg = 0xE4, .device = 0x09, .activateBits = 0x08, .directionReg = 0xF4, .dataReg = 0xF5},
    {.device0FReg = 0xE5, .device = 0x07, .activateBits = 0x01, .directionReg = 0xF4, .dataReg = 0xF5},
    {.device0FReg = 0xE6, .device = 0x07, .activateBits = 0x02, .directionReg = 0xE0, .dataReg = 0xE1},
    {.device0FReg = 0xE7, .device = 0x07, .activateBits = 0x04, .directionReg = 0xE4, .dataReg = 0xE5},
    {.device0FReg = 0xEA, .device = 0x07, .activateBits = 0x08, .directionReg = 0xE8, .dataReg = 0xE9},
};

uint8_t SioGpioPinGroup(uint8_t pin) { return pin / kPinNumberBase; }
uint8_t SioGpioPinBit(uint8_t pin) { return pin % kPinNumberBase; }

// Both halves need checking: 58 fails on bit 8 and 100 on group 10. The highest valid pin is 97.
bool SioGpioPinValid(uint8_t pin) {
    return SioGpioPinGroup(pin) < kSioGpioGroups && SioGpioPinBit(pin) < kPinsPerGroup;
}

void SioGpioGroupRegs(uint8_t group, uint8_t *device, uint8_t *dataReg) {
    // Either output may be null when the caller wants just the other.
    if (group >= kSioGpioGroups) return;
    if (device) *device = kSioGpioGroupTable[group].device;
    if (dataReg) *dataReg = kSioGpioGroupTable[group].dataReg;
}

namespace OemLib {

void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level) {
    Trace("OemLib::ConfigSioGpio, Pin = %d, InOut = %d, Level = %d.\n", pin, inOut, level);
    if (!SioGpioPinValid(pin)) {
        Trace(kInvalidPin);
        return;
    }
    const SioGpioGroup &g = kSioGpioGroupTable[SioGpioPinGroup(pin)];
    const uint8_t bit = SioGpioPinBit(pin);
    // Pin 52 as a high output clears bit 2 of register 0xE4 in device 0x0F, sets 0x08 in device
    // 0x09's activation register, clears bit 2 of 0xF4 and sets bit 2 of 0xF5.
    SioClearDevice0FBit(g.device0FReg, bit);
    SioSetActivateBits(g.device, g.activateBits);
    SioWriteRegBit(g.device, g.directionReg, bit, inOut != 0 ? 1 : 0);
    // For an input `level` is ignored and the data register is left alone.
    if (inOut == 0) SioWriteRegBit(g.device, g.dataReg, bit, level != 0 ? 1 : 0);
}

uint32_t ReadSioGpioLevel(uint8_t pin) {
    Trace("OemLib::ReadSioGpioLevel, Pin = %d.\n", pin);
    if (!SioGpioPinValid(pin)) {
        Trace(kInvalidPin);
        return 0;
    }
    const SioGpioGroup &g = kSioGpioGroupTable[SioGpioPinGroup(pin)];
    uint8_t data = 0;
    SioReadReg(g.device, g.dataReg, &data);
    // With data 0x04, pin 52 gives 1 and pin 51 gives 0.
    return (data >> SioGpioPinBit(pin)) & 1;
}

}  // namespace OemLib
