// The flash seen area by area: which 4 KiB blocks of each area differ between the
// flash and an image, which blocks the firmware wrote, and which areas an update
// writes under given flags.
#ifndef TANSYFLASH_FLASH_AREAS_H
#define TANSYFLASH_FLASH_AREAS_H

#include <cstdint>
#include <string>
#include <vector>

#include "board_session.h"

namespace tansyflash {

constexpr uint32_t kBlock = 0x1000;
// The module's read leaves the flash descriptor and ME region (the first 5 MiB) out.
constexpr uint32_t kUnreadEnd = 0x500000;

struct AreaDiff {
    std::string name;
    uint32_t offset, size;
    bool compared;  // false: left out (not read by the module, or not written by the update)
    uint32_t differing;
};

// Every area: its blocks of `flash` that differ from `image`; the areas
// `compare(area, context)` answers false for are listed but not compared.
std::vector<AreaDiff> compare_areas(const std::vector<tools::FlashArea> &areas, const uint8_t *flash,
                                    const uint8_t *image, bool (*compare)(const tools::FlashArea &, uint32_t),
                                    uint32_t context);
// The areas read by the module (everything from kUnreadEnd on).
bool read_by_module(const tools::FlashArea &area, uint32_t);
// The areas an update with these (effective) flags writes from the capsule's image.
bool written_by_update(const tools::FlashArea &area, uint32_t flags);

// The distinct 4 KiB blocks the firmware wrote, by area, areas in the order of their
// first write (each area once).
struct AreaBlocks {
    std::string name;
    unsigned blocks;
};
std::vector<AreaBlocks> blocks_written(const std::vector<tools::FlashArea> &areas,
                                       const std::vector<tools::FlashWrite> &writes);

// The names of the areas that differ, in flash order.
std::vector<std::string> differing_names(const std::vector<AreaDiff> &areas);

}  // namespace tansyflash

#endif
