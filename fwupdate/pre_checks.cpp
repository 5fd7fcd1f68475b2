/*
 * Answers two host queries, one from the ME manifest in the flash and one from a firmware
 * variable. Each opens the service it needs and closes it again before returning.
 */
#include "fwupdate/pre_checks.h"

#include "fwupdate/flash_access.h"
#include "fwupdate/flash_commands.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/me_version.h"
#include "fwupdate/messages.h"
#include "fwupdate/tansy.h"
#include "fwupdate/variable_service.h"

namespace {

// "AmiWrapperSetup" {C61C31A3-CB5D-46DD-9FE5-8A82BBC72483}
constexpr char16_t kWrapperSetupName[] = u"AmiWrapperSetup";
// The first three GUID fields are stored little-endian, so C61C31A3 becomes A3 31 1C C6.
constexpr uint8_t kWrapperSetupGuid[16] = {0xA3, 0x31, 0x1C, 0xC6, 0x5D, 0xCB, 0xDD, 0x46,
                                           0x9F, 0xE5, 0x8A, 0x82, 0xBB, 0xC7, 0x24, 0x83};
constexpr uint32_t kWrapperSetupByte = 3;
constexpr uint8_t kWrapperSetupIgnoredBit = 0x02;

}  // namespace

uint32_t PreCheckMeVersion(uint32_t &result) {
    const uint32_t opened = OpenFlashAccess();
    if (opened != ZEPH_OK) return opened;
    FlashEnable();
    FlashRead(0, kMeSearchSize);
    MeVersion version;
    // The version is copied out of the data buffer here, so it can still be compared after the
    // buffer is released.
    if (!FindMeVersion(FlashDataBuffer(), kMeSearchSize, version)) {
        FlashDisable();
        CloseFlashAccess();
        return ZEPH_ERR_NOT_FOUND;
    }
    SetMessage(kMsgMeVersionDone);
    FlashDisable();
    CloseFlashAccess();
    if (MeOlderThanThreshold(version)) {
        SetMessage(kMsgBitlockerAdvice);
        // Written only for an older version; otherwise result keeps the value passed in, so the
        // caller has to set it to 0 first.
        result = 1;
    }
    return ZEPH_OK;
}

uint32_t PreCheckFirmwareSetting(uint32_t &result) {
    // Zeroed so that the result is 0 when the variable service does not open.
    uint8_t setting[4] = {};
    if (VariableServiceOpen()) {
        uint64_t size = sizeof setting;
        GetFirmwareVariable(kWrapperSetupName, kWrapperSetupGuid, nullptr, &size, setting);
    }
    VariableServiceClose();
    // A byte of 0x03 gives 0x01, and 0x02 alone gives 0.
    result = setting[kWrapperSetupByte] & ~kWrapperSetupIgnoredBit;
    return ZEPH_OK;
}
