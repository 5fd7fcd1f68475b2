// The capsule checks made once the flash access is open: secure-flash service, header
// form, size, the load into the firmware and its verification.
#ifndef FWUPDATE_CAPSULE_CHECK_H
#define FWUPDATE_CAPSULE_CHECK_H

#include <stdint.h>

// 0 with `romImage` set to the ROM image inside the capsule, or the first failing
// check's code with its message.
uint32_t CheckCapsule(uint8_t *capsule, uint8_t *&romImage);

#endif
