#include "fwupdate/update_run.h"

#include "fwupdate/area_writer.h"
#include "fwupdate/block_count.h"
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

// POST codes of the run around its area writes (the areas' own are in their table).
constexpr uint8_t kPostUpdateStart = 0xF0;
constexpr uint8_t kPostRecordStore = 0xE1;
constexpr uint8_t kPostSignature = 0xFC;
constexpr uint8_t kPostUpdateEnd = 0xFF;

// A full run replaces the board's NVRAM by the image's: these are erased before
// anything is written, in this order.
const char *const kNvramAreas[] = {"NVRAM", "NVRAM_BACKUP"};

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

// Whether the run's flags have it write the area.
bool RunWrites(const RomArea &area) {
    switch (area.update) {
    case AreaUpdate::Kept:
        return false;
    case AreaUpdate::RecordStore:
        return true;
    case AreaUpdate::Replaced:
    case AreaUpdate::Volume:
        break;
    }
    return !Has(FLAG_PARTIAL) || Has(area.partialWith);
}

void WriteRecordStore(uint8_t *image, const uint8_t *flash) {
    if (!MergeRecordStore(image, flash)) return;
    WritePostCode(kPostRecordStore);
    MarkedWrite = true;
    WriteArea(kRecordStoreOffset, image + kRecordStoreOffset, kRecordStoreSize);
    MarkedWrite = false;
}

void VisitArea(uint8_t *image, const uint8_t *flash, const RomArea &area) {
    if (!RunWrites(area)) return;
    if (area.update == AreaUpdate::RecordStore && !Has(FLAG_WRITE_FV_BACKUP)) {
        WriteRecordStore(image, flash);
        return;
    }
    if (area.post) WritePostCode(area.post);
    if (area.size == 0) return;  // not in this flash: nothing written or counted
    if (area.update == AreaUpdate::Volume)
        ProgramVolume(image, area);
    else
        ProgramArea(image, area);
}

// A volume with a block left differing keeps its signature erased, so the firmware
// never takes a half-written volume for a valid one.
void CommitVolumeSignatures(const uint8_t *image) {
    for (const RomArea &area : RomAreasInUpdateOrder())
        if (area.update == AreaUpdate::Volume && RunWrites(area) &&
            !WriteFailedWithin(area.offset, area.size)) {
            WritePostCode(kPostSignature);
            CommitVolumeSignature(image, area);
        }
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

    const uint8_t *flash = FlashWindow();
    ForgetWriteFailures();
    SetMessage(kMsgImageOutdated);
    WritePostCode(kPostUpdateStart);
    FlashEnable();
    if (Has(FLAG_CLEAR_NVRAM)) RequestClearNvram();
    if (!Has(FLAG_PARTIAL))  // (a validation run's erases do nothing)
        for (const char *name : kNvramAreas) {
            const int index = FindRomArea(name);
            if (index >= 0) EraseRange(RomAreaAt(index).offset, RomAreaAt(index).size);
        }
    if (!Has(FLAG_WRITE_US_MAIN) && !ValidationRun()) CarryOverBsaRecord(image, flash);
    WriteCmos(kCmosUpdateState, kCmosUpdateRunning);

    for (const RomArea &area : RomAreasInUpdateOrder()) VisitArea(image, flash, area);
    CommitVolumeSignatures(image);

    EndRunCount();
    FlashDisable();
    WritePostCode(kPostUpdateEnd);
    WriteCmos(kCmosUpdateState, 0);
    if (WriteFailures() != 0) {
        SetMessage(kMsgFlashWriteFailed);
        return ZEPH_ERR_FLASH_WRITE;
    }
    SetMessage(kMsgUpdateDone);
    if (!ValidationRun() && Has(FLAG_SET_FTM_ACTIVE)) SetFtmActive();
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
