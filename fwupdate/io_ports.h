// The legacy I/O ports the module writes: POST codes, the flash command byte, CMOS.
#ifndef FWUPDATE_IO_PORTS_H
#define FWUPDATE_IO_PORTS_H

#include <stdint.h>

#include "fwupdate/firmware_records.h"
#include "vandu.h"

inline void WritePort8(uint16_t port, uint8_t value) { SetPortVal(port, value, 1); }
inline void WritePostCode(uint8_t code) { WritePort8(PORT_POST_CODE, code); }
inline void WriteCmos(uint8_t index, uint8_t value) {
    WritePort8(PORT_CMOS_INDEX, index);
    WritePort8(PORT_CMOS_DATA, value);
}
// Raises a software SMI with the request's physical address in register word 1.
inline void RaiseSmi(uint8_t command, uint32_t requestAddress) {
    VanduRegisterBlock regs = {};
    regs.word[1] = requestAddress;
    SetPortValReg(SMI_COMMAND_PORT, command, 1, regs);
}

#endif
