/*
 * Finds the ME version behind a manifest marker in a buffer and compares it with a fixed threshold
 * by packing the lower three parts into one number.
 */
#include "fwupdate/me_version.h"

#include "fwupdate/bytes.h"
#include "fwupdate/image_layout.h"

namespace {

constexpr uint16_t kThresholdMajor = 16;
// 0x1000000 + 0x1E0000 + 0x8D8.
constexpr uint32_t kThresholdRest = 0x11E08D8;  // 1.30.2264 as (minor << 24) + (hotfix << 16) + build

}  // namespace

bool FindMeVersion(const uint8_t *buffer, uint32_t length, MeVersion &version) {
    for (uint32_t i = 0; i + sizeof kMeManifestMarker <= length; ++i) {
        if (!SameBytes(buffer + i, kMeManifestMarker, sizeof kMeManifestMarker)) continue;
        // Any later marker would have even less room, so the search ends here. In 0x20000 bytes, a
        // marker at 0x1FFF0 just fits.
        if (uint64_t(i) + kMeManifestSpan > length) return false;  // its version would not fit
        const uint8_t *v = buffer + i + kMeVersionOffset;
        version = {LoadLe16(v), LoadLe16(v + 2), LoadLe16(v + 4), LoadLe16(v + 6)};
        return true;
    }
    return false;
}

bool MeOlderThanThreshold(const MeVersion &version) {
    const uint32_t rest = (uint32_t(version.minor) << 24) + (uint32_t(version.hotfix) << 16) + version.build;
    // 16.1.30.2263 is older, 16.1.30.2264 is not, and neither is any version with another major
    // number, even 15.
    return version.major == kThresholdMajor && rest < kThresholdRest;
}
