// The identity-block search on any bytes, in a buffer of exactly their length: the
// answer is -1 or the offset of a "$BOOTEFI$" that lies inside the buffer.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "fwupdate/identity_search.h"

FUZZ_SEEDS(seeds) {
    // The identity file as it sits in the board's flash, with the bytes around it; the
    // GUID alone at offset 0; two copies of it.
    fuzz::fresh_board();
    const fuzz::Bytes &flash = fuzz::dev::flash().chip.contents();
    const int64_t id = FindFirmwareIdBlock(flash.data(), uint32_t(flash.size()));
    fuzz::require(id > 0x400, "the board's identity block");
    const fuzz::Bytes around(flash.begin() + id - 0x400, flash.begin() + id + 0x200);
    seeds.add("identity_file", around);
    fuzz::Bytes twice = around;
    twice.insert(twice.end(), around.begin(), around.end());
    seeds.add("two_copies", twice);
    fuzz::Bytes first(kIdBlockFileGuid, kIdBlockFileGuid + 16);
    first.insert(first.end(), kIdBlockSignature, kIdBlockSignature + 9);
    seeds.add("guid_at_start", first);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (size) std::memcpy(buffer, data, size);
    const int64_t at = FindFirmwareIdBlock(buffer, uint32_t(size));
    fuzz::require(at == -1 || (at > 0 && uint64_t(at) + sizeof kIdBlockSignature <= size &&
                               std::memcmp(buffer + at, kIdBlockSignature, sizeof kIdBlockSignature) == 0),
                  "the identity search answered no signature inside the buffer");
    std::free(buffer);
    return 0;
}
