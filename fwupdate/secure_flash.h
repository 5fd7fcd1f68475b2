// The firmware's secure-flash interface (SMI 0x1D load, 0x1E information, 0x1F verify)
// and the shared buffers behind it, found through "WXTB" or allocated, kept for the
// module's life.
#ifndef FWUPDATE_SECURE_FLASH_H
#define FWUPDATE_SECURE_FLASH_H

#include <stdint.h>

#include "fwupdate/firmware_records.h"

// Sets up the four secure-flash buffers once per module life; a failure is retried at
// the next call.
bool SecureFlashSetup();
// The "WXTB" descriptor when the firmware published one (after SecureFlashSetup), else
// null.
const SecureFlashDescriptor *SecureFlashDescriptorFound();
// Whether the firmware offers the service; asked once, the answer is kept.
bool SecureFlashAvailable();
// Hands the capsule to the firmware in 64 KiB chunks; false at the first refused chunk.
bool SecureLoadCapsule(const uint8_t *capsule, uint32_t size);
// Asks the firmware to verify the loaded capsule; true when it accepts.
bool SecureVerify(uint32_t flags, uint32_t size);

#endif
