// The five entry points of the module.
#include "fwupdate/callers.h"
#include "fwupdate/messages.h"
#include "fwupdate/tansy.h"
#include "fwupdate/update_state.h"

namespace {

constexpr uint32_t PRECHECK_ME_VERSION = 1;
constexpr uint32_t PRECHECK_ALWAYS = 2;
constexpr uint32_t PRECHECK_FIRMWARE_SETTING = 3;

// The update flow shared by the check (with FLAG_VALIDATE_ONLY) and the update.
uint32_t RunUpdateCall(uint8_t *image, void *callback, uint32_t flags) {
    StoreUpdateCall(callback, static_cast<uint16_t>(ZEPH_caller_id) == 0 ? 0 : flags);
    (void)image;
    return ZEPH_ERR_NOT_IMPLEMENTED;  // the capsule checks and the write sequence come later
}

}  // namespace

extern "C" {

TANSY_API uint32_t CDECLCALL ZEPH_check_bios_sw_version(void) { return ZEPH_SOFTWARE_VERSION; }

TANSY_API uint32_t CDECLCALL ZEPH_check_bios_image(uint8_t *image, void *callback, uint32_t flags) {
    ZEPH_block_count = 0;
    if (!FindCallerRule(ZEPH_caller_id)) return ZEPH_ERR_CALLER;
    const uint32_t result = RunUpdateCall(image, callback, flags | FLAG_VALIDATE_ONLY);
    if (result == ZEPH_OK) SetMessage(MSG_VALIDATION_DONE);
    return result;
}

TANSY_API uint32_t CDECLCALL ZEPH_update_bios_firmware(uint8_t *image, void *callback,
                                                      uint32_t flags) {
    return RunUpdateCall(image, callback, flags);
}

TANSY_API uint32_t CDECLCALL ZEPH_get_bios_image(uint8_t *buffer, uint32_t *size) {
    SetMessage(MSG_BAD_DMI_SIZE);
    if (!buffer || !size || *size < FLASH_SIZE) return ZEPH_ERR_BUFFER_TOO_SMALL;
    return ZEPH_ERR_NOT_IMPLEMENTED;  // reading the current image comes later
}

TANSY_API uint32_t CDECLCALL ZEPH_platform_specific_update_pre_check(uint32_t type,
                                                                    uint32_t *result) {
    if (result) *result = 0;
    switch (type) {
    case PRECHECK_ALWAYS:
        if (result) *result = 1;
        return ZEPH_OK;
    case PRECHECK_ME_VERSION:
    case PRECHECK_FIRMWARE_SETTING:
        return ZEPH_ERR_NOT_IMPLEMENTED;  // the ME version and setting checks come later
    default:
        return ZEPH_PRECHECK_UNKNOWN_TYPE;
    }
}

}  // extern "C"
