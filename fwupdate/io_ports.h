// The legacy I/O ports the module writes: POST codes, the flash command byte, CMOS.
#ifndef FWUPDATE_IO_PORTS_H
#define FWUPDATE_IO_PORTS_H

#include <stdint.h>

#include "fwupdate/firmware_records.h"
#include "vandu.h"

inline void WritePort8(uint16_t port, uint8_t value) { SetPortVal(port, value, 1); }
inline void WritePostCode(uint8_t code) { WritePort8(kPortPostCode, code); }
inline void WriteCmos(uint8_t index, uint8_t value) {
    WritePort8(kPortCmosIndex, index);
    WritePort8(kPortCmosData, value);
}
// Raises a software SMI with the request's physical address in register word 1.
inline void RaiseSmi(uint8_t command, uint32_t requestAddress) {
    VanduRegisterBlock regs = {};
    regs.word[1] = requestAddress;
    SetPortValReg(kSmiCommandPort, command, 1, regs);
}

#endif
