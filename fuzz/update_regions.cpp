#include "update_regions.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>

#include "base/byte_search.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/rom_areas.h"
#include "fwupdate/tansy.h"

namespace fuzz {
namespace {

// The areas an update writes from the image, and the flags under which it does.
struct WrittenArea {
    const char *name;
    uint32_t unless;  // written unless one of these flags is set (0: only with `also`) ...
    uint32_t also;    // ... or when one of these is
};
const WrittenArea kWrittenAreas[] = {
    {.name = "FV_US_MAIN", .unless = FLAG_PARTIAL, .also = FLAG_WRITE_US_MAIN},
    {.name = "FV_BB", .unless = FLAG_PARTIAL, .also = 0},
    {.name = "FV_FSP_S", .unless = FLAG_PARTIAL, .also = 0},
    {.name = "FV_FSP_M", .unless = FLAG_PARTIAL, .also = 0},
    {.name = "FV_FSP_T", .unless = FLAG_PARTIAL, .also = 0},
    {.name = "FV_BB_AFTER_MEMORY_WRAPPER", .unless = FLAG_PARTIAL, .also = 0},
    {.name = "FV_DATA", .unless = FLAG_PARTIAL, .also = 0},
    {.name = "FV_US_MR_ROM", .unless = FLAG_PARTIAL, .also = 0},
    {.name = "FV_MAIN", .unless = FLAG_PARTIAL, .also = 0},
    {.name = "FV_BACKUP", .unless = 0, .also = FLAG_WRITE_FV_BACKUP},
    {.name = "NVRAM_BACKUP", .unless = FLAG_PARTIAL, .also = FLAG_CLEAR_NVRAM},
    {.name = "NVRAM", .unless = FLAG_PARTIAL, .also = FLAG_CLEAR_NVRAM},
};

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Whether one range holds all of [from, to), and whether any range meets it.
bool covers(const std::vector<FlashRange> &ranges, uint32_t from, uint32_t to) {
    for (const FlashRange &r : ranges)
        if (from >= r.offset && uint64_t(to) <= uint64_t(r.offset) + r.size) return true;
    return false;
}
bool touches(const std::vector<FlashRange> &ranges, uint32_t from, uint32_t to) {
    for (const FlashRange &r : ranges)
        if (from < uint64_t(r.offset) + r.size && r.offset < to) return true;
    return false;
}

bool inside(uint32_t at, const std::vector<FlashRange> &ranges) {
    for (const FlashRange &r : ranges)
        if (at >= r.offset && at - r.offset < r.size) return true;
    return false;
}

}  // namespace

FlashRange rom_area(const char *name) {
    const int index = FindRomArea(name);
    if (index < 0) return {0, 0, name};
    return {RomAreaAt(index).offset, RomAreaAt(index).size, name};
}

const std::vector<FlashRange> &written_areas(uint32_t flags) {
    static std::map<uint32_t, std::vector<FlashRange>> known;
    auto [it, fresh] = known.try_emplace(flags);
    if (fresh)
        for (const WrittenArea &a : kWrittenAreas)
            if (((a.unless && !(flags & a.unless)) || (flags & a.also)) && rom_area(a.name).size)
                it->second.push_back(rom_area(a.name));
    return it->second;
}

// The bytes at the start of a volume's first block the write's verify leaves out: the
// header length, the extended header's size and 24 bytes (0 without "_FVH"), at most
// the block.
uint32_t unverified_head(const uint8_t *block) {
    if (std::memcmp(block + kFvSignatureOffset, kFvSignature, sizeof kFvSignature) != 0) return 0;
    uint64_t skip = uint64_t(block[kFvHeaderLengthOffset] | block[kFvHeaderLengthOffset + 1] << 8) + 24;
    const uint32_t ext = block[kFvExtHeaderOffset] | block[kFvExtHeaderOffset + 1] << 8;
    if (ext != 0 && ext + kFvExtHeaderSizeOffset + 4 <= 0x1000) skip += le32(block + ext + kFvExtHeaderSizeOffset);
    return uint32_t(std::min<uint64_t>(skip, 0x1000));
}

std::vector<FlashRange> carry_over_regions(const uint8_t *flash) {
    std::vector<FlashRange> out = {rom_area("NVRAM"), rom_area("NVRAM_BACKUP"),
                                   {kRecordStoreOffset, kRecordStoreSize, "the record store"}};
    const FlashRange main = rom_area("FV_US_MAIN");
    if (main.size == 0) return out;
    out.push_back({main.offset + kFvSignatureOffset, sizeof kFvSignature, "the FV_US_MAIN signature"});
    // The tag's first two bytes found a word at a time, then the rest compared: no
    // memcmp per position (the sanitizer's and the fuzzer's hooks on each of 256 Ki
    // calls would cost more than the search).
    const uint8_t *area = flash + main.offset;
    if (main.size < kBsaHeaderSize) return out;
    const uint32_t end = main.size - kBsaHeaderSize + 1;
    auto next = [&](uint32_t from) { return FindBytePair(area, from, end, kBsaTag[0], kBsaTag[1]); };
    for (uint32_t i = next(0); i < end; i = next(i + 1)) {
        if (area[i + 2] != uint8_t(kBsaTag[2]) || area[i + 3] != uint8_t(kBsaTag[3])) continue;
        const uint64_t length = le32(flash + main.offset + i + 4);
        out.push_back({main.offset + i, uint32_t(std::min<uint64_t>(kBsaHeaderSize + length, main.size - i)),
                       "the BSA_ record"});
        break;
    }
    return out;
}

std::string update_result_differs(const uint8_t *before, const uint8_t *image, const uint8_t *after,
                                  uint32_t flags, bool unverified_heads, const std::set<uint32_t> *blocks) {
    const std::vector<FlashRange> &written = written_areas(flags);
    std::vector<FlashRange> kept = carry_over_regions(before);
    if (unverified_heads)
        for (const FlashRange &a : written) kept.push_back({a.offset, unverified_head(image + a.offset), "a volume header"});
    constexpr uint32_t kBlock = 0x1000;
    const auto differs_in = [&](uint32_t block) -> std::string {
        const uint32_t end = block + kBlock;
        if (covers(kept, block, end)) return "";
        // A block all of one kind is compared whole first.
        const bool all_image = covers(written, block, end), no_image = !touches(written, block, end);
        if (!touches(kept, block, end) && (all_image || no_image) &&
            std::memcmp(after + block, (all_image ? image : before) + block, kBlock) == 0)
            return "";
        for (uint32_t at = block; at < end; ++at) {
            const bool from_image = inside(at, written);
            const uint8_t expected = from_image ? image[at] : before[at];
            if (after[at] == expected || inside(at, kept)) continue;
            char text[160];
            std::snprintf(text, sizeof text, "flash byte 0x%X is 0x%02X, not the %s's 0x%02X", at, after[at],
                          from_image ? "image" : "previous flash", expected);
            return text;
        }
        return "";
    };
    if (blocks) {
        for (const uint32_t b : *blocks)
            if (std::string d = b < kFlashSize / kBlock ? differs_in(b * kBlock) : ""; !d.empty()) return d;
        return "";
    }
    for (uint32_t block = 0; block < kFlashSize; block += kBlock)
        if (std::string d = differs_in(block); !d.empty()) return d;
    return "";
}

}  // namespace fuzz
