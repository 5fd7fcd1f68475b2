/*
 * Keeps the flash map as one constant table whose row order is the update order, and looks rows up
 * by name. FindRomArea turns a name into an index and RomAreaAt turns that index into the row,
 * while an update run walks the whole list and judges each row by its update kind and flags. The
 * table is constant, so indexes and references stay valid for the module's life.
 */
#include "fwupdate/rom_areas.h"

#include "fwupdate/tansy.h"

namespace {

// POST codes of the area writes.
constexpr uint8_t kPostUsMain = 0xFE;
constexpr uint8_t kPostBootBlock = 0xF1;
// The rows of "FV_FSP_M" and "FV_FSP_T" leave `post` at 0, so VisitArea writes no code for them.
constexpr uint8_t kPostFsp = 0xF2;
constexpr uint8_t kPostAfterMemory = 0xF3;
constexpr uint8_t kPostData = 0xF4;
constexpr uint8_t kPostUsMrRom = 0xF5;
constexpr uint8_t kPostMain = 0xF8;
// Written only when the whole area is replaced; a record store merge leaves VisitArea earlier,
// with a code of its own.
constexpr uint8_t kPostBackup = 0xE2;
constexpr uint8_t kPostReserved = 0xF9;
constexpr uint8_t kPostNvramBackup = 0xFA;
constexpr uint8_t kPostNvram = 0xFB;

// In the order an update run visits them. "FV_RESERVED" keeps its place (and POST
// code) in the sequence, but this board's flash has no such area.
const RomArea kRomAreas[] = {
    {.offset = 0x690000, .size = 0x040000, .name = "FV_US_MAIN",
      .update = AreaUpdate::Volume, .partialWith = FLAG_WRITE_US_MAIN, .post = kPostUsMain},
    {.offset = 0xF00000, .size = 0x100000, .name = "FV_BB",
      .update = AreaUpdate::Replaced, .post = kPostBootBlock},
    {.offset = 0xD90000, .size = 0x080000, .name = "FV_FSP_S",
      .update = AreaUpdate::Replaced, .post = kPostFsp},
    {.offset = 0xE10000, .size = 0x0E0000, .name = "FV_FSP_M",
      .update = AreaUpdate::Replaced},
    {.offset = 0xEF0000, .size = 0x010000, .name = "FV_FSP_T",
      .update = AreaUpdate::Replaced},
    {.offset = 0xCD0000, .size = 0x0C0000, .name = "FV_BB_AFTER_MEMORY_WRAPPER",
      .update = AreaUpdate::Replaced, .post = kPostAfterMemory},
    {.offset = 0x590000, .size = 0x100000, .name = "FV_DATA",
      .update = AreaUpdate::Replaced, .post = kPostData},
    {.offset = 0xCC0000, .size = 0x010000, .name = "FV_US_MR_ROM",
      .update = AreaUpdate::Replaced, .post = kPostUsMrRom},
    {.offset = 0x6D0000, .size = 0x5F0000, .name = "FV_MAIN",
      .update = AreaUpdate::Replaced, .post = kPostMain},
    {.offset = 0x560000, .size = 0x010000, .name = "FV_BACKUP",
      .update = AreaUpdate::RecordStore, .post = kPostBackup},
    {.offset = 0x000000, .size = 0x000000, .name = "FV_RESERVED",
      .update = AreaUpdate::Replaced, .post = kPostReserved},
    {.offset = 0x530000, .size = 0x030000, .name = "NVRAM_BACKUP",
      .update = AreaUpdate::Replaced, .partialWith = FLAG_CLEAR_NVRAM, .post = kPostNvramBackup},
    {.offset = 0x500000, .size = 0x030000, .name = "NVRAM",
      .update = AreaUpdate::Replaced, .partialWith = FLAG_CLEAR_NVRAM, .post = kPostNvram},
    {.offset = 0x000000, .size = 0x500000, .name = "ME",
      .update = AreaUpdate::Kept},
    {.offset = 0x570000, .size = 0x010000, .name = "FV_EVENT_LOG",
      .update = AreaUpdate::Kept},
    {.offset = 0x580000, .size = 0x010000, .name = "IGD",
      .update = AreaUpdate::Kept},
};
constexpr int kRomAreaCount = int(sizeof kRomAreas / sizeof kRomAreas[0]);

// Exact, case-sensitive match. The loop stops at the first difference or at the end of `a`, so the
// last comparison is true only when both strings end together: "NVRAM" against "NVRAM_BACKUP"
// stops at 0 against '_' and fails.
bool SameName(const char *a, const char *b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

}  // namespace

// Rows of size 0 are passed over, so "FV_RESERVED" gives -1 although it has a row.
int FindRomArea(const char *name) {
    for (int i = 0; i < kRomAreaCount; ++i)
        if (kRomAreas[i].size != 0 && SameName(kRomAreas[i].name, name)) return i;
    return -1;
}

// The index is not checked here: a caller must rule out -1 first, as RunUpdate does before it
// erases.
const RomArea &RomAreaAt(int index) { return kRomAreas[index]; }

// `last` points one past the final row. Kept areas and the empty row are in the list too, so the
// walker has to filter them.
RomAreaList RomAreasInUpdateOrder() { return {kRomAreas, kRomAreas + kRomAreaCount}; }
