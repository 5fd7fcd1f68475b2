// Which flash bytes an update run is specified to leave as the capsule's image, and
// which it rewrites from the board's current contents (the carry-over regions): read
// from the update module's own area table, so the checks follow its layout.
#ifndef FUZZ_UPDATE_REGIONS_H
#define FUZZ_UPDATE_REGIONS_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fwupdate/tansy.h"

namespace fuzz {

// The update flags the write-path targets give a run that writes (no validation-only
// run, no check switched off but the volume check).
constexpr uint32_t kWriteRunFlags = FLAG_PARTIAL | FLAG_WRITE_FV_BACKUP | FLAG_CLEAR_NVRAM | FLAG_WRITE_US_MAIN |
                                    FLAG_NO_VOLUME_CHECK | FLAG_RUNTIME_VERIFY | FLAG_SET_FTM_ACTIVE;

struct FlashRange {
    uint32_t offset, size;
    const char *what;
};

// The area of that name in the module's table; size 0 when the table has none.
FlashRange rom_area(const char *name);
// The areas a run with these update flags writes from the image (all of them that
// any flags write: ~0u).
const std::vector<FlashRange> &written_areas(uint32_t flags);
// The ranges inside them the run rewrites otherwise: both NVRAM areas, the record
// store, the "BSA_" record (its header and payload where `flash` holds it in
// "FV_US_MAIN"; none when it holds none) and the "FV_US_MAIN" volume signature.
std::vector<FlashRange> carry_over_regions(const uint8_t *flash);

// Empty when `after` equals `image` in every area the run writes and `before` in every
// other byte, outside the carry-over regions of `before`; else the first difference.
// With `unverified_heads`, also outside the start of each written area's first block
// that the write's verify leaves out (the volume header the image declares there).
// With `blocks`, only those 4 KiB blocks (by number) are compared: for a caller that
// knows that in every other block `after` equals `before` and `before` the image.
std::string update_result_differs(const uint8_t *before, const uint8_t *image, const uint8_t *after,
                                  uint32_t flags, bool unverified_heads = false,
                                  const std::set<uint32_t> *blocks = nullptr);

}  // namespace fuzz

#endif
