// The Super I/O's GPIO pins, addressed by a decimal pin number group * 10 + bit
// (group 0-9, bit 0-7): pin 52 is bit 2 of group 5.
#ifndef HW_SIO_GPIO_H
#define HW_SIO_GPIO_H

#include <stdint.h>

// One row per GPIO group: where its pins are configured.
struct SioGpioGroup {
    uint8_t device0FReg;    // register of logical device 0x0F whose pin bit is cleared
    uint8_t device;         // logical device holding the group
    uint8_t activateBits;   // bits set in that device's activation register 0x30
    uint8_t directionReg;   // bit = 1 input, 0 output
    uint8_t dataReg;
};
static_assert(sizeof(SioGpioGroup) == 5, "five bytes per group row");

constexpr uint32_t kSioGpioGroups = 10;
extern const SioGpioGroup kSioGpioGroupTable[kSioGpioGroups];

// 1 when the pin names a group 0-9 and a bit 0-7.
bool SioGpioPinValid(uint8_t pin);
uint8_t SioGpioPinGroup(uint8_t pin);
uint8_t SioGpioPinBit(uint8_t pin);

// Copies the logical device and data register of a group's row (group 0-9; an
// invalid group leaves both outputs as they were).
void SioGpioGroupRegs(uint8_t group, uint8_t *device, uint8_t *dataReg);

namespace OemLib {
// Configures a pin as an output at `level` (inOut 0) or as an input (inOut non-zero).
// An invalid pin is traced and the chip is not touched.
void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level);
// 1 if the pin's data-register bit is set, else 0 (also 0 for an invalid pin).
uint32_t ReadSioGpioLevel(uint8_t pin);
}  // namespace OemLib

#endif
