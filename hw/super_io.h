// The Super I/O chip's configuration ports: enter and exit keys, logical-device
// select and register access. Every operation is one self-contained configuration
// cycle (enter, select, access, leave) or two of them; nothing keeps the chip in
// configuration mode between operations.
#ifndef HW_SUPER_IO_H
#define HW_SUPER_IO_H

#include <stdint.h>

constexpr uint16_t kSioIndexPort = 0x2E;  // also receives the enter and exit keys
constexpr uint16_t kSioDataPort = 0x2F;
constexpr uint8_t kSioEnterKey = 0x87;    // written twice
constexpr uint8_t kSioExitKey = 0xAA;
constexpr uint8_t kSioDeviceSelectReg = 0x07;
constexpr uint8_t kSioActivateReg = 0x30;

void SioEnterConfig();
void SioExitConfig();
void SioSelectDevice(uint8_t ldn);

void SioReadReg(uint8_t ldn, uint8_t reg, uint8_t *out);
void SioWriteReg(uint8_t ldn, uint8_t reg, uint8_t value);
// Read-modify-write within one configuration cycle.
void SioSetRegBits(uint8_t ldn, uint8_t reg, uint8_t bits);
void SioClearRegBits(uint8_t ldn, uint8_t reg, uint8_t bits);
// Read cycle, then write cycle.
void SioClearDevice0FBit(uint8_t reg, uint8_t bit);
void SioSetActivateBits(uint8_t ldn, uint8_t bits);
// Bit `bit` of the register becomes `value` (0 or 1).
void SioWriteRegBit(uint8_t ldn, uint8_t reg, uint8_t bit, uint8_t value);

#endif
