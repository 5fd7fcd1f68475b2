// The ME firmware's version from its manifest, and the threshold below which the
// BitLocker advice applies.
#ifndef FWUPDATE_ME_VERSION_H
#define FWUPDATE_ME_VERSION_H

#include <stdint.h>

struct MeVersion {
    uint16_t major, minor, hotfix, build;
};

// The version behind the first "$MN2" marker whose four version words lie inside the
// `length` bytes; false when there is none.
bool FindMeVersion(const uint8_t *buffer, uint32_t length, MeVersion &version);
// Major 16 and below 16.1.30.2264.
bool MeOlderThanThreshold(const MeVersion &version);

#endif
