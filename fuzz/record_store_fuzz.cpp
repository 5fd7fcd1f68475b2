// The record-store walk and merge on arbitrary stores in the image and in the flash.
// The buffers end where the store ends, so a record read or written past it is caught.
// A merge keeps the flash's header and ends with the image's first "SICF" record; the
// walk visits only whole records inside the store.
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "fwupdate/record_store.h"

namespace {

constexpr size_t kEnd = kRecordStoreOffset + kRecordStoreSize;

fuzz::Bytes record(uint32_t tag, const fuzz::Bytes &payload) {
    fuzz::Writer w;
    w.u32(tag).u32(uint32_t(payload.size())).raw(payload);
    while (w.out.size() % 4) w.u8(0);
    return w.out;
}

void fill(uint8_t *store, const fuzz::Bytes &bytes) {
    std::fill(store, store + kRecordStoreSize, 0xFF);
    std::copy(bytes.begin(), bytes.end(), store);
}

}  // namespace

FUZZ_SEEDS(seeds) {
    // The board's own store; stores of several records with and without "SICF"; a
    // record whose length runs past the store.
    fuzz::fresh_board();
    const fuzz::Bytes &flash = fuzz::dev::flash().chip.contents();
    const fuzz::Bytes board(flash.begin() + kRecordStoreOffset, flash.begin() + kEnd);
    fuzz::Bytes several = {'R', 'S', 'T', 'R', 1, 0, 0, 0};
    for (const fuzz::Bytes &r : {record(0x41414141, {1, 2, 3}), record(kRecordTagSicf, {9, 9, 9, 9, 9}),
                                 record(0x42424242, fuzz::Bytes(40, 7)), record(kRecordTagSicf, {1})})
        several.insert(several.end(), r.begin(), r.end());
    fuzz::Bytes past = {'R', 'S', 'T', 'R', 1, 0, 0, 0};
    const fuzz::Bytes huge = record(kRecordTagSicf, {}), tail = {0xF0, 0x3F, 0, 0};
    past.insert(past.end(), huge.begin(), huge.begin() + 4);
    past.insert(past.end(), tail.begin(), tail.end());
    seeds.add("board_same", fuzz::Writer().blob(board).blob(board).out);
    seeds.add("several_into_board", fuzz::Writer().blob(several).blob(board).out);
    seeds.add("board_into_several", fuzz::Writer().blob(board).blob(several).out);
    seeds.add("length_past_store", fuzz::Writer().blob(past).blob(several).out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool board_ready = (fuzz::fresh_board(), true);
    (void)board_ready;
    static uint8_t *image = new uint8_t[kEnd], *flash = new uint8_t[kEnd];
    fuzz::Reader in(data, size);
    fuzz::start_input_on_kept_board();
    uint8_t *store = image + kRecordStoreOffset, *current = flash + kRecordStoreOffset;
    fill(store, in.blob(kRecordStoreSize));
    fill(current, in.blob(kRecordStoreSize));

    uint32_t first_sicf = 0, sicf_size = 0;
    WalkRecordStore(store, [&](uint32_t at, uint32_t length) {
        fuzz::require(at >= kRecordStoreHeader && uint64_t(at) + length <= kRecordStoreSize, "a record past the store");
        if (!sicf_size && LoadLe32(store + at) == kRecordTagSicf) first_sicf = at, sicf_size = length;
        return true;
    });
    const fuzz::Bytes sicf(store + first_sicf, store + first_sicf + sicf_size);
    const fuzz::LiveResources before = fuzz::live_resources(fuzz::dev::board().memory);
    const bool merged = MergeRecordStore(image, flash);
    fuzz::require_kept(before, "the record-store merge");
    fuzz::require(merged == (sicf_size != 0), "a merge without the image's SICF record, or none with it");
    if (merged) {
        fuzz::require(std::memcmp(store, current, kRecordStoreHeader) == 0, "the merged store's header");
        const uint8_t *found = static_cast<const uint8_t *>(memmem(store, kRecordStoreSize, sicf.data(), sicf.size()));
        fuzz::require(found != nullptr, "the image's SICF record is not in the merged store");
    }
    return 0;
}
