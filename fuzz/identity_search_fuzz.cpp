// The identity-block search on any bytes, in a buffer of exactly their length: the
// answer is the one of the search written a position at a time (-1, or the offset of a
// "$BOOTEFI$" that lies inside the buffer).
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "fwupdate/identity_search.h"

namespace {

// The last copy of the GUID at a multiple of 8 from the end's last such position (not
// at 0), then the first signature from there.
int64_t search_a_position_at_a_time(const uint8_t *buffer, uint32_t length) {
    if (length < 25) return -1;
    int64_t p = int64_t(length / 8 * 8) - 16;
    while (p >= 0 && std::memcmp(buffer + p, kIdBlockFileGuid, 16) != 0) p -= 8;
    if (p <= 0) return -1;
    for (uint32_t q = uint32_t(p); q < length - 9; ++q)
        if (std::memcmp(buffer + q, kIdBlockSignature, 9) == 0) return q;
    return -1;
}

}  // namespace

FUZZ_SEEDS(seeds) {
    // The identity file as it sits in the board's flash, with the bytes around it; the
    // GUID alone at offset 0; two copies of it.
    fuzz::fresh_board();
    const fuzz::Bytes &flash = fuzz::dev::flash().chip.contents();
    const int64_t id = FindFirmwareIdBlock(flash.data(), uint32_t(flash.size()));
    fuzz::require(id > 0x420, "the board's identity block");
    const int64_t guid_at = id - 28;  // the file's GUID, then its header and the section's
    const fuzz::Bytes around(flash.begin() + guid_at - 0x400, flash.begin() + guid_at + 0x200);
    seeds.add("identity_file", around);
    fuzz::Bytes twice = around;
    twice.insert(twice.end(), around.begin(), around.end());
    seeds.add("two_copies", twice);
    // A later copy that matches in its first eight bytes only, and one off the 8-byte grid.
    fuzz::Bytes half = twice;
    half[around.size() + 0x400 + 15] ^= 1;
    seeds.add("later_copy_half_matches", half);
    fuzz::Bytes off_grid = around;
    off_grid.insert(off_grid.end(), 4, 0);
    off_grid.insert(off_grid.end(), around.begin(), around.end());
    seeds.add("later_copy_off_grid", off_grid);
    fuzz::Bytes first(kIdBlockFileGuid, kIdBlockFileGuid + 16);
    first.insert(first.end(), kIdBlockSignature, kIdBlockSignature + 9);
    seeds.add("guid_at_start", first);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (size) std::memcpy(buffer, data, size);
    const int64_t at = FindFirmwareIdBlock(buffer, uint32_t(size));
    fuzz::require(at == search_a_position_at_a_time(buffer, uint32_t(size)),
                  "the identity search answered otherwise than a search a position at a time");
    std::free(buffer);
    return 0;
}
