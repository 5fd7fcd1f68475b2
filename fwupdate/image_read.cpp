/*
 * Copies the current flash into the caller's buffer once the size and the platform code in the
 * identity block have been checked. The identity read maps and unmaps its own window, so the
 * shared flash access is opened only for the copy.
 */
#include "fwupdate/image_read.h"

#include "fwupdate/bytes.h"
#include "fwupdate/flash_access.h"
#include "fwupdate/identity_search.h"
#include "fwupdate/messages.h"
#include "fwupdate/rom_areas.h"
#include "fwupdate/tansy.h"

uint32_t ReadCurrentImage(uint8_t *buffer, uint32_t *size) {
    // Set before the checks, so this text also stays when the identity block is missing or the
    // platform code differs.
    SetMessage(kMsgBadDmiSize);
    if (!buffer || !size || *size < kFlashSize) return ZEPH_ERR_BUFFER_TOO_SMALL;
    uint8_t block[kIdBlockSize];
    if (ReadFirmwareIdBlock(block) != ZEPH_OK) return ZEPH_ERR_NOT_FOUND;
    if (!SameBytes(block + kIdBlockPlatform, kPlatformCode, sizeof kPlatformCode))
        return ZEPH_ERR_PLATFORM_CODE;
    const uint32_t opened = OpenFlashAccess();
    if (opened != ZEPH_OK) return opened;
    const int me = FindRomArea("ME");
    // Without an "ME" area the copy starts at 0 and takes the whole flash.
    const uint32_t start = me >= 0 ? RomAreaAt(me).size : 0;
    CopyBytes(buffer + start, FlashWindow() + start, kFlashSize - start);
    *size = kFlashSize;
    CloseFlashAccess();
    SetMessage(kMsgReadDone);
    return ZEPH_OK;
}
