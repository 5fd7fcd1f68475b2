// The "$MN2" search on any bytes, in a buffer of exactly their length: a version found
// is the four words behind a marker whose 16 bytes lie inside the buffer.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/me_version.h"

FUZZ_SEEDS(seeds) {
    // The board's manifest region (the first 128 KiB the pre-check reads) cut around
    // its marker, a marker too near the end, and the threshold versions.
    fuzz::fresh_board();
    const fuzz::Bytes &flash = fuzz::dev::flash().chip.contents();
    seeds.add("board_manifest", fuzz::Bytes(flash.begin() + 0x17F00, flash.begin() + 0x18100));
    seeds.add("marker_at_end", {'x', '$', 'M', 'N', '2', 0, 0, 0, 16, 0, 1});
    const uint8_t threshold[] = {'$', 'M', 'N', '2', 0, 0, 0, 0, 16, 0, 1, 0, 30, 0, 0xD7, 0x08};
    seeds.add("below_threshold", fuzz::Bytes(threshold, threshold + sizeof threshold));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (size) std::memcpy(buffer, data, size);
    MeVersion v{};
    if (FindMeVersion(buffer, uint32_t(size), v)) {
        const uint8_t *marker = static_cast<const uint8_t *>(memmem(buffer, size, kMeManifestMarker, 4));
        fuzz::require(marker && size_t(marker - buffer) + kMeManifestSpan <= size, "a version past the buffer");
        const uint8_t *w = marker + kMeVersionOffset;
        fuzz::require(v.major == (w[0] | w[1] << 8) && v.build == (w[6] | w[7] << 8), "the version's words");
        MeOlderThanThreshold(v);
    }
    std::free(buffer);
    return 0;
}
