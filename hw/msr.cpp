#include "hw/msr.h"

#include "vandu.h"

uint32_t MsrRead(uint32_t index, uint64_t *out) {
    if (!out) return 0;
    uint32_t buffer[2] = {static_cast<uint32_t>(*out), static_cast<uint32_t>(*out >> 32)};
    const uint32_t result = Vandu_ReadMSR(index, buffer);
    *out = uint64_t(buffer[1]) << 32 | buffer[0];
    return result;
}

uint32_t MsrWrite(uint32_t index, uint64_t value) {
    const uint32_t buffer[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
    return Vandu_WriteMSR(index, buffer);
}
