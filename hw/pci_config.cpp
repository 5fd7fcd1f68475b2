/*
 * Each accessor turns bus, device, function and register into an address in the configuration
 * window and makes one physical access of its own width. Device 0x1F, function 4, register 0x20 on
 * bus 0 is at 0xC00FC020.
 */
#include "hw/pci_config.h"

#include "hw/phys_memory.h"

namespace {
// Folds every failure into one code, so callers need to handle only two results.
uint32_t Result(uint32_t physResult) {
    return physResult == kResultSuccess ? kResultSuccess : kResultInvalidParameter;
}
}  // namespace

uint32_t PciRead8(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint8_t *out) {
    return Result(PhysRead8(PciConfigAddress(bus, device, function, reg), out));
}
uint32_t PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint16_t *out) {
    return Result(PhysRead16(PciConfigAddress(bus, device, function, reg), out));
}
// A register must fit in the function's 4 KiB page: a 32-bit access at 0xFFE is refused.
uint32_t PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t *out) {
    return Result(PhysRead32(PciConfigAddress(bus, device, function, reg), out));
}
uint32_t PciWrite8(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint8_t value) {
    return Result(PhysWrite8(PciConfigAddress(bus, device, function, reg), value));
}
uint32_t PciWrite16(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint16_t value) {
    return Result(PhysWrite16(PciConfigAddress(bus, device, function, reg), value));
}
uint32_t PciWrite32(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value) {
    return Result(PhysWrite32(PciConfigAddress(bus, device, function, reg), value));
}
