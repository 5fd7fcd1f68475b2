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

constexpr uint8_t CMOS_UPDATE_STATE = 0x6E;
constexpr uint8_t CMOS_UPDATE_RUNNING = 0x5A;
constexpr uint32_t kNvramOffset = 0x500000;
constexpr uint32_t kNvramBackupOffset = 0x530000;
constexpr uint32_t kNvramAreaSize = 0x30000;

// POST codes of the write sequence.
constexpr uint8_t POST_UPDATE_START = 0xF0;
constexpr uint8_t POST_US_MAIN = 0xFE;
constexpr uint8_t POST_BOOT_BLOCK = 0xF1;
constexpr uint8_t POST_FSP = 0xF2;
constexpr uint8_t POST_AFTER_MEMORY = 0xF3;
constexpr uint8_t POST_DATA = 0xF4;
constexpr uint8_t POST_US_MR_ROM = 0xF5;
constexpr uint8_t POST_MAIN = 0xF8;
constexpr uint8_t POST_RECORD_STORE = 0xE1;
constexpr uint8_t POST_BACKUP = 0xE2;
constexpr uint8_t POST_RESERVED = 0xF9;
constexpr uint8_t POST_NVRAM_BACKUP = 0xFA;
constexpr uint8_t POST_NVRAM = 0xFB;
constexpr uint8_t POST_SIGNATURE = 0xFC;
constexpr uint8_t POST_UPDATE_END = 0xFF;

// The areas written without FLAG_PARTIAL after "FV_US_MAIN", each behind its POST code
// (0: no code of its own).
struct AreaStep {
    uint8_t post;
    const char *name;
};
const AreaStep kFirmwareVolumes[] = {
    {.post = POST_BOOT_BLOCK, .name = "FV_BB"},
    {.post = POST_FSP, .name = "FV_FSP_S"},
    {.post = 0, .name = "FV_FSP_M"},
    {.post = 0, .name = "FV_FSP_T"},
    {.post = POST_AFTER_MEMORY, .name = "FV_BB_AFTER_MEMORY_WRAPPER"},
    {.post = POST_DATA, .name = "FV_DATA"},
    {.post = POST_US_MR_ROM, .name = "FV_US_MR_ROM"},
    {.post = POST_MAIN, .name = "FV_MAIN"},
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
    if (index >= 0) CopyBytes(image + RomAreaAt(index).offset + FV_SIGNATURE_OFFSET, signature, 4);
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
    SetMessage(MSG_INTEGRITY_FAILED);
    uint8_t *image = nullptr;
    const uint32_t checked = CheckCapsule(capsule, image);
    if (checked != ZEPH_OK) return checked;
    if (!WritesFlashHere()) return ZEPH_OK;  // the firmware writes it after verification

    const bool validation = ValidationRun();
    const uint8_t *flash = FlashWindow();
    ForgetWriteFailures();
    SetMessage(MSG_IMAGE_OUTDATED);
    WritePostCode(POST_UPDATE_START);
    FlashEnable();
    if (Has(FLAG_CLEAR_NVRAM)) RequestClearNvram();
    if (!Has(FLAG_PARTIAL) && !validation) {
        EraseRange(kNvramOffset, kNvramAreaSize);
        EraseRange(kNvramBackupOffset, kNvramAreaSize);
    }
    if (!Has(FLAG_WRITE_US_MAIN) && !validation) CarryOverBsaRecord(image, flash);
    WriteCmos(CMOS_UPDATE_STATE, CMOS_UPDATE_RUNNING);

    if (!Has(FLAG_PARTIAL) || Has(FLAG_WRITE_US_MAIN)) {
        WritePostCode(POST_US_MAIN);
        const uint8_t cleared[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        if (!validation) SetUsMainSignature(image, cleared);
        ProgramArea(image, "FV_US_MAIN");
        if (!validation) SetUsMainSignature(image, reinterpret_cast<const uint8_t *>(FV_SIGNATURE));
    }
    if (!Has(FLAG_PARTIAL))
        for (const AreaStep &step : kFirmwareVolumes) {
            if (step.post) WritePostCode(step.post);
            ProgramArea(image, step.name);
        }
    if (!Has(FLAG_WRITE_FV_BACKUP) && MergeRecordStore(image, flash)) {
        WritePostCode(POST_RECORD_STORE);
        MarkedWrite = true;
        WriteArea(RECORD_STORE_OFFSET, image + RECORD_STORE_OFFSET, RECORD_STORE_SIZE);
        MarkedWrite = false;
    }
    if (Has(FLAG_WRITE_FV_BACKUP)) {
        WritePostCode(POST_BACKUP);
        ProgramArea(image, "FV_BACKUP");
    }
    if (!Has(FLAG_PARTIAL)) {
        WritePostCode(POST_RESERVED);
        ProgramArea(image, "FV_RESERVED");
    }
    if (!Has(FLAG_PARTIAL) || Has(FLAG_CLEAR_NVRAM)) {
        WritePostCode(POST_NVRAM_BACKUP);
        ProgramArea(image, "NVRAM_BACKUP");
        WritePostCode(POST_NVRAM);
        ProgramArea(image, "NVRAM");
    }
    // A volume with a block left differing keeps its signature erased, so the
    // firmware never takes a half-written volume for a valid one.
    if ((!Has(FLAG_PARTIAL) || Has(FLAG_WRITE_US_MAIN)) && !UsMainWriteFailed()) {
        WritePostCode(POST_SIGNATURE);
        CommitVolumeSignature(image);
    }
    if (!validation) ZEPH_block_count = 0;
    FlashDisable();
    WritePostCode(POST_UPDATE_END);
    WriteCmos(CMOS_UPDATE_STATE, 0);
    if (WriteFailures() != 0) {
        SetMessage(MSG_FLASH_WRITE_FAILED);
        return ZEPH_ERR_FLASH_WRITE;
    }
    SetMessage(MSG_UPDATE_DONE);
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
