#include "fwupdate/verification.h"

#include "fwupdate/tansy.h"

namespace {

// Rows tried top to bottom; `mask` 0 with `runtimeFlag` matches the flag whatever the
// caller.
struct VerificationRow {
    bool byFlag;     // the row matches on FLAG_RUNTIME_VERIFY instead of the caller
    uint16_t mask;   // caller rows: (id & mask) == value
    uint16_t value;
    bool inValidation;
    bool addRuntime;  // ask in mode 4 for this request only
};

const VerificationRow kVerification[] = {
    {.byFlag = true, .mask = 0, .value = 0, .inValidation = true, .addRuntime = false},
    {.byFlag = false, .mask = 0xFFFF, .value = 0x0101, .inValidation = false, .addRuntime = false},
    {.byFlag = false, .mask = 0xFFFF, .value = 0x0200, .inValidation = false, .addRuntime = false},
    {.byFlag = false, .mask = 0xFFFF, .value = 0x0300, .inValidation = false, .addRuntime = true},
    {.byFlag = false, .mask = 0xFF00, .value = 0x0100, .inValidation = true, .addRuntime = false},
};

}  // namespace

VerificationChoice ChooseVerification(uint32_t callerId, uint32_t flags) {
    const uint16_t id = static_cast<uint16_t>(callerId);
    const bool validation = (flags & FLAG_VALIDATE_ONLY) != 0;
    for (const VerificationRow &row : kVerification) {
        const bool match = row.byFlag ? (flags & FLAG_RUNTIME_VERIFY) != 0 : (id & row.mask) == row.value;
        if (!match) continue;
        return {.verify = !validation || row.inValidation,
                .flags = row.addRuntime ? flags | FLAG_RUNTIME_VERIFY : flags};
    }
    return {.verify = !validation, .flags = flags};  // any other caller
}
