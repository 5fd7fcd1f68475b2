// The checks made on the current flash before a check or an update opens the flash
// window: its identity block against the module's own board, and, for a partial
// write, the firmware volumes it relies on.
#ifndef FWUPDATE_PLATFORM_IDENTITY_H
#define FWUPDATE_PLATFORM_IDENTITY_H

#include <stdint.h>

// 0 or the first failing check's code; writes no message.
uint32_t CheckPlatformIdentity(uint32_t flags);
// Whether the current flash holds a volume header at the start of every area a
// partial write relies on (an area this board does not have passes).
bool CheckVolumesPresent();

#endif
