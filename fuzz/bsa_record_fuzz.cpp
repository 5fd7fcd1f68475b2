// The "BSA_" carry-over on the board's "FV_US_MAIN" bytes with arbitrary patches in the
// image's and the flash's copy (the records moved, their lengths changed, the tags
// broken). The buffers end where the area ends. A carried payload equals the flash's;
// without a carry-over the image is unchanged.
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "fwupdate/record_store.h"
#include "update_regions.h"

namespace {

constexpr size_t kMaxPatches = 4, kMaxPatch = 0x400;

struct Area {
    fuzz::FlashRange range = fuzz::rom_area("FV_US_MAIN");
    size_t end = size_t(range.offset) + range.size;
    fuzz::Bytes board;  // the board's own bytes of the area
    uint8_t *image = new uint8_t[end], *flash = new uint8_t[end];
};
Area &area() {
    static Area a = [] {
        Area a;
        fuzz::fresh_board();
        const fuzz::Bytes &chip = fuzz::dev::flash().chip.contents();
        a.board.assign(chip.begin() + a.range.offset, chip.begin() + long(a.end));
        std::copy(a.board.begin(), a.board.end(), a.image + a.range.offset);
        std::copy(a.board.begin(), a.board.end(), a.flash + a.range.offset);
        return a;
    }();
    return a;
}

// Patches one copy from the input; returns the ranges to put back.
void patch(fuzz::Reader &in, uint8_t *copy, std::vector<std::pair<uint32_t, size_t>> &undo) {
    const Area &a = area();
    for (size_t n = std::min<size_t>(in.u8(), kMaxPatches); n; --n) {
        const uint32_t at = in.u32() % a.range.size;
        fuzz::Bytes bytes = in.blob(kMaxPatch);
        bytes.resize(std::min<size_t>(bytes.size(), a.range.size - at));
        std::copy(bytes.begin(), bytes.end(), copy + a.range.offset + at);
        undo.push_back({at, bytes.size()});
    }
}

}  // namespace

FUZZ_SEEDS(seeds) {
    // The board's own records; the image's record moved; of another length; a length
    // that runs past the area; the flash's record broken.
    const Area &a = area();
    const uint32_t record = uint32_t(std::search(a.board.begin(), a.board.end(), kBsaTag, kBsaTag + 4) - a.board.begin());
    const fuzz::Bytes head(a.board.begin() + record, a.board.begin() + record + 8);
    fuzz::Bytes longer = head;
    longer[4] += 1;
    const fuzz::Bytes past = {'B', 'S', 'A', '_', 0xF0, 0xFF, 0x03, 0};
    seeds.add("board_records", fuzz::Writer().u8(0).u8(0).out);
    seeds.add("image_record_moved", fuzz::Writer().u8(2).u32(record).blob({0}).u32(0x100).blob(head).u8(0).out);
    seeds.add("other_length", fuzz::Writer().u8(1).u32(record).blob(longer).u8(0).out);
    seeds.add("past_area", fuzz::Writer().u8(1).u32(record).blob(past).u8(1).u32(record).blob(past).out);
    seeds.add("flash_record_broken", fuzz::Writer().u8(0).u8(1).u32(record).blob({'b'}).out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Area &a = area();
    fuzz::Reader in(data, size);
    std::vector<std::pair<uint32_t, size_t>> image_undo, flash_undo;
    patch(in, a.image, image_undo);
    patch(in, a.flash, flash_undo);
    static fuzz::Bytes sent;
    sent.assign(a.image + a.range.offset, a.image + a.end);
    const bool carried = CarryOverBsaRecord(a.image, a.flash);
    const uint8_t *current = static_cast<const uint8_t *>(memmem(a.flash + a.range.offset, a.range.size, kBsaTag, 4));
    const uint8_t *incoming = static_cast<const uint8_t *>(memmem(a.image + a.range.offset, a.range.size, kBsaTag, 4));
    if (!carried) {
        fuzz::require(std::equal(sent.begin(), sent.end(), a.image + a.range.offset), "a refused carry-over changed the image");
    } else {
        fuzz::require(current && incoming, "a carry-over without two records");
        const uint32_t length = LoadLe32(current + 4);
        fuzz::require(std::memcmp(incoming + kBsaHeaderSize, current + kBsaHeaderSize, length) == 0, "the carried payload");
        // The payload goes back whole.
        const size_t from = size_t(incoming - a.image) - a.range.offset;
        image_undo.push_back({uint32_t(from), std::min<size_t>(kBsaHeaderSize + length, a.range.size - from)});
    }
    for (const auto &[at, n] : image_undo) std::copy_n(a.board.begin() + at, n, a.image + a.range.offset + at);
    for (const auto &[at, n] : flash_undo) std::copy_n(a.board.begin() + at, n, a.flash + a.range.offset + at);
    return 0;
}
