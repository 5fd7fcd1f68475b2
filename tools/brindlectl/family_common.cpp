/*
 * Supplies the stock behaviour that entries of the family table point to, and the helpers their
 * parse functions end in. A parser that accepts a value hands it to single_call, which fills the
 * Change; one that refuses builds its message with bad_value and returns false. The functions that
 * need an item's text reach it through item.family, so that pointer must be set before they run.
 */
#include "family_common.h"

#include "text.h"

namespace brindlectl {

void no_more_reads(const tools::ItemRegistry &, const ItemView &, Reading &) {}

std::string brief_is_text(const Catalogue &catalogue, const ItemView &item, const Reading &r) {
    // Calls the entry's own text function, so this must not itself serve as an entry's `text`: it
    // would call itself without end.
    return item.family->text(catalogue, item, r);
}

std::string setting_is_text(const Catalogue &catalogue, const ItemView &item, const Reading &r) {
    // Fits only a family whose parse accepts its own text.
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
    // Only the value word is replaced, so whatever else the text draws on comes from the current
    // reading.
    out.wanted = item.family->text(catalogue, item, with_value(current, value));
    call.shown = out.wanted;
    // Replaces calls already in `out` instead of adding to them.
    out.calls = {call};
    return true;
}

const char *const kOnOff[2] = {"off", "on"};

bool parse_on_off(const Catalogue &catalogue, const ItemView &item, const Reading &current,
                  const std::string &text, Change &out, std::string &error) {
    const std::string t = lower(trim(text));
    for (uint32_t v = 0; v < 2; ++v)
        if (t == kOnOff[v] || t == format("%u", v)) return single_call(catalogue, item, current, v, out);
    return error = bad_value(item, text, "on or off (1 or 0)"), false;
}

std::string on_off_setting(const Catalogue &, const ItemView &, const Reading &r) {
    // The bound keeps a word above 1 from reading past the two names; it becomes "#N" instead.
    return r.s.value < 2 ? kOnOff[r.s.value] : format("#%u", r.s.value);
}

std::vector<std::string> on_off_words(const Catalogue &, const ItemView &) { return {kOnOff[0], kOnOff[1]}; }

std::string bad_value(const ItemView &item, const std::string &text, const std::string &why) {
    return "bad value \"" + text + "\" for \"" + item.name() + "\": " + why;
}

bool position_of(const ItemView &item, int64_t actual, uint32_t &position, std::string &why,
                 const std::string &range) {
    const HostDescriptor &d = item.d;
    // The last position is count - 1; a count of zero is kept from wrapping here and refused just
    // below.
    const int64_t low = minimum_value(d), high = actual_of(d, d.count ? d.count - 1 : 0);
    // A zero step must be refused before the remainder is taken, or it would divide by zero.
    if (d.count == 0 || d.step == 0 || actual < low || actual > high) {
        why = "out of range (" + range + ")";
        return false;
    }
    // With low 800 and step 5, 1350 is 550 above the low end and gives position 110; 1352 leaves 2
    // and is refused.
    if ((actual - low) % d.step != 0) {
        why = "not on its grid (" + range + ")";
        return false;
    }
    position = static_cast<uint32_t>((actual - low) / d.step);
    return true;
}

}  // namespace brindlectl
