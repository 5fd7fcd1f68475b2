// Finding and reading the identity block of the firmware in the flash.
#ifndef FWUPDATE_IDENTITY_SEARCH_H
#define FWUPDATE_IDENTITY_SEARCH_H

#include <stdint.h>

#include "fwupdate/image_layout.h"

// Offset of "$BOOTEFI$" behind the last 8-byte-aligned copy of the identity file GUID
// (a copy at offset 0 does not count), or -1.
int64_t FindFirmwareIdBlock(const uint8_t *buffer, uint32_t length);
// Maps the flash window for itself, copies the 157-byte identity block into `block`
// and unmaps: 0, ZEPH_ERR_NOT_FOUND (also for a block too near the flash's end to
// hold its 157 bytes) or ZEPH_ERR_DRIVER.
uint32_t ReadFirmwareIdBlock(uint8_t (&block)[kIdBlockSize]);

#endif
