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

class C_HWM_TEMPERATURE_ITEM : public C_ITEM_BASE {
public:
    explicit C_HWM_TEMPERATURE_ITEM(const ItemDescriptor &d);
    void GetItem(ItemStatus *status) override;

private:
    uint8_t reg_;
    uint8_t source_;
};

class C_HWM_FAN_ITEM : public C_ITEM_BASE {
public:
    // Also takes the fan's minimum speed from the firmware's fan settings.
    explicit C_HWM_FAN_ITEM(const ItemDescriptor &d);
    void GetItem(ItemStatus *status) override;

private:
    uint8_t highReg_;
    uint8_t lowReg_;
    uint8_t source_;
};

class C_HWM_VOLTAGE_ITEM : public C_ITEM_BASE {
public:
    explicit C_HWM_VOLTAGE_ITEM(const ItemDescriptor &d);
    void GetItem(ItemStatus *status) override;

private:
    uint8_t reg_;
    uint8_t source_;
    uint32_t offset_;
    uint32_t r1_;
    uint32_t r2_;
};

#endif
