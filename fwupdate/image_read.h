// Reading the firmware now in the flash into the host's buffer.
#ifndef FWUPDATE_IMAGE_READ_H
#define FWUPDATE_IMAGE_READ_H

#include <stdint.h>

// Copies everything behind the "ME" area; the first bytes of `buffer` stay as passed.
uint32_t ReadCurrentImage(uint8_t *buffer, uint32_t *size);

#endif
