/*
 * Passes each access to the driver with its width in bytes; reads start from a zeroed value.
 */
#include "hw/port_io.h"

#include "vandu.h"

uint8_t PortRead8(uint16_t port) {
    uint32_t value = 0;
    GetPortVal(port, &value, 1);
    return static_cast<uint8_t>(value);
}

uint32_t PortRead32(uint16_t port) {
    uint32_t value = 0;
    GetPortVal(port, &value, 4);
    return value;
}

uint32_t PortWrite8(uint16_t port, uint32_t value) { return SetPortVal(port, value & 0xFF, 1); }
