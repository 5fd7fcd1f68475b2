// The firmware's identity block ("$BOOTEFI$"), found in a 16 MiB image the way the
// update module finds it in the flash: the last 8-byte aligned copy of the identity
// file's GUID (not at offset 0), then the first signature after it. The tool reads it
// from the capsule's image and from the board's flash to tell whether a capsule is
// for this board before the module is asked.
#ifndef TANSYFLASH_IDENTITY_BLOCK_H
#define TANSYFLASH_IDENTITY_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tansyflash {

struct Identity {
    bool found = false;
    uint32_t offset = 0;   // of "$BOOTEFI$" in the image
    unsigned type = 0;     // the block type byte
    std::string board;     // board identifier
    std::string maker;     // maker name
    std::string platform;  // platform code (5 bytes)
};

Identity find_identity(const uint8_t *image, size_t length);
// Both found, and the four fields the module checks equal.
bool same_platform(const Identity &a, const Identity &b);

}  // namespace tansyflash

#endif
