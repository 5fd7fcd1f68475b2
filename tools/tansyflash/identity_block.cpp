/*
 * Locates the identity block in an image, decodes it, and compares two decoded blocks. The search
 * walks backwards in 8-byte steps to the file GUID, then forwards byte by byte to the signature,
 * and reads the fields at fixed offsets from there. A failed search gives an Identity with found
 * false, which same_platform never takes as equal, even to another one not found.
 */
#include "identity_block.h"

#include <cstring>

namespace tansyflash {

namespace {

// The identity file's name GUID {4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD}, as stored.
constexpr uint8_t kIdentityFileGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                           0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
constexpr char kSignature[] = "$BOOTEFI$";
constexpr size_t kSignatureLength = 9;

// The block's fields: offset, and width up to the next field.
struct TextField {
    size_t at, width;
};
constexpr size_t kTypeAt = 11;
constexpr TextField kBoard{14, 60};
constexpr TextField kMaker{74, 32};
constexpr TextField kPlatform{106, 5};
constexpr size_t kBlockSize = 157;

// Ends at the first zero byte or at the field's width, so a completely filled field needs no
// terminator.
std::string text(const uint8_t *block, TextField f) {
    const char *p = reinterpret_cast<const char *>(block + f.at);
    return std::string(p, strnlen(p, f.width));
}

}  // namespace

Identity find_identity(const uint8_t *image, size_t length) {
    Identity id;
    if (length < 16 + kBlockSize) return id;
    // The highest multiple of 8 with room for the GUID: a length of 0x1000000 gives 0xFFFFF0. The
    // length test above keeps the subtraction from wrapping.
    size_t p = length / 8 * 8 - 16;
    while (std::memcmp(image + p, kIdentityFileGuid, 16) != 0) {
        if (p < 8) return id;
        p -= 8;
    }
    if (p == 0) return id;
    for (size_t q = p; q + kSignatureLength < length; ++q) {
        if (std::memcmp(image + q, kSignature, kSignatureLength) != 0) continue;
        // The first signature decides: if its block would run past the end, no later one is tried.
        if (q + kBlockSize > length) return id;
        const uint8_t *block = image + q;
        id.found = true;
        id.offset = uint32_t(q);
        id.type = block[kTypeAt];
        id.board = text(block, kBoard);
        id.maker = text(block, kMaker);
        id.platform = text(block, kPlatform);
        return id;
    }
    return id;
}

bool same_platform(const Identity &a, const Identity &b) {
    return a.found && b.found && a.board == b.board && a.maker == b.maker && a.platform == b.platform &&
           a.type == b.type;
}

}  // namespace tansyflash
