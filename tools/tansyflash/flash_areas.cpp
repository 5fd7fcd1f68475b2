/*
 * Works on the flash as named areas made of 4 KiB blocks. compare_areas counts the differing
 * blocks of each area, with a callback deciding which areas take part: read_by_module goes by the
 * offset, written_by_update by the update flags and a table. differing_names then reduces that
 * result to names. blocks_written goes the other way, from a log of writes back to the areas they
 * fell in.
 */
#include "flash_areas.h"

#include <cstring>
#include <set>

namespace tansyflash {

namespace {

// Update flags (the module's FLAG_* bits) that decide which areas an update writes.
constexpr uint32_t kPartial = 0x100, kWriteFvBackup = 0x400, kClearNvram = 0x800, kWriteUsMain = 0x1000;

// An area is written unless a flag of `unless` is set, or when a flag of `also_with`
// is; "FV_BACKUP" is merged (its record store, with the board's records kept) unless
// written whole, so it is compared only then.
struct WrittenArea {
    const char *name;
    uint32_t unless;
    uint32_t also_with;
};
// Marks an area that is written only through its also_with flag. It needs its own test in
// written_by_update, because flags of 0 masked with it would give 0 and look like "no blocking
// flag set".
constexpr uint32_t kNever = 0xFFFFFFFF;
constexpr WrittenArea kWrittenAreas[] = {
    {.name = "FV_US_MAIN", .unless = kPartial, .also_with = kWriteUsMain},
    {.name = "FV_BB", .unless = kPartial, .also_with = 0},
    {.name = "FV_FSP_S", .unless = kPartial, .also_with = 0},
    {.name = "FV_FSP_M", .unless = kPartial, .also_with = 0},
    {.name = "FV_FSP_T", .unless = kPartial, .also_with = 0},
    {.name = "FV_BB_AFTER_MEMORY_WRAPPER", .unless = kPartial, .also_with = 0},
    {.name = "FV_DATA", .unless = kPartial, .also_with = 0},
    {.name = "FV_US_MR_ROM", .unless = kPartial, .also_with = 0},
    {.name = "FV_MAIN", .unless = kPartial, .also_with = 0},
    {.name = "FV_BACKUP", .unless = kNever, .also_with = kWriteFvBackup},
    {.name = "NVRAM_BACKUP", .unless = kPartial, .also_with = kClearNvram},
    {.name = "NVRAM", .unless = kPartial, .also_with = kClearNvram},
};

}  // namespace

bool read_by_module(const tools::FlashArea &area, uint32_t) { return area.offset >= kUnreadEnd; }

// With flags 0, "FV_BB" is written and "FV_BACKUP" is not. With 0x100 "FV_US_MAIN" is left out,
// but 0x1100 brings it back through also_with. An area without a row in the table is not written.
bool written_by_update(const tools::FlashArea &area, uint32_t flags) {
    for (const WrittenArea &w : kWrittenAreas)
        if (area.name == w.name)
            return (w.unless != kNever && (flags & w.unless) == 0) || (flags & w.also_with) != 0;
    return false;
}

// Both buffers are indexed by flash offset, so they must start at flash offset 0 and reach the end
// of every compared area. Whole blocks are compared, so area sizes must be multiples of kBlock. An
// area that is left out keeps a differing count of 0.
std::vector<AreaDiff> compare_areas(const std::vector<tools::FlashArea> &areas, const uint8_t *flash,
                                    const uint8_t *image, bool (*compare)(const tools::FlashArea &, uint32_t),
                                    uint32_t context) {
    std::vector<AreaDiff> diffs;
    for (const tools::FlashArea &a : areas) {
        AreaDiff d{a.name, a.offset, a.size, compare(a, context), 0};
        if (d.compared)
            for (uint32_t at = a.offset; at < a.offset + a.size; at += kBlock)
                if (std::memcmp(flash + at, image + at, kBlock) != 0) ++d.differing;
        diffs.push_back(d);
    }
    return diffs;
}

std::vector<AreaBlocks> blocks_written(const std::vector<tools::FlashArea> &areas,
                                       const std::vector<tools::FlashWrite> &writes) {
    std::vector<AreaBlocks> list;
    // Runs parallel to list: seen[i] holds the block offsets already counted for list[i], so the
    // two must grow together.
    std::vector<std::set<uint32_t>> seen;
    for (const tools::FlashWrite &w : writes) {
        // Rounds down to the start of the block: 0x501234 becomes 0x501000.
        const uint32_t block = w.offset / kBlock * kBlock;
        // Stays "?" for a block outside the given areas, so such writes are still counted, under
        // that name.
        std::string name = "?";
        for (const tools::FlashArea &a : areas)
            if (block >= a.offset && block - a.offset < a.size) name = a.name;
        size_t i = 0;
        while (i < list.size() && list[i].name != name) ++i;
        if (i == list.size()) {
            list.push_back({name, 0});
            seen.emplace_back();
        }
        // insert reports true only for a new offset, so rewriting a block does not count it twice.
        if (seen[i].insert(block).second) ++list[i].blocks;
    }
    return list;
}

std::vector<std::string> differing_names(const std::vector<AreaDiff> &areas) {
    std::vector<std::string> names;
    for (const AreaDiff &a : areas)
        if (a.compared && a.differing) names.push_back(a.name);
    return names;
}

}  // namespace tansyflash
