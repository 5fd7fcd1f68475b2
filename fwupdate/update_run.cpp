#include "fwupdate/update_run.h"

#include "fwupdate/area_writer.h"
#include "fwupdate/bytes.h"
#include "fwupdate/callers.h"
#include "fwupdate/capsule_check.h"
#include "fwupdate/flash_access.h"
#include "fwupdate/flash_commands.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/io_ports.h"
#include "fwupdate/messages.h"
#include "fwupdate/platform_identity.h"
#include "fwupdate/record_store.h"
#include "fwupdate/rom_areas.h"
#include "fwupdate/tansy.h"
#include "fwupdate/update_state.h"
#include "fwupdate/variable_service.h"

namespace {

constexpr uint8_t kCmosUpdateState = 0x6E;
constexpr uint8_t kCmosUpdateRunning = 0x5A;
constexpr uint32_t kNvramOffset = 0x500000;
constexpr uint32_t kNvramBackupOffset = 0x530000;
constexpr uint32_t kNvramAreaSize = 0x30000;

// POST codes of the write sequence.
constexpr uint8_t kPostUpdateStart = 0xF0;
constexpr uint8_t kPostUsMain = 0xFE;
constexpr uint8_t kPostBootBlock = 0xF1;
constexpr uint8_t kPostFsp = 0xF2;
constexpr uint8_t kPostAfterMemory = 0xF3;
constexpr uint8_t kPostData = 0xF4;
constexpr uint8_t kPostUsMrRom = 0xF5;
constexpr uint8_t kPostMain = 0xF8;
constexpr uint8_t kPostRecordStore = 0xE1;
constexpr uint8_t kPostBackup = 0xE2;
constexpr uint8_t kPostReserved = 0xF9;
constexpr uint8_t kPostNvramBackup = 0xFA;
constexpr uint8_t kPostNvram = 0xFB;
constexpr uint8_t kPostSignature = 0xFC;
constexpr uint8_t kPostUpdateEnd = 0xFF;

// The areas written without FLAG_PARTIAL after "FV_US_MAIN", each behind its POST code
// (0: no code of its own).
struct AreaStep {
    uint8_t post;
    const char *name;
};
const AreaStep kFirmwareVolumes[] = {
    {.post = kPostBootBlock, .name = "FV_BB"},
    {.post = kPostFsp, .name = "FV_FSP_S"},
    {.post = 0, .name = "FV_FSP_M"},
    {.post = 0, .name = "FV_FSP_T"},
    {.post = kPostAfterMemory, .name = "FV_BB_AFTER_MEMORY_WRAPPER"},
    {.post = kPostData, .name = "FV_DATA"},
    {.post = kPostUsMrRom, .name = "FV_US_MR_ROM"},
    {.post = kPostMain, .name = "FV_MAIN"},
};

// "FTMActiveFlag" {4034591C-48EA-4CDC-864F-E7CB61CFD0F2}
constexpr char16_t kFtmActiveName[] = u"FTMActiveFlag";
constexpr uint8_t kFtmActiveGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                                        0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};
constexpr uint32_t kFtmActiveAttributes = 7;

bool Has(uint32_t flag) { return (UpdateFlags & flag) != 0; }

// Whether this call writes the flash itself (else the firmware does, after verifying).
bool WritesFlashHere() {
    if (Has(FLAG_RUNTIME_VERIFY) || ValidationRun()) return true;
    const CallerRule *rule = FindCallerRule(ZEPH_caller_id);
    return rule && rule->writesFlash;
}

void SetUsMainSignature(uint8_t *image, const uint8_t *signature) {
    const int index = FindRomArea("FV_US_MAIN");
    if (index >= 0) CopyBytes(image + RomAreaAt(index).offset + kFvSignatureOffset, signature, 4);
}

bool UsMainWriteFailed() {
    const int index = FindRomArea("FV_US_MAIN");
    return index >= 0 && WriteFailedWithin(RomAreaAt(index).offset, RomAreaAt(index).size);
}

void SetFtmActive() {
    if (VariableServiceOpen()) {
        const uint8_t active = 1;
        SetFirmwareVariable(kFtmActiveName, kFtmActiveGuid, kFtmActiveAttributes, 1, &active);
    }
    VariableServiceClose();
}

}  // namespace

