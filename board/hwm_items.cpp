// Sensor readings from the hardware monitor's readout window.
#include "board/hwm_items.h"

#include "board/sensor_table.h"
#include "firmware/global_lock.h"
#include "firmware/variable_items.h"
#include "hw/hw_monitor.h"

namespace {

constexpr uint32_t kLockAttempts = 3000;

constexpr uint32_t kFanMinimumDefault = 200;  // rpm
constexpr uint32_t kFanStoppedBelow = 0xA5;   // 165 rpm and less reads as stopped
// Where each fan's minimum-speed byte lives in "OrvaVeerFanSetupData".
struct FanMinimumByte {
    uint32_t id;
    uint32_t offset;
};
constexpr FanMinimumByte kFanMinimumBytes[] = {
    {.id = 0x06040013, .offset = 7},
    {.id = 0x06040023, .offset = 7},
    {.id = 0x06040073, .offset = 31},
    {.id = 0x06040083, .offset = 55},
};
constexpr uint32_t kFanMinimumUnit = 100;  // rpm per step of the stored byte

// The window registers read in 16 mV steps; all others in 8 mV steps.
constexpr uint8_t kSixteenMvRegs[] = {0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10};
constexpr uint32_t kMvPerStepFine = 8;
constexpr uint32_t kMvPerStepCoarse = 16;
constexpr uint32_t kCoreVoltageId = 0x06020011;

uint8_t ReadWindow(uint8_t reg) { return HwmReadWindow8(reg); }

}  // namespace

int32_t HwmTemperatureTenths(uint8_t reading) { return int32_t(int8_t(reading)) * 10; }

uint32_t HwmFanRpm(uint8_t high, uint8_t low) {
    const uint32_t speed = (uint32_t(high) << 8) | low;
    return speed >= kFanStoppedBelow ? speed : 0;
}

uint32_t HwmVoltageMillivolts(uint8_t reg, uint8_t reading, uint32_t offset, uint32_t r1,
                              uint32_t r2) {
    uint32_t step = kMvPerStepFine;
    for (uint8_t r : kSixteenMvRegs)
        if (r == reg) step = kMvPerStepCoarse;
    const uint32_t v = uint32_t(reading) * step;
    if (r1 == 0 && r2 == 0) return v;
    if (r2 == 0) return v;  // an upper resistance alone divides nothing
    uint32_t value = (r1 + r2) * v / r2 - offset * r1 / r2;
    const uint32_t remainder = ((r1 + r2) * v - offset * r1) % r2;
    if (remainder >= r2 / 2) value += 1;
    return value;
}

// ---- C_HWM_TEMPERATURE_ITEM ------------------------------------------------------

C_HWM_TEMPERATURE_ITEM::C_HWM_TEMPERATURE_ITEM(const ItemDescriptor &d)
    : C_ITEM_BASE(d), reg_(0), source_(0) {
    if (const SensorRow *row = SensorRowOf(d.id)) {
        reg_ = row->windowReg;
        source_ = row->source;
    }
}

void C_HWM_TEMPERATURE_ITEM::GetItem(ItemStatus *status) {
    if (!AcquireGlobalLock(kLockAttempts)) return;
    status->value = uint32_t(HwmTemperatureTenths(ReadWindow(reg_)));
    status->status = ITEM_OK;
    ReleaseGlobalLock();
}

// ---- C_HWM_FAN_ITEM --------------------------------------------------------------

C_HWM_FAN_ITEM::C_HWM_FAN_ITEM(const ItemDescriptor &d)
    : C_ITEM_BASE(d), highReg_(0), lowReg_(0), source_(0) {
    if (const SensorRow *row = SensorRowOf(d.id)) {
        highReg_ = row->windowReg;
        lowReg_ = static_cast<uint8_t>(row->windowReg + 1);
        source_ = row->source;
    }
    desc_.minimum = kFanMinimumDefault;
    for (const FanMinimumByte &m : kFanMinimumBytes)
        if (m.id == d.id) {
            const uint8_t stored =
                static_cast<uint8_t>(ReadFirmwareVariable(kFanSetupName, &kSetupGuid, m.offset, 1));
            desc_.minimum = stored == 0 ? 0 : (uint32_t(stored) + 1) * kFanMinimumUnit;
            break;
        }
}

void C_HWM_FAN_ITEM::GetItem(ItemStatus *status) {
    if (!AcquireGlobalLock(kLockAttempts)) return;
    const uint8_t high = ReadWindow(highReg_);
    const uint8_t low = ReadWindow(lowReg_);
    status->value = HwmFanRpm(high, low);
    status->status = ITEM_OK;
    ReleaseGlobalLock();
}

// ---- C_HWM_VOLTAGE_ITEM ----------------------------------------------------------

C_HWM_VOLTAGE_ITEM::C_HWM_VOLTAGE_ITEM(const ItemDescriptor &d)
    : C_ITEM_BASE(d), reg_(0), source_(0), offset_(0), r1_(0), r2_(0) {
    if (const SensorRow *row = SensorRowOf(d.id)) {
        reg_ = row->windowReg;
        source_ = row->source;
        offset_ = static_cast<uint32_t>(row->offset);
        r1_ = static_cast<uint32_t>(row->r1);
        r2_ = static_cast<uint32_t>(row->r2);
    }
}

void C_HWM_VOLTAGE_ITEM::GetItem(ItemStatus *status) {
    if (!AcquireGlobalLock(kLockAttempts)) return;
    uint8_t reading = ReadWindow(reg_);
    if (desc_.id == kCoreVoltageId && reading == 0) reading = 1;
    status->value = HwmVoltageMillivolts(reg_, reading, offset_, r1_, r2_);
    status->status = ITEM_OK;
    ReleaseGlobalLock();
}
