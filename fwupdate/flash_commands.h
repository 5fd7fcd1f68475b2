// Flash commands through the firmware's flash function interface (SMI 0x20-0x24), with
// the host notification, the flash command byte on port 0xE0 and the POST codes that
// go with each. They run between OpenFlashAccess and CloseFlashAccess and report
// nothing: a failed erase or write shows only as a POST code.
#ifndef FWUPDATE_FLASH_COMMANDS_H
#define FWUPDATE_FLASH_COMMANDS_H

#include <stdint.h>

void FlashEnable();
// Reads `length` bytes (at most the 128 KiB data buffer) into the flash data buffer.
void FlashRead(uint32_t offset, uint32_t length);
void FlashErase(uint32_t offset, uint32_t length);
// Writes `length` bytes of `data` (at most the 128 KiB data buffer); counts one block
// down (up in a validation run).
void FlashWrite(uint32_t offset, uint32_t length, const uint8_t *data);
void FlashDisable();
// Asks the firmware to clear NVRAM at the next boot.
void RequestClearNvram();
// Hands the stored callback and a copy of the command record to the driver's callback
// trampoline; nothing when there is no callback.
void NotifyHost();
// One's complement of the 32-bit wrapping sum of the little-endian words in `data`
// (`length` / 4 of them).
uint32_t FlashChecksum(const uint8_t *data, uint32_t length);

#endif
