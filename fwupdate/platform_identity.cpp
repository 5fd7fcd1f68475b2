/*
 * Compares the identity block in the flash with the module's own constants, and stops at the first
 * mismatch.
 */
#include "fwupdate/platform_identity.h"

#include "fwupdate/bytes.h"
#include "fwupdate/identity_search.h"
#include "fwupdate/tansy.h"

namespace {

// A NUL-terminated text of the block at `at` equals `expected`, terminator included.
template <uint32_t N>
bool SameText(const uint8_t *block, uint32_t at, const char (&expected)[N]) {
    // Comparing the terminator rejects longer texts: "ORVA2" does not match "ORVA".
    return at + N <= kIdBlockSize && SameBytes(block + at, expected, N);
}

}  // namespace

uint32_t CheckPlatformIdentity(uint32_t flags) {
    uint8_t block[kIdBlockSize];
    if (ReadFirmwareIdBlock(block) != ZEPH_OK) return ZEPH_ERR_NOT_FOUND;
    // Comes after the read, so the flag cannot excuse a missing block; it does skip the volume
    // check below.
    if (flags & FLAG_NO_PLATFORM_CHECK) return ZEPH_OK;
    // Five bytes without a terminator, so whatever follows the code in the block is ignored.
    if (!SameBytes(block + kIdBlockPlatform, kPlatformCode, sizeof kPlatformCode))
        return ZEPH_ERR_PLATFORM_CODE;
    if (!SameText(block, kIdBlockBoard, kBoardId)) return ZEPH_ERR_BOARD_ID;
    if (!SameText(block, kIdBlockMaker, MAKER)) return ZEPH_ERR_MAKER;
    if (block[kIdBlockType] > kIdBlockTypeMax) return ZEPH_ERR_ID_BLOCK_TYPE;
    if ((flags & FLAG_PARTIAL) && !(flags & FLAG_NO_VOLUME_CHECK) && !CheckVolumesPresent())
        return ZEPH_ERR_VOLUME_MISSING;
    return ZEPH_OK;
}
