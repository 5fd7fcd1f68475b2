// The pieces several families' entries share: a family whose value is one word, whose
// reading needs nothing more, whose brief is its text, and so on. Each is a plain
// function an entry of the table points to.
#ifndef BRINDLECTL_FAMILY_COMMON_H
#define BRINDLECTL_FAMILY_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

#include "family.h"

namespace brindlectl {

void no_more_reads(const tools::ItemRegistry &registry, const ItemView &item, Reading &r);
std::string brief_is_text(const Catalogue &catalogue, const ItemView &item, const Reading &r);
std::string setting_is_text(const Catalogue &catalogue, const ItemView &item, const Reading &r);
std::string no_setting(const Catalogue &catalogue, const ItemView &item, const Reading &r);
std::vector<std::string> no_words(const Catalogue &catalogue, const ItemView &item);
bool refuse_every_value(const Catalogue &catalogue, const ItemView &item, const Reading &current,
                        const std::string &text, Change &out, std::string &error);

// One call with `value`; the item should then read as if it answered `value`.
bool single_call(const Catalogue &catalogue, const ItemView &item, const Reading &current,
                 uint32_t value, Change &out);

// Two-state items: "off" is 0, "on" is 1 (also typed as 0 and 1); another value word
// is set as #N.
extern const char *const kOnOff[2];
bool parse_on_off(const Catalogue &catalogue, const ItemView &item, const Reading &current,
                  const std::string &text, Change &out, std::string &error);
std::string on_off_setting(const Catalogue &catalogue, const ItemView &item, const Reading &r);
std::vector<std::string> on_off_words(const Catalogue &catalogue, const ItemView &item);

// "bad value "X" for "Label": why" (the start of every parse error).
std::string bad_value(const ItemView &item, const std::string &text, const std::string &why);

// The position of an actual value of a range item; false with `why` when it is off the
// grid or out of range (`range` is the item's range as the family shows it).
bool position_of(const ItemView &item, int64_t actual, uint32_t &position, std::string &why,
                 const std::string &range);

}  // namespace brindlectl

#endif
