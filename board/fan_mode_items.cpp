// PWM/DC mode of the fan headers from the firmware's fan settings, and the chassis
// headers' low-speed switches.
#include "base/trace.h"
#include "board/fan_control.h"
#include "board/fan_headers.h"
#include "board/fan_items.h"
#include "firmware/global_lock.h"
#include "firmware/variable_items.h"
#include "hw/gpio_pad.h"
#include "hw/sio_gpio.h"
#include "hw/super_io.h"

namespace {

constexpr uint8_t kModePwm = 1;
constexpr uint8_t kModeDc = 2;
// Reported when the control byte names no mode.
constexpr uint8_t kModeUnknownControl = kModeDc;

// Length that C_FAN_EQ_MODE_ITEM::SetItem reports back, on its failure paths too.
constexpr uint32_t kEqSetLength = 18;

// The header a switch item drives, or null when it has none or cannot switch.
const FanHeader *SwitchHeader(const FanSwitchParams &s) {
    const FanHeader *h = FanHeaderOfChannel(s.channel);
    // Folds "no such channel" and "cannot switch" into one null, so callers need a single test.
    // Channel 0, the CPU header, gives null because its switchSupported is 0.
    return h && h->switchSupported != 0 ? h : nullptr;
}

}  // namespace

void GetFanModeFromNVRAM(uint32_t featuresOffset, uint32_t featuresWidth, uint32_t dataOffset,
                         uint32_t dataWidth, uint8_t *mode) {
    // Zeros stand in for a skipped read: with both widths 0, control 0 and detect 0 yield kModeDc.
    uint8_t detect = 0, control = 0;
    if (featuresWidth != 0)
        detect = static_cast<uint8_t>(
            ReadFirmwareVariable(kFanFeaturesName, &kSetupGuid, featuresOffset, featuresWidth));
    if (dataWidth != 0)
        control = static_cast<uint8_t>(
            ReadFirmwareVariable(kFanSetupName, &kSetupGuid, dataOffset, dataWidth));
    Trace("Group04 GetFanModeFromNVRAM DetectMode = %x, Control = %x\n", detect, control);
    // Tested only after the reads and the trace, so a call with a null mode still logs both bytes.
    if (!mode) return;
    switch (control) {
    case 0: *mode = detect == 1 ? kModePwm : kModeDc; break;
    case 1: *mode = kModePwm; break;
    case 2: *mode = kModeDc; break;
    default: break;
    }
}

// ---- C_FAN_AUTO_DETECT_ITEM ------------------------------------------------------

void C_FAN_AUTO_DETECT_ITEM::GetItem(ItemStatus *status) {
    Trace("Group04 Auto detect - GetItem 0x%x.\n", desc_.id);
    if (!AcquireGlobalLock(kFanLockAttempts)) return;
    // Preset because GetFanModeFromNVRAM leaves mode alone for a control byte such as 3; the item
    // then answers DC.
    uint8_t mode = kModeUnknownControl;
    GetFanModeFromNVRAM(settings_.featuresOffset, 1, settings_.dataOffset, 1, &mode);
    status->value = mode;
    ReleaseGlobalLock();
    // Cannot wrap below zero, since mode is 1 or 2 by now.
    if (settings_.zeroBased) status->value -= 1;
    status->status = ITEM_OK;
}

// ---- C_FAN_EQ_MODE_ITEM ----------------------------------------------------------

void C_FAN_EQ_MODE_ITEM::GetItem(ItemStatus *status) {
    // Senses the mode live from the header's pin, unlike C_FAN_AUTO_DETECT_ITEM, which reads the
    // stored settings. No Global Lock is taken here.
    Trace("Group04 EQ mode - GetItem 0x%x, ", desc_.id);
    const FanHeader *h = SwitchHeader(switchParams_);
    if (!h) {
        status->status = ITEM_FAILED;
        return;
    }
    switch (h->sensePinKind) {
    case kFanPinSio: {
        uint8_t device = 0, dataReg = 0, data = 0;
        // The pin's group selects the logical device and data register, and the pin's bit within
        // that group is then shifted down and masked, so value is 0 or 1.
        SioGpioGroupRegs(SioGpioPinGroup(h->sensePin), &device, &dataReg);
        SioReadReg(device, dataReg, &data);
        status->value = (data >> SioGpioPinBit(h->sensePin)) & 1;
        break;
    }
    case kFanPinPchPad: status->value = PchGpioGetRxState(h->sensePad); break;
    case kFanPinNone: status->status = ITEM_FAILED; return;
    default: break;
    }
    Trace("Mode %d (PWM=1, DC=0).\n", status->value);
    status->status = ITEM_OK;
}

// Takes the switch from the first host byte and the mode from the second. Switch 1 sets the
// header's bit; switch 0 clears it and then steers the select and mode pins. Other switch values
// change no register.
void C_FAN_EQ_MODE_ITEM::SetItem(ItemStatus *status) {
    // The switch and mode bytes need a host buffer of at least two bytes.
    const uint8_t *data = status->length >= 2 ? static_cast<const uint8_t *>(status->data) : nullptr;
    // Overwrites the host's length, so the size test above has to come first.
    status->length = kEqSetLength;
    Trace("Group04 EQ mode - SetItem 0x%x.\n", desc_.id);
    const FanSwitchParams &s = switchParams_;
    const FanHeader *h = SwitchHeader(s);
    if (!h || !data) {
        status->status = ITEM_FAILED;
        return;
    }
    // Kept before the lock is tried, so both members hold the last request even if the lock is not
    // obtained.
    switch_ = data[0];
    mode_ = data[1];
    if (!AcquireGlobalLock(kFanLockAttempts)) return;
    if (h->modePinKind == kFanPinSio) {
        if (switch_ == 1) {
            if (h->bank == kFanInvalidBank) {
                // This exit lies inside the locked section and must release the lock itself.
                ReleaseGlobalLock();
                status->status = ITEM_FAILED;
                return;
            }
            SioSetRegBits(kFanSwitchDevice, kFanSwitchReg, s.headerBit);
            if (s.clearsAux) SioClearRegBits(kFanSwitchDevice, kFanSwitchAuxReg, kFanSwitchAuxBit);
        } else if (switch_ == 0) {
            SioClearRegBits(kFanSwitchDevice, kFanSwitchReg, s.headerBit);
            if (s.clearsAux) SioClearRegBits(kFanSwitchDevice, kFanSwitchAuxReg, kFanSwitchAuxBit);
            // The mode byte counts only on this path, with the switch at 0. For Chassis Fan 1,
            // pins 50 and 52 are set as a pair; a mode other than 0 or 1 leaves both as they are.
            if (h->selectPinKind == kFanPinSio) {
                if (mode_ == 0) {
                    Trace("DC Mode\n");
                    OemLib::ConfigSioGpio(h->selectPin, 0, 0);
                    OemLib::ConfigSioGpio(h->modePin, 0, 0);
                } else if (mode_ == 1) {
                    Trace("PWM MODE\n");
                    OemLib::ConfigSioGpio(h->selectPin, 0, 1);
                    OemLib::ConfigSioGpio(h->modePin, 1, 0);
                }
            }
        }
    }
    ReleaseGlobalLock();
    status->status = ITEM_OK;
}
