#include "fwupdate/capsule_check.h"

#include "fwupdate/bytes.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/messages.h"
#include "fwupdate/secure_flash.h"
#include "fwupdate/tansy.h"
#include "fwupdate/update_state.h"
#include "fwupdate/verification.h"

uint32_t CheckCapsule(uint8_t *capsule, uint8_t *&romImage) {
    if (!SecureFlashAvailable()) return ZEPH_ERR_SECURITY;
    if (!capsule) {
        SetMessage(MSG_BAD_FORMAT);
        return ZEPH_ERR_CAPSULE_FORMAT;
    }
    CapsuleHeader header;
    CopyBytes(&header, capsule, sizeof header);
    if (!SameBytes(header.CapsuleGuid, CAPSULE_GUID, sizeof CAPSULE_GUID) ||
        header.HeaderSize != CAPSULE_HEADER_SIZE) {
        SetMessage(MSG_BAD_FORMAT);
        return ZEPH_ERR_CAPSULE_FORMAT;
    }
    if (header.CapsuleImageSize != CAPSULE_SIZE) {
        SetMessage(MSG_SECURE_LOAD_FAILED);
        return ZEPH_ERR_SECURE_LOAD;
    }
    // The ROM image must lie inside the capsule the header describes.
    if (uint32_t(header.RomImageOffset) + ROM_IMAGE_SIZE > CAPSULE_SIZE) {
        SetMessage(MSG_BAD_FORMAT);
        return ZEPH_ERR_CAPSULE_FORMAT;
    }
    if (ValidationRun() && !SecureLoadCapsule(capsule, header.CapsuleImageSize)) {
        SetMessage(MSG_SECURE_LOAD_FAILED);
        return ZEPH_ERR_SECURE_LOAD;
    }
    const VerificationChoice choice = ChooseVerification(ZEPH_caller_id, UpdateFlags);
    if (choice.verify && !SecureVerify(choice.flags, header.CapsuleImageSize)) {
        SetMessage(MSG_VERIFY_FAILED);
        return ZEPH_ERR_SECURITY;
    }
    romImage = capsule + header.RomImageOffset;
    return ZEPH_OK;
}
