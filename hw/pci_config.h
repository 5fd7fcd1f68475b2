// PCI configuration space through the memory-mapped configuration window.
// Results as for the physical-memory operations: 0, or 0x80000002 when the
// register's page cannot be mapped (a failed read leaves its output as it was).
#ifndef HW_PCI_CONFIG_H
#define HW_PCI_CONFIG_H

#include <stdint.h>

#include "base/reg_field.h"
#include "base/result_codes.h"

// Physical base of the configuration window (fixed on this chipset).
constexpr uint32_t PciExpressBase = 0xC0000000;

// A register's address in the window: base, bus, device, function, register offset.
struct PciConfigWindowAddress {
    using Bus = RegField<uint32_t, 20, 27>;
    using Device = RegField<uint32_t, 15, 19>;
    using Function = RegField<uint32_t, 12, 14>;
    using Register = RegField<uint32_t, 0, 11>;
};

constexpr uint32_t PciConfigAddress(uint8_t bus, uint8_t device, uint8_t function,
                                    uint16_t reg) {
    using A = PciConfigWindowAddress;
    return PciExpressBase | A::Bus::Make(bus) | A::Device::Make(device) | A::Function::Make(function) |
           A::Register::Make(reg);
}

uint32_t PciRead8(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint8_t *out);
uint32_t PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint16_t *out);
uint32_t PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t *out);
uint32_t PciWrite8(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint8_t value);
uint32_t PciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint16_t value);
uint32_t PciWrite32(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value);

#endif
