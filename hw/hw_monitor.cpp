/*
 * Reaches banked registers by writing a register number to the index port and then using the data
 * port. The chip holds the selected bank and index between these steps, so the order of port
 * accesses matters. Window readings skip both and read their own port directly.
 */
#include "hw/hw_monitor.h"

#include "hw/port_io.h"

void HwmSelectBank(uint8_t bank) {
    PortWrite8(kHwmIndexPort, kHwmBankSelectReg);
    const uint8_t old = PortRead8(kHwmDataPort);
    PortWrite8(kHwmIndexPort, kHwmBankSelectReg);
    // Bank 2 over an old value of 0x80 writes 0x82.
    PortWrite8(kHwmDataPort, HwmBankSelect::Bank::With(old, bank));
}

uint8_t HwmReadReg(uint8_t bank, uint8_t reg, uint8_t *out) {
    HwmSelectBank(bank);
    PortWrite8(kHwmIndexPort, reg);
    const uint8_t value = PortRead8(kHwmDataPort);
    if (out) *out = value;
    return value;
}

void HwmWriteReg(uint8_t bank, uint8_t reg, uint8_t value) {
    HwmSelectBank(bank);
    PortWrite8(kHwmIndexPort, reg);
    PortWrite8(kHwmDataPort, value);
}

uint8_t HwmReadWindow8(uint8_t reading) {
    return PortRead8(static_cast<uint16_t>(kHwmWindowBase + reading));
}

uint16_t HwmReadWindow16(uint8_t reading) {
    const uint8_t high = HwmReadWindow8(reading);
    const uint8_t low = PortRead8(static_cast<uint16_t>(kHwmWindowBase + reading + 1));
    return static_cast<uint16_t>((high << 8) | low);
}
