// The Super I/O's hardware monitor: banked registers behind an index/data port pair,
// and the byte-wide readout window of sensor readings in I/O space.
#ifndef HW_HW_MONITOR_H
#define HW_HW_MONITOR_H

#include <stdint.h>

#include "base/reg_field.h"

constexpr uint16_t kHwmIndexPort = 0x295;
constexpr uint16_t kHwmDataPort = 0x296;
constexpr uint16_t kHwmWindowBase = 0xA00;  // reading n is the byte at 0xA00 + n

// Register 0x4E: the low nibble selects the bank; the high nibble belongs to the chip
// and is written back as it was read.
constexpr uint8_t kHwmBankSelectReg = 0x4E;
struct HwmBankSelect {
    using Bank = RegField<uint8_t, 0, 3>;
    using Kept = RegField<uint8_t, 4, 7>;
};

// Selects the bank again before every register access; the previous bank is not
// restored.
void HwmSelectBank(uint8_t bank);
uint8_t HwmReadReg(uint8_t bank, uint8_t reg, uint8_t *out);
void HwmWriteReg(uint8_t bank, uint8_t reg, uint8_t value);

// Sensor reading n of the readout window (one port read); a 16-bit reading is the
// byte at n (high) followed by the byte at n + 1 (low).
uint8_t HwmReadWindow8(uint8_t reading);
uint16_t HwmReadWindow16(uint8_t reading);

#endif
