// CPU tuning items as a person reads and sets them: a voltage item's sub-item list
// by name in millivolts, and a ratio with the frequency it gives at the board's
// base clock.
#ifndef BRINDLECTL_CPU_VIEW_H
#define BRINDLECTL_CPU_VIEW_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "item_view.h"

namespace brindlectl {

// The processor's base clock the ratios are shown at (the board's, set once the session
// is open; 100 MHz until then).
void set_base_clock_khz(uint32_t khz);

// The decoded value of a CPU voltage list or ratio item; nothing for other items.
std::optional<std::string> cpu_value_text(const ItemView &item, const Reading &r);

// True when `item` takes its sub-items by name.
bool is_voltage_list(const ItemView &item);

// Turns "offset=-50,target=1200,mode=override" into the (sub-item, position) pairs
// and terminator the item's set callback takes, using the ranges in `current` (a
// reading of the item). False with `error` set on a bad name or value.
bool voltage_list_from_text(const Reading &current, const std::string &text,
                            std::vector<uint8_t> &data, std::string &error);

// Lines for --help.
extern const char kCpuUsage[];

}  // namespace brindlectl

#endif
