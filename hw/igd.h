// Probes of the processor graphics device.
#ifndef HW_IGD_H
#define HW_IGD_H

#include <stdint.h>

// 1 when processor graphics are enabled, as last found by IsIgdEnabled; 0 at load.
extern uint8_t IgdEnabled;

// Decides from the host bridge's graphics control (0x50) and device enable (0x54)
// registers: 1 when graphics are not disabled (0x50 bit 1 clear) and the device is
// enabled (0x54 bit 4 set), else 0. Both registers are traced.
void IsIgdEnabled(uint8_t *flag);

// Reads the graphics device's vendor id into *vendorId (left as preset when the
// read fails; 0x8086 means present) and traces it.
void GetIgdVendorId(uint16_t *vendorId);

#endif
