// The volume presence check of a partial write, on a flash mapping of its own.
#include "fwupdate/bytes.h"
#include "hw/phys_mapping.h"
#include "fwupdate/firmware_records.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/phys_buffer.h"
#include "fwupdate/platform_identity.h"
#include "fwupdate/rom_areas.h"

namespace {

const char *const kPartialWriteVolumes[] = {"NVRAM", "FV_US_MAIN", "FV_MAIN", "FV_BB",
                                            "FV_BB_AFTER_MEMORY"};

}  // namespace

// False means either that the flash could not be mapped or that a listed volume lacks its
// signature; the caller cannot tell which.
bool CheckVolumesPresent() {
    ScopedPhysMapping window;
    if (!window.Map(kFlashWindowBase, kFlashWindowSize)) return false;
    const uint8_t *flash = window.linear;
    bool present = true;
    for (const char *name : kPartialWriteVolumes) {
        const int index = FindRomArea(name);
        // A name with no ROM area is passed over and does not count as missing, so an image with
        // none of these areas gives true.
        if (index < 0) continue;
        const uint8_t *area = flash + RomAreaAt(index).offset;
        if (!SameBytes(area + kFvSignatureOffset, kFvSignature, sizeof kFvSignature)) present = false;
    }
    return present;
}
