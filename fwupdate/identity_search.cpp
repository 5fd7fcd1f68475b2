#include "fwupdate/identity_search.h"

#include "fwupdate/bytes.h"
#include "fwupdate/firmware_records.h"
#include "fwupdate/phys_buffer.h"
#include "hw/phys_mapping.h"
#include "fwupdate/tansy.h"

int64_t FindFirmwareIdBlock(const uint8_t *buffer, uint32_t length) {
    const uint32_t guidSize = sizeof kIdBlockFileGuid;
    if (length < guidSize + sizeof kIdBlockSignature) return -1;
    int64_t p = int64_t(length / 8 * 8) - guidSize;
    // The first byte is tested on its own first: a full compare at every step costs a
    // call per step where the compiler does not inline it.
    while (p >= 0 && !(buffer[p] == kIdBlockFileGuid[0] &&
                       SameBytes(buffer + p, kIdBlockFileGuid, guidSize)))
        p -= 8;
    if (p <= 0) return -1;  // none, or only at the very start
    for (uint32_t q = uint32_t(p); q < length - sizeof kIdBlockSignature; ++q)
        if (buffer[q] == kIdBlockSignature[0] &&
            SameBytes(buffer + q, kIdBlockSignature, sizeof kIdBlockSignature))
            return q;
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
