// Board items as a person reads and sets them: the board voltage rails of the CPU
// tuning group in volts and millivolts (the descriptor's `minimum` carries a power of
// ten in its top byte), the fan low-speed switches as a switch and a PWM/DC mode, and
// the fan multi-source switch as each header's temperature sources by name.
#ifndef BRINDLECTL_BOARD_VIEW_H
#define BRINDLECTL_BOARD_VIEW_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "item_view.h"
#include "vboard/core/registry.h"

namespace brindlectl {


// ---- Voltages: actual value x 10^scale = millivolts --------------------------------

// A voltage setting of the CPU tuning group with a numeric range.
bool is_board_voltage(const ItemView &item);
// Microvolts at `position` (exact for every scale from -3 up).
int64_t microvolts_at(const ItemView &item, uint32_t position);
// "1.200 V" for a level, "+25 mV" / "-635 mV" for an offset (a range below zero).
std::string voltage_text(const ItemView &item, uint32_t position);
// "1.000 V .. 1.800 V step 5 mV".
std::string voltage_range_text(const ItemView &item);
// "1350mV", "1350 mV", "1.35V", "-50 mV", "+25mV" -> the position. Returns false when
// `text` has no volt unit (the generic forms apply); otherwise `ok` tells.
bool parse_voltage(const ItemView &item, const std::string &text, uint32_t &position,
                   std::string &error, bool &ok);

// ---- Fan switches exchanged through data/length -------------------------------------

bool is_fan_low_speed_switch(const ItemView &item);
bool is_fan_multi_source(const ItemView &item);
inline bool is_board_list(const ItemView &item) {
    return is_fan_low_speed_switch(item) || is_fan_multi_source(item);
}

// Completes a reading of a board list item: the low-speed switches answer in `value`
// (the sensed mode, PWM 1 / DC 0), and the multi-source switch is read once per fan
// (its get takes the fan number in `value`). Fills `r.text` (and `r.fans`).
void complete_board_reading(const vboard::Registry &registry, const ItemView &item, Reading &r);

// "switch=on,mode=pwm" -> bytes {switch, mode}; "2=CPU,MotherBoard" (fan number or
// header name, then up to three temperature sources by label or id) -> words {fan,
// source ids..., 0xFFFFFFFF}. `items` names the sources; `current` fills a mode left out.
bool board_list_from_text(const std::vector<ItemView> &items, const ItemView &item,
                          const Reading &current, const std::string &text,
                          std::vector<uint8_t> &data, std::string &error);
// The forms `board_list_from_text` takes, for the list's detail line and errors.
std::string board_list_form(const ItemView &item);

// Lines for --help.
extern const char kBoardUsage[];

}  // namespace brindlectl

#endif
