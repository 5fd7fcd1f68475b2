// The flash window and the flash function interface's buffers, taken for one exported
// call and given back before it returns.
#ifndef FWUPDATE_FLASH_ACCESS_H
#define FWUPDATE_FLASH_ACCESS_H

#include <stdint.h>

#include "fwupdate/firmware_records.h"

// 0, or ZEPH_ERR_DRIVER with "Driver shell error." in ZEPH_message (the text is written
// in any case). A failure gives back whatever this call took.
uint32_t OpenFlashAccess();
// Unmaps the window and both buffers, frees the buffers this module allocated.
void CloseFlashAccess();

// While open: the mapped flash (16 MiB, read-only), the 128 KiB data buffer and the
// function block; null otherwise.
const uint8_t *FlashWindow();
uint8_t *FlashDataBuffer();
uint32_t FlashDataBufferAddress();
FlashFunctionBlock *FlashFunction();
uint32_t FlashFunctionAddress();

#endif
