// Registers of the fan-control paths shared by the fan items.
#ifndef BOARD_FAN_CONTROL_H
#define BOARD_FAN_CONTROL_H

#include <stdint.h>

#include "base/reg_field.h"

// Logical device 0x07 register 0x28 bit 4: cleared while the items use the
// fan-control banks, set again afterwards.
constexpr uint8_t kFanBankGateDevice = 0x07;
constexpr uint8_t kFanBankGateReg = 0x28;
constexpr uint8_t kFanBankGateBit = 0x10;

// Logical device 0x0D: one bit per switchable header in 0xE1; 0x2C bit 3.
constexpr uint8_t kFanSwitchDevice = 0x0D;
constexpr uint8_t kFanSwitchReg = 0xE1;
constexpr uint8_t kFanSwitchAuxReg = 0x2C;
constexpr uint8_t kFanSwitchAuxBit = 0x08;

// Registers of a header's fan-control bank.
constexpr uint8_t kFanSource1Reg = 0x00;
constexpr uint8_t kFanSource2Reg = 0x1D;
constexpr uint8_t kFanSource3Reg = 0x1E;
constexpr uint8_t kFanMultiSourceReg = 0x1F;
struct FanSourceReg {
    using Code = RegField<uint8_t, 0, 4>;
};
struct FanMultiSource {
    using On = RegBit<uint8_t, 0>;
};

// Bank 0x0C: temperatures supplied from outside, per header bank.
constexpr uint8_t kFanExternalTempBank = 0x0C;
constexpr uint8_t kFanExternalTempBank1Reg = 0x2F;
constexpr uint8_t kFanExternalTempBank8Reg = 0x35;

// Source codes with a meaning of their own.
constexpr uint8_t kFanCodeExternal = 11;  // the temperature "SIO Fan Source" supplies
constexpr uint8_t kFanCodeNone = 31;
constexpr uint8_t kFanNoCode = 0xFF;
constexpr uint8_t kFanBankEleven = 11;    // where code 11 reads 31 and unused slots 11

constexpr uint32_t kFanLockAttempts = 3000;
constexpr uint32_t kFanSelectionLockAttempts = 1000;

// Read-modify-write of a bank register's source code and multi-source bit.
void FanSetSourceCode(uint8_t bank, uint8_t reg, uint8_t code);
void FanSetMultiSource(uint8_t bank, uint8_t on);

#endif
