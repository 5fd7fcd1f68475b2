/*
 * Takes a capsule through its checks in a fixed order and stops at the first that fails. The
 * header's form and size are settled before the firmware is given the capsule, and the ROM image
 * pointer is set only after the last check passes.
 */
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
        SetMessage(kMsgBadFormat);
        return ZEPH_ERR_CAPSULE_FORMAT;
    }
    CapsuleHeader header;
    CopyBytes(&header, capsule, sizeof header);
    if (!SameBytes(header.CapsuleGuid, kCapsuleGuid, sizeof kCapsuleGuid) ||
        header.HeaderSize != kCapsuleHeaderSize) {
        SetMessage(kMsgBadFormat);
        return ZEPH_ERR_CAPSULE_FORMAT;
    }
    // The size must match exactly, so the load and the verification below work with kCapsuleSize.
    if (header.CapsuleImageSize != kCapsuleSize) {
        SetMessage(kMsgSecureLoadFailed);
        return ZEPH_ERR_SECURE_LOAD;
    }
    // The ROM image must lie inside the capsule the header describes.
    if (uint32_t(header.RomImageOffset) + kRomImageSize > kCapsuleSize) {
        SetMessage(kMsgBadFormat);
        return ZEPH_ERR_CAPSULE_FORMAT;
    }
    // Only a validation run loads the capsule; an update run goes straight to the verification
    // choice.
    if (ValidationRun() && !SecureLoadCapsule(capsule, header.CapsuleImageSize)) {
        SetMessage(kMsgSecureLoadFailed);
        return ZEPH_ERR_SECURE_LOAD;
    }
    const VerificationChoice choice = ChooseVerification(ZEPH_caller_id, UpdateFlags);
    if (choice.verify && !SecureVerify(choice.flags, header.CapsuleImageSize)) {
        SetMessage(kMsgVerifyFailed);
        return ZEPH_ERR_SECURITY;
    }
    romImage = capsule + header.RomImageOffset;
    return ZEPH_OK;
}
