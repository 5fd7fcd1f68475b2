/*
 * Reaches the Super I/O chip's registers through an index/data port pair: a byte written to the
 * index port picks the register that the data port then reads or writes. The device select uses
 * the same pair, so it must follow the enter keys and precede the register index.
 */
#include "hw/super_io.h"

#include "hw/port_io.h"

namespace {

constexpr uint8_t kGpioConfigDevice = 0x0F;

// Only the low three bits of `bit` count, so 10 gives the same mask as 2, 0x04.
uint8_t BitMask(uint8_t bit) { return static_cast<uint8_t>(1u << (bit & 7)); }

// Selects the register of a device that is already selected and reads it.
uint8_t ReadSelected(uint8_t reg) {
    PortWrite8(kSioIndexPort, reg);
    return PortRead8(kSioDataPort);
}

}  // namespace

void SioEnterConfig() {
    PortWrite8(kSioIndexPort, kSioEnterKey);
    PortWrite8(kSioIndexPort, kSioEnterKey);
}

void SioExitConfig() { PortWrite8(kSioIndexPort, kSioExitKey); }

void SioSelectDevice(uint8_t ldn) {
    PortWrite8(kSioIndexPort, kSioDeviceSelectReg);
    PortWrite8(kSioDataPort, ldn);
}

void SioReadReg(uint8_t ldn, uint8_t reg, uint8_t *out) {
    SioEnterConfig();
    SioSelectDevice(ldn);
    const uint8_t value = ReadSelected(reg);
    // A null `out` drops the value, but the port read has still happened.
    if (out) *out = value;
    SioExitConfig();
}

void SioWriteReg(uint8_t ldn, uint8_t reg, uint8_t value) {
    SioEnterConfig();
    SioSelectDevice(ldn);
    PortWrite8(kSioIndexPort, reg);
    PortWrite8(kSioDataPort, value);
    SioExitConfig();
}

void SioSetRegBits(uint8_t ldn, uint8_t reg, uint8_t bits) {
    SioEnterConfig();
    SioSelectDevice(ldn);
    const uint8_t value = ReadSelected(reg);
    // The index port was last given `reg` by ReadSelected, so this write lands on the register
    // just read.
    PortWrite8(kSioDataPort, value | bits);
    SioExitConfig();
}

void SioClearRegBits(uint8_t ldn, uint8_t reg, uint8_t bits) {
    SioEnterConfig();
    SioSelectDevice(ldn);
    const uint8_t value = ReadSelected(reg);
    PortWrite8(kSioDataPort, value & static_cast<uint8_t>(~bits));
    SioExitConfig();
}

void SioClearDevice0FBit(uint8_t reg, uint8_t bit) {
    uint8_t value = 0;
    SioReadReg(kGpioConfigDevice, reg, &value);
    SioWriteReg(kGpioConfigDevice, reg, value & static_cast<uint8_t>(~BitMask(bit)));
}

void SioSetActivateBits(uint8_t ldn, uint8_t bits) {
    uint8_t value = 0;
    SioReadReg(ldn, kSioActivateReg, &value);
    SioWriteReg(ldn, kSioActivateReg, value | bits);
}

void SioWriteRegBit(uint8_t ldn, uint8_t reg, uint8_t bit, uint8_t value) {
    uint8_t old = 0;
    SioReadReg(ldn, reg, &old);
    const uint8_t mask = BitMask(bit);
    // Only bit 0 of `value` matters: old 0x5A, bit 3, value 0 writes 0x52, and so does value 2.
    SioWriteReg(ldn, reg, static_cast<uint8_t>((old & ~mask) | ((value & 1) ? mask : 0)));
}
