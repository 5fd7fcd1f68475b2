/*
 * Looks a caller up in a fixed table by the low 16 bits of its id, taking the first row that
 * matches.
 */
#include "fwupdate/callers.h"

namespace {

// Row order matters: 0x0101 must stand before the row that covers all of 0x01xx. Id 0x0101 gets
// writesFlash false, while 0x0102 falls through to the second row and gets true.
const CallerRule kCallers[] = {
    {.mask = 0xFFFF, .value = 0x0101, .verifyInValidation = false, .writesFlash = false, .runtimeVerify = false},
    {.mask = 0xFF00, .value = 0x0100, .verifyInValidation = true, .writesFlash = true, .runtimeVerify = false},
    {.mask = 0xFFFF, .value = 0x0200, .verifyInValidation = false, .writesFlash = false, .runtimeVerify = false},
    {.mask = 0xFFFF, .value = 0x0202, .verifyInValidation = false, .writesFlash = false, .runtimeVerify = false},
    {.mask = 0xFFFF, .value = 0x2101, .verifyInValidation = false, .writesFlash = false, .runtimeVerify = false},
    {.mask = 0xFFFF, .value = 0x0300, .verifyInValidation = false, .writesFlash = false, .runtimeVerify = true},
};

}  // namespace

const CallerRule *FindCallerRule(uint32_t callerId) {
    const uint16_t id = static_cast<uint16_t>(callerId);
    for (const CallerRule &rule : kCallers)
        if ((id & rule.mask) == rule.value) return &rule;
    return nullptr;
}
