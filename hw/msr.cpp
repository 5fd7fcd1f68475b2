#include "hw/msr.h"

#include "base/reg_field.h"
#include "vandu.h"

namespace {

// The driver takes and gives an MSR value as two 32-bit words, low (EAX) first.
using MsrLow = RegField<uint64_t, 0, 31>;
using MsrHigh = RegField<uint64_t, 32, 63>;

}  // namespace

uint32_t MsrRead(uint32_t index, uint64_t *out) {
    if (!out) return 0;
    uint32_t buffer[2] = {static_cast<uint32_t>(MsrLow::Get(*out)), static_cast<uint32_t>(MsrHigh::Get(*out))};
    const uint32_t result = Vandu_ReadMSR(index, buffer);
    *out = MsrHigh::Make(buffer[1]) | MsrLow::Make(buffer[0]);
    return result;
}

uint32_t MsrWrite(uint32_t index, uint64_t value) {
    const uint32_t buffer[2] = {static_cast<uint32_t>(MsrLow::Get(value)), static_cast<uint32_t>(MsrHigh::Get(value))};
    return Vandu_WriteMSR(index, buffer);
}
