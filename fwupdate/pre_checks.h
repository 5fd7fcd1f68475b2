// The platform pre-checks a host may run before an update.
#ifndef FWUPDATE_PRE_CHECKS_H
#define FWUPDATE_PRE_CHECKS_H

#include <stdint.h>

// Type 1: whether the ME firmware is older than the threshold (1, with the BitLocker
// advice) or not (0).
uint32_t PreCheckMeVersion(uint32_t &result);
// Type 3: byte 3 of "AmiWrapperSetup" with bit 1 cleared (0 when it cannot be read).
uint32_t PreCheckFirmwareSetting(uint32_t &result);

#endif
