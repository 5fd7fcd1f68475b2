/*
 * Supplies the pieces that item families share, either as ready-made entries for their function
 * tables or as helpers for their parsers. A parser turns the typed number into a grid position
 * with position_of, hands it to single_call to build the change, and words its refusals with
 * bad_value. Nothing is kept between calls.
 */
#include "family_parts.h"

#include "text.h"

namespace brindlectl {

void no_more_reads(const tools::ItemRegistry &, const ItemView &, Reading &) {}

// Goes through the item's own family, which must therefore be set before this is called.
std::string brief_is_text(const Catalogue &catalogue, const ItemView &item, const Reading &r) {
    return item.family->text(catalogue, item, r);
}

std::string setting_is_text(const Catalogue &catalogue, const ItemView &item, const Reading &r) {
    return item.family->text(catalogue, item, r);
}

std::string no_setting(const Catalogue &, const ItemView &, const Reading &) { return std::string(); }

std::vector<std::string> no_words(const Catalogue &, const ItemView &) { return {}; }

bool refuse_every_value(const Catalogue &, const ItemView &item, const Reading &,
                        const std::string &text, Change &, std::string &error) {
    error = bad_value(item, text, "it takes no value");
    return false;
}

bool single_call(const Catalogue &catalogue, const ItemView &item, const Reading &current,
                 uint32_t value, Change &out) {
    Request call;
    call.value = value;
    // The wanted text comes from the same function that shows a reading, so the two can be
    // compared directly.
    out.wanted = item.family->text(catalogue, item, with_value(current, value));
    call.shown = out.wanted;
    out.calls = {call};
    return true;
}

std::string bad_value(const ItemView &item, const std::string &text, const std::string &why) {
    return "bad value \"" + text + "\" for \"" + item.name() + "\": " + why;
}

bool position_of(const ItemView &item, int64_t actual, uint32_t &position, std::string &why,
                 const std::string &range) {
    const HostDescriptor &d = item.d;
    // With a count of 0 the upper end is taken at position 0, which avoids the wrap of count - 1;
    // the next test then refuses the item.
    const int64_t low = minimum_value(d), high = actual_of(d, d.count ? d.count - 1 : 0);
    if (d.count == 0 || d.step == 0 || actual < low || actual > high) {
        why = "out of range (" + range + ")";
        return false;
    }
    // The step is known not to be 0 here. With minimum -100 and step 5, -85 gives position 3,
    // while -83 leaves a remainder of 2 and is refused.
    if ((actual - low) % d.step != 0) {
        why = "not on its grid (" + range + ")";
        return false;
    }
    position = static_cast<uint32_t>((actual - low) / d.step);
    return true;
}

}  // namespace brindlectl
