// The one table of item families, in matching order: the first entry whose `matches`
// takes an item is its family; the last takes every item.
#include "family.h"

#include "family_entries.h"

namespace brindlectl {

namespace {

const std::vector<const Family *> kFamilies = {
    &kSensorFamily,           // hardware-monitor readings: °C, rpm, V
    &kHostTemperatureFamily,  // "GPU Temperature": a value the host supplies
    &kVoltageListFamily,      // the processor's internal voltages: offset, target, mode
    &kFanSwitchFamily,        // fan low-speed switches: switch and PWM/DC mode
    &kMultiSourceFamily,      // the fan multi-source switch: each header's sources
    &kDataListFamily,         // any other list: bytes
    &kRatioFamily,            // core and cache ratios, with their frequency
    &kBoardVoltageFamily,     // board voltage rails in V and mV
    &kBaseClockFamily,        // "BCLK Frequency" in MHz
    &kPowerSaveFamily,        // "Set Power Save C-state": off, on
    &kChoiceFamily,           // a label from the options list
    &kSwitchFamily,           // two-state switches: off, on
    &kRangeFamily,            // a whole number on a grid
    &kRawFamily,              // a bare number
};

}  // namespace

const std::vector<const Family *> &families() { return kFamilies; }

const Family &family_for(const ItemView &item) {
    for (const Family *f : kFamilies)
        if (f->matches(item)) return *f;
    return kRawFamily;
}

}  // namespace brindlectl
