// The entries of the family table, each defined in the file of its family.
#ifndef BRINDLECTL_FAMILY_ENTRIES_H
#define BRINDLECTL_FAMILY_ENTRIES_H

#include "family.h"

namespace brindlectl {

extern const Family kSensorFamily;           // family_sensor.cpp
extern const Family kHostTemperatureFamily;  // family_host_temperature.cpp
extern const Family kVoltageListFamily;      // family_voltage_list.cpp
extern const Family kFanSwitchFamily;        // family_fan_switch.cpp
extern const Family kMultiSourceFamily;      // family_multi_source.cpp
extern const Family kDataListFamily;         // family_data_list.cpp
extern const Family kRatioFamily;            // family_ratio.cpp
extern const Family kBoardVoltageFamily;     // family_board_voltage.cpp
extern const Family kBaseClockFamily;        // family_profile.cpp
extern const Family kPowerSaveFamily;        // family_profile.cpp
extern const Family kChoiceFamily;           // family_choice.cpp
extern const Family kSwitchFamily;           // family_switch.cpp
extern const Family kRangeFamily;            // family_number.cpp
extern const Family kRawFamily;              // family_number.cpp

}  // namespace brindlectl

#endif
