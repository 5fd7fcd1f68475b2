#include "fwupdate/identity_search.h"

#include "base/byte_search.h"
#include "fwupdate/bytes.h"
#include "fwupdate/firmware_records.h"
#include "fwupdate/phys_buffer.h"
#include "hw/phys_mapping.h"
#include "fwupdate/tansy.h"

int64_t FindFirmwareIdBlock(const uint8_t *buffer, uint32_t length) {
    const uint32_t guidSize = sizeof kIdBlockFileGuid;
    if (length < guidSize + sizeof kIdBlockSignature) return -1;
    // The GUID's first bytes are searched for as a machine word, the rest compared
    // where they match.
    uintptr_t guidHead;
    CopyBytes(&guidHead, kIdBlockFileGuid, sizeof guidHead);
    constexpr uint32_t kHead = sizeof guidHead;
    int64_t p = int64_t(length / 8 * 8) - guidSize;
    while ((p = FindLastWord(buffer, p, guidHead)) >= 0 &&
           !SameBytes(buffer + p + kHead, kIdBlockFileGuid + kHead, guidSize - kHead))
        p -= 8;
    if (p <= 0) return -1;  // none, or only at the very start
    const uint32_t end = length - sizeof kIdBlockSignature;
    const uint8_t first = kIdBlockSignature[0], second = kIdBlockSignature[1];
    for (uint32_t q = uint32_t(p); (q = FindBytePair(buffer, q, end, first, second)) < end; ++q)
        if (SameBytes(buffer + q, kIdBlockSignature, sizeof kIdBlockSignature)) return q;
    return -1;
}

uint32_t ReadFirmwareIdBlock(uint8_t (&block)[kIdBlockSize]) {
    ScopedPhysMapping window;
    if (!window.Map(kFlashWindowBase, kFlashWindowSize)) return ZEPH_ERR_DRIVER;
    const uint8_t *flash = window.linear;
    const int64_t at = FindFirmwareIdBlock(flash, kFlashWindowSize);
    // A signature so near the end that the block would run past the flash is no block.
    const bool found = at >= 0 && uint64_t(at) + kIdBlockSize <= kFlashWindowSize;
    if (found) CopyBytes(block, flash + at, kIdBlockSize);
    return found ? ZEPH_OK : ZEPH_ERR_NOT_FOUND;
}
