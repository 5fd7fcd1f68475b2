// Byte and double-word I/O port access through the driver library.
#ifndef HW_PORT_IO_H
#define HW_PORT_IO_H

#include <stdint.h>

uint8_t PortRead8(uint16_t port);
uint32_t PortRead32(uint16_t port);
// Writes the low byte of `value`; the result is the driver's own (nobody checks it).
uint32_t PortWrite8(uint16_t port, uint32_t value);

#endif
