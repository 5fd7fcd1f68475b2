// Sensor readings from the hardware monitor's readout window.
#include "board/hwm_items.h"

#include "firmware/global_lock.h"
#include "firmware/variable_items.h"
#include "hw/hw_monitor.h"

namespace {

// Passed to AcquireGlobalLock by the GetItem methods below; if the lock is not obtained they
// return early, leaving value and status as the caller set them.
constexpr uint32_t kLockAttempts = 3000;

constexpr uint32_t kFanStoppedBelow = 0xA5;   // 165 rpm and less reads as stopped
constexpr uint32_t kFanMinimumUnit = 100;      // rpm per step of the stored minimum byte

// The window registers read in 16 mV steps; all others in 8 mV steps.
constexpr uint8_t kSixteenMvRegs[] = {0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10};
constexpr uint32_t kMvPerStepFine = 8;
constexpr uint32_t kMvPerStepCoarse = 16;

uint8_t ReadWindow(uint8_t reg) { return HwmReadWindow8(reg); }

}  // namespace

// The byte is two's complement, so readings below zero survive: 0x2D gives 450, and 0xF6, which is
// -10, gives -100.
int32_t HwmTemperatureTenths(uint8_t reading) { return int32_t(int8_t(reading)) * 10; }

uint32_t HwmFanRpm(uint8_t high, uint8_t low) {
    const uint32_t speed = (uint32_t(high) << 8) | low;
    // The threshold itself passes: bytes 0x00 and 0xA5 give 165, while 0x00 and 0xA4 give 0.
    return speed >= kFanStoppedBelow ? speed : 0;
}

uint32_t HwmVoltageMillivolts(uint8_t reg, uint8_t reading, uint32_t offset, uint32_t r1,
                              uint32_t r2) {
    uint32_t step = kMvPerStepFine;
    for (uint8_t r : kSixteenMvRegs)
        if (r == reg) step = kMvPerStepCoarse;
    const uint32_t v = uint32_t(reading) * step;
    if (r2 == 0) return v;  // no divider (an upper resistance alone divides nothing)
    uint32_t value = (r1 + r2) * v / r2 - offset * r1 / r2;
    // The division truncates, so the remainder decides the rounding. Register 0x00 with r1 100, r2
    // 909, offset 0 and reading 151: v is 1208, 1009 * 1208 = 1218872, the quotient is 1340 and
    // the remainder 812, at least 454, so the result is 1341.
    const uint32_t remainder = ((r1 + r2) * v - offset * r1) % r2;
    if (remainder >= r2 / 2) value += 1;
    return value;
}

// ---- C_HWM_TEMPERATURE_ITEM ------------------------------------------------------

void C_HWM_TEMPERATURE_ITEM::GetItem(ItemStatus *status) {
    if (!AcquireGlobalLock(kLockAttempts)) return;
    // A negative temperature is kept as its 32-bit pattern: -100 is stored as 0xFFFFFF9C.
    status->value = uint32_t(HwmTemperatureTenths(ReadWindow(sensor_.windowReg)));
    status->status = ITEM_OK;
    ReleaseGlobalLock();
}

// ---- C_HWM_FAN_ITEM --------------------------------------------------------------

C_HWM_FAN_ITEM::C_HWM_FAN_ITEM(const ItemDescriptor &d, const SensorParams &sensor)
    : C_ITEM_BASE(d), sensor_(sensor) {
    const uint8_t stored =
        static_cast<uint8_t>(ReadFirmwareVariable(kFanSetupName, &kSetupGuid, sensor_.minimumByte, 1));
    // A nonzero byte counts from one unit up, so 5 gives 600 and 255 gives 25600.
    desc_.minimum = stored == 0 ? 0 : (uint32_t(stored) + 1) * kFanMinimumUnit;
}

void C_HWM_FAN_ITEM::GetItem(ItemStatus *status) {
    if (!AcquireGlobalLock(kLockAttempts)) return;
    // Both halves are read under one hold of the lock, so another user of the lock cannot come in
    // between.
    const uint8_t high = ReadWindow(sensor_.windowReg);
    const uint8_t low = ReadWindow(static_cast<uint8_t>(sensor_.windowReg + 1));
    status->value = HwmFanRpm(high, low);
    status->status = ITEM_OK;
    ReleaseGlobalLock();
}

// ---- C_HWM_VOLTAGE_ITEM ----------------------------------------------------------

void C_HWM_VOLTAGE_ITEM::GetItem(ItemStatus *status) {
    if (!AcquireGlobalLock(kLockAttempts)) return;
    uint8_t reading = ReadWindow(sensor_.windowReg);
    // The floor is applied before scaling, so it is in raw steps, not millivolts.
    if (reading < sensor_.lowestReading) reading = sensor_.lowestReading;
    status->value = HwmVoltageMillivolts(sensor_.windowReg, reading, sensor_.offset, sensor_.r1, sensor_.r2);
    status->status = ITEM_OK;
    ReleaseGlobalLock();
}
