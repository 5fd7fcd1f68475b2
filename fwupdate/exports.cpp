// The five entry points of the module.
#include "fwupdate/block_count.h"
#include "fwupdate/callers.h"
#include "fwupdate/image_read.h"
#include "fwupdate/messages.h"
#include "fwupdate/pre_checks.h"
#include "fwupdate/tansy.h"
#include "fwupdate/update_run.h"

namespace {

constexpr uint32_t kPrecheckMeVersion = 1;
constexpr uint32_t kPrecheckAlways = 2;
constexpr uint32_t kPrecheckFirmwareSetting = 3;

}  // namespace

extern "C" {

TANSY_API uint32_t CDECLCALL ZEPH_check_bios_sw_version(void) { return ZEPH_SOFTWARE_VERSION; }

TANSY_API uint32_t CDECLCALL ZEPH_check_bios_image(uint8_t *image, void *callback, uint32_t flags) {
    // Cleared before the caller is looked up, so a refused caller also leaves the counter at 0 and
    // a repeated check does not add to the earlier total.
    ClearBlockCount();
    if (!FindCallerRule(ZEPH_caller_id)) return ZEPH_ERR_CALLER;
    // The flag is forced here, so a check is a validation run whatever flags the host passes.
    const uint32_t result = UpdateFlow(image, callback, flags | FLAG_VALIDATE_ONLY);
    // Set only on success, so a failed check keeps the message that its failing step left.
    if (result == ZEPH_OK) SetMessage(kMsgValidationDone);
    return result;
}

TANSY_API uint32_t CDECLCALL ZEPH_update_bios_firmware(uint8_t *image, void *callback,
                                                      uint32_t flags) {
    // The counter is not cleared here, because the update counts down from the total the check
    // left in it.
    return UpdateFlow(image, callback, flags);
}

TANSY_API uint32_t CDECLCALL ZEPH_get_bios_image(uint8_t *buffer, uint32_t *size) {
    return ReadCurrentImage(buffer, size);
}

TANSY_API uint32_t CDECLCALL ZEPH_platform_specific_update_pre_check(uint32_t type,
                                                                    uint32_t *result) {
    uint32_t value = 0;
    // Zeroed before the type is looked at, so an unknown type also leaves a defined 0. The host
    // may pass null and use the return code alone.
    if (result) *result = 0;
    switch (type) {
    case kPrecheckAlways:
        if (result) *result = 1;
        return ZEPH_OK;
    case kPrecheckMeVersion: {
        const uint32_t code = PreCheckMeVersion(value);
        // Stored whatever the code is; if the check sets nothing, the host reads the initial 0.
        if (result) *result = value;
        return code;
    }
    case kPrecheckFirmwareSetting: {
        const uint32_t code = PreCheckFirmwareSetting(value);
        if (result) *result = value;
        return code;
    }
    default:
        return ZEPH_PRECHECK_UNKNOWN_TYPE;
    }
}

}  // extern "C"
