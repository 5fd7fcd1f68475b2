// What the module does for each host, told apart by the low 16 bits of ZEPH_caller_id.
#ifndef FWUPDATE_CALLERS_H
#define FWUPDATE_CALLERS_H

#include <stdint.h>

struct CallerRule {
    uint16_t mask;  // the caller matches when (id & mask) == value
    uint16_t value;
    bool verifyInValidation;  // the firmware verifies the capsule in the validation run
    bool writesFlash;         // the update call writes the flash itself
    bool runtimeVerify;       // verification is asked in the run-time mode
};

// The rule of an admitted caller (first matching row), or null.
const CallerRule *FindCallerRule(uint32_t callerId);

#endif
