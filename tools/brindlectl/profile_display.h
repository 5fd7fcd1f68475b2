// How a person reads and types three items whose descriptors alone do not say it:
// "Lumen Overclocking" (a choice list with unlabelled positions, which a number
// still reaches), "Set Power Save C-state" (an on/off switch without a range) and
// "BCLK Frequency" (a range in kHz, shown in MHz).
#ifndef BRINDLECTL_PROFILE_DISPLAY_H
#define BRINDLECTL_PROFILE_DISPLAY_H

#include <cstdint>
#include <string>

#include "item_view.h"

namespace brindlectl {

// Each returns false when the item is not one of these, or the case is the generic one.
bool profile_value_text(const ItemView &item, uint32_t value, std::string &text);
bool profile_range_text(const ItemView &item, std::string &text);
// On true, `ok` says whether `text` gave a value (in `value`) or an error (in `error`).
bool profile_parse_value(const ItemView &item, const std::string &text, uint32_t &value,
                         std::string &error, bool &ok);

}  // namespace brindlectl

#endif
