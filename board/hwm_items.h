// Hardware-monitor readings: temperatures in tenths of a degree Celsius, fan speeds in
// revolutions per minute, rail voltages in millivolts. Each reading is taken under the
// ACPI Global Lock; SetItem is the base's (ITEM_UNSUPPORTED).
#ifndef BOARD_HWM_ITEMS_H
#define BOARD_HWM_ITEMS_H

#include <stdint.h>

#include "items/item_model.h"

// Conversions of window bytes, shared with the items.
int32_t HwmTemperatureTenths(uint8_t reading);
uint32_t HwmFanRpm(uint8_t high, uint8_t low);
// `reading` of window register `reg`, scaled by the divider r1/r2 (both 0: none).
uint32_t HwmVoltageMillivolts(uint8_t reg, uint8_t reading, uint32_t offset, uint32_t r1,
                              uint32_t r2);

// Where a sensor's reading lies in the hardware monitor's readout window, and how it
// is scaled. Fields a class does not use are left out of its rows.
struct SensorParams {
    uint8_t windowReg = 0;      // the reading's byte; a fan's high byte, its low byte follows
    uint32_t minimumByte = 0;   // a fan: the offset of its minimum-speed byte in "OrvaVeerFanSetupData"
    uint32_t offset = 0;        // a rail: the divider's offset term, millivolts
    uint32_t r1 = 0;            // a rail: the divider's upper resistance (r2 0: no divider)
    uint32_t r2 = 0;            // a rail: the divider's lower resistance
    uint8_t lowestReading = 0;  // a rail: a reading below this one is taken as this one
};

class C_HWM_TEMPERATURE_ITEM : public C_ITEM_BASE {
public:
    using Params = SensorParams;
    C_HWM_TEMPERATURE_ITEM(const ItemDescriptor &d, const SensorParams &sensor)
        : C_ITEM_BASE(d), sensor_(sensor) {}
    void GetItem(ItemStatus *status) override;

private:
    const SensorParams &sensor_;
};

class C_HWM_FAN_ITEM : public C_ITEM_BASE {
public:
    using Params = SensorParams;
    // Also takes the fan's minimum speed from the firmware's fan settings.
    C_HWM_FAN_ITEM(const ItemDescriptor &d, const SensorParams &sensor);
    void GetItem(ItemStatus *status) override;

private:
    const SensorParams &sensor_;
};

class C_HWM_VOLTAGE_ITEM : public C_ITEM_BASE {
public:
    using Params = SensorParams;
    C_HWM_VOLTAGE_ITEM(const ItemDescriptor &d, const SensorParams &sensor)
        : C_ITEM_BASE(d), sensor_(sensor) {}
    void GetItem(ItemStatus *status) override;

private:
    const SensorParams &sensor_;
};

#endif
