#include "fwupdate/rom_areas.h"

namespace {

const RomArea kRomAreas[] = {
    {.offset = 0x000000, .size = 0x500000, .name = "ME"},
    {.offset = 0x500000, .size = 0x030000, .name = "NVRAM"},
    {.offset = 0x530000, .size = 0x030000, .name = "NVRAM_BACKUP"},
    {.offset = 0x560000, .size = 0x010000, .name = "FV_BACKUP"},
    {.offset = 0x570000, .size = 0x010000, .name = "FV_EVENT_LOG"},
    {.offset = 0x580000, .size = 0x010000, .name = "IGD"},
    {.offset = 0x590000, .size = 0x100000, .name = "FV_DATA"},
    {.offset = 0x690000, .size = 0x040000, .name = "FV_US_MAIN"},
    {.offset = 0x6D0000, .size = 0x5F0000, .name = "FV_MAIN"},
    {.offset = 0xCC0000, .size = 0x010000, .name = "FV_US_MR_ROM"},
    {.offset = 0xCD0000, .size = 0x0C0000, .name = "FV_BB_AFTER_MEMORY_WRAPPER"},
    {.offset = 0xD90000, .size = 0x080000, .name = "FV_FSP_S"},
    {.offset = 0xE10000, .size = 0x0E0000, .name = "FV_FSP_M"},
    {.offset = 0xEF0000, .size = 0x010000, .name = "FV_FSP_T"},
    {.offset = 0xF00000, .size = 0x100000, .name = "FV_BB"},
};

bool SameName(const char *a, const char *b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

}  // namespace

int FindRomArea(const char *name) {
    for (int i = 0; i < int(sizeof kRomAreas / sizeof kRomAreas[0]); ++i)
        if (SameName(kRomAreas[i].name, name)) return i;
    return -1;
}

const RomArea &RomAreaAt(int index) { return kRomAreas[index]; }
