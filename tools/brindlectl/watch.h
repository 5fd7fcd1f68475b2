// Sensor readings in their units, and the `watch` command: the hardware-monitor
// group read again every second of virtual time, one line per round.
#ifndef BRINDLECTL_WATCH_H
#define BRINDLECTL_WATCH_H

#include <cstdint>
#include <string>

#include "board_session.h"

namespace brindlectl {

// "42.5 °C" (tenths of a degree), "1500 rpm", "12.000 V" (millivolts); empty for an
// id that is not a sensor.
std::string sensor_text(uint32_t id, uint32_t value);
// The same without the unit, for CSV: "42.5", "1500", "12.000".
std::string sensor_number(uint32_t id, uint32_t value);

struct WatchOptions {
    unsigned count = 0;  // rounds; 0: until interrupted (paced one round a second)
    bool csv = false;
};

// Runs the rounds on the loaded module's registry; returns an exit code.
int run_watch(tools::BoardSession &board, const WatchOptions &options);

}  // namespace brindlectl

#endif
