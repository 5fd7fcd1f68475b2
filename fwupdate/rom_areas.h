// The board's flash layout: fifteen named areas that tile the 16 MiB flash, and the
// block arithmetic every erase, write and count uses.
#ifndef FWUPDATE_ROM_AREAS_H
#define FWUPDATE_ROM_AREAS_H

#include <stdint.h>

struct RomArea {
    uint32_t offset;
    uint32_t size;
    const char *name;
};

constexpr uint32_t kFlashBlockSize = 0x1000;
constexpr uint32_t BlockCount(uint32_t bytes) {
    return bytes / kFlashBlockSize + (bytes % kFlashBlockSize ? 1 : 0);
}

// Index of the area called exactly `name`, or -1.
int FindRomArea(const char *name);
// The area at an index FindRomArea returned.
const RomArea &RomAreaAt(int index);

#endif
