// When the firmware is asked to verify the capsule, and in which mode, by caller and run.
#ifndef FWUPDATE_VERIFICATION_H
#define FWUPDATE_VERIFICATION_H

#include <stdint.h>

struct VerificationChoice {
    bool verify;
    uint32_t flags;  // the flags to ask with (FLAG_RUNTIME_VERIFY selects mode 4)
};

VerificationChoice ChooseVerification(uint32_t callerId, uint32_t flags);

#endif