uint32_t RunUpdate(uint8_t *capsule) {
    SetMessage(kMsgIntegrityFailed);
    uint8_t *image = nullptr;
    const uint32_t checked = CheckCapsule(capsule, image);
    if (checked != ZEPH_OK) return checked;
    if (!WritesFlashHere()) return ZEPH_OK;  // the firmware writes it after verification

    const bool validation = ValidationRun();
    const uint8_t *flash = FlashWindow();
    ForgetWriteFailures();
    SetMessage(kMsgImageOutdated);
    WritePostCode(kPostUpdateStart);
    FlashEnable();
    if (Has(FLAG_CLEAR_NVRAM)) RequestClearNvram();
    if (!Has(FLAG_PARTIAL) && !validation) {
        EraseRange(kNvramOffset, kNvramAreaSize);
        EraseRange(kNvramBackupOffset, kNvramAreaSize);
    }
    if (!Has(FLAG_WRITE_US_MAIN) && !validation) CarryOverBsaRecord(image, flash);
    WriteCmos(kCmosUpdateState, kCmosUpdateRunning);

    if (!Has(FLAG_PARTIAL) || Has(FLAG_WRITE_US_MAIN)) {
        WritePostCode(kPostUsMain);
        const uint8_t cleared[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        if (!validation) SetUsMainSignature(image, cleared);
        ProgramArea(image, "FV_US_MAIN");
        if (!validation) SetUsMainSignature(image, reinterpret_cast<const uint8_t *>(kFvSignature));
    }
    if (!Has(FLAG_PARTIAL))
        for (const AreaStep &step : kFirmwareVolumes) {
            if (step.post) WritePostCode(step.post);
            ProgramArea(image, step.name);
        }
    if (!Has(FLAG_WRITE_FV_BACKUP) && MergeRecordStore(image, flash)) {
        WritePostCode(kPostRecordStore);
        MarkedWrite = true;
        WriteArea(kRecordStoreOffset, image + kRecordStoreOffset, kRecordStoreSize);
        MarkedWrite = false;
    }
    if (Has(FLAG_WRITE_FV_BACKUP)) {
        WritePostCode(kPostBackup);
        ProgramArea(image, "FV_BACKUP");
    }
    if (!Has(FLAG_PARTIAL)) {
        WritePostCode(kPostReserved);
        ProgramArea(image, "FV_RESERVED");
    }
    if (!Has(FLAG_PARTIAL) || Has(FLAG_CLEAR_NVRAM)) {
        WritePostCode(kPostNvramBackup);
        ProgramArea(image, "NVRAM_BACKUP");
        WritePostCode(kPostNvram);
        ProgramArea(image, "NVRAM");
    }
    // A volume with a block left differing keeps its signature erased, so the
    // firmware never takes a half-written volume for a valid one.
    if ((!Has(FLAG_PARTIAL) || Has(FLAG_WRITE_US_MAIN)) && !UsMainWriteFailed()) {
        WritePostCode(kPostSignature);
        CommitVolumeSignature(image);
    }
    if (!validation) ZEPH_block_count = 0;
    FlashDisable();
    WritePostCode(kPostUpdateEnd);
    WriteCmos(kCmosUpdateState, 0);
    if (WriteFailures() != 0) {
        SetMessage(kMsgFlashWriteFailed);
        return ZEPH_ERR_FLASH_WRITE;
    }
    SetMessage(kMsgUpdateDone);
    if (!validation && Has(FLAG_SET_FTM_ACTIVE)) SetFtmActive();
    return ZEPH_OK;
}

uint32_t UpdateFlow(uint8_t *capsule, void *callback, uint32_t flags) {
    StoreUpdateCall(callback, static_cast<uint16_t>(ZEPH_caller_id) == 0 ? 0 : flags);
    const uint32_t platform = CheckPlatformIdentity(UpdateFlags);
    if (platform != ZEPH_OK) return platform;
    const uint32_t opened = OpenFlashAccess();
    if (opened != ZEPH_OK) return opened;
    const uint32_t result = RunUpdate(capsule);
    CloseFlashAccess();
    return result;
}
