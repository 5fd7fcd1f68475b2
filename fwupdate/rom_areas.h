// The board's flash layout: the named areas that tile the 16 MiB flash, each with what
// an update run does with it, and the block arithmetic every erase, write and count
// uses.
#ifndef FWUPDATE_ROM_AREAS_H
#define FWUPDATE_ROM_AREAS_H

#include <stdint.h>

// How an update run treats an area.
enum class AreaUpdate : uint8_t {
    Kept,      // never written
    Replaced,  // written by a full run, and by a partial run (FLAG_PARTIAL) that carries
               // one of the area's `partialWith` flags
    Volume,    // replaced as above, with its volume signature erased while the area is
               // written; the signature is written last of all
    RecordStore,  // visited by every run: the record store inside it is merged and
                  // written, or, with FLAG_WRITE_FV_BACKUP, the whole area
};

struct RomArea {
    uint32_t offset;
    uint32_t size;  // 0: a place in the update sequence this board's flash does not have
    const char *name;
    AreaUpdate update;
    uint32_t partialWith = 0;
    uint8_t post = 0;  // the POST code written before the area is written; 0: none
};

constexpr uint32_t kFlashBlockSize = 0x1000;
constexpr uint32_t BlockCount(uint32_t bytes) {
    return bytes / kFlashBlockSize + (bytes % kFlashBlockSize ? 1 : 0);
}

// Index of the area of this flash called exactly `name`, or -1.
int FindRomArea(const char *name);
// The area at an index FindRomArea returned.
const RomArea &RomAreaAt(int index);

// Every row of the table, in the order an update run visits them.
struct RomAreaList {
    const RomArea *first;
    const RomArea *last;
    const RomArea *begin() const { return first; }
    const RomArea *end() const { return last; }
};
RomAreaList RomAreasInUpdateOrder();

#endif
