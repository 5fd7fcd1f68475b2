// Numbers without a unit: a range on a grid ("AVX Offset" 0 .. 30, "RGB LED S0 Switch")
// and a bare number (constants, the power-management fields without a range).
#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace number_family {
namespace {

// A short list of values is worth completing.
constexpr uint32_t kFewValues = 16;

// ---- a range: the value is the actual number (minimum + position * step) -----------

std::string range_of(const ItemView &item) {
    const HostDescriptor &d = item.d;
    // A count of 0 gives an empty string, since count - 1 would wrap around as an unsigned number.
    // With minimum -100, step 5 and count 41 the result is "-100 .. 100, step 5"; a step of 1 is
    // left unsaid.
    if (d.count == 0) return std::string();
    std::string t = format("%lld .. %lld", static_cast<long long>(actual_of(d, 0)),
                           static_cast<long long>(actual_of(d, d.count - 1)));
    if (d.step != 1) t += format(", step %u", d.step);
    return t;
}

bool range_matches(const ItemView &item) { return item.shape == Shape::Range; }

std::string range_text(const Catalogue &, const ItemView &item, const Reading &r) {
    // The reading holds a position on the grid, so with minimum -100 and step 5 a position of 3 is
    // shown as -85. A position past the end is still converted, and then marked.
    std::string t = format("%lld", static_cast<long long>(actual_of(item.d, r.s.value)));
    if (r.s.value >= item.d.count) t += " (out of range)";
    return t;
}

Json range_json(const Catalogue &, const ItemView &item, const Reading &r) {
    const HostDescriptor &d = item.d;
    // "value" is the converted number, while "raw" and "position" both keep the grid position as
    // read. With a count of 0 the maximum falls back to position 0 and equals the minimum.
    return {{"value", actual_of(d, r.s.value)},
            {"unit", nullptr},
            {"raw", r.s.value},
            {"position", r.s.value},
            {"scale", minimum_scale(d)},
            {"range", {{"minimum", actual_of(d, 0)},
                       {"maximum", actual_of(d, d.count ? d.count - 1 : 0)},
                       {"step", d.step}}}};
}

std::string range_detail(const Catalogue &, const ItemView &item) {
    const std::string r = range_of(item);
    // An empty range stays empty, so no lone "range" is printed.
    return r.empty() ? r : "range " + r;
}

bool range_parse(const Catalogue &catalogue, const ItemView &item, const Reading &current,
                 const std::string &text, Change &out, std::string &error) {
    int64_t n = 0;
    // The comma expression stores the message in `error` first and then returns false; the other
    // parsers here fail in the same way.
    if (!parse_integer(text, n))
        return error = bad_value(item, text, "not a whole number (" + range_of(item) + ")"), false;
    uint32_t position = 0;
    std::string why;
    // The user types the actual number, but the call takes a position, so position_of converts it
    // and refuses numbers outside the range or between two steps.
    if (!position_of(item, n, position, why, range_of(item))) return error = bad_value(item, text, why), false;
    return single_call(catalogue, item, current, position, out);
}

std::vector<std::string> range_words(const Catalogue &, const ItemView &item) {
    std::vector<std::string> w;
    // The words are actual numbers, as range_parse expects: minimum 0, step 2 and count 4 give 0,
    // 2, 4, 6. A longer range offers none.
    if (item.d.count <= kFewValues)
        for (uint32_t i = 0; i < item.d.count; ++i)
            w.push_back(format("%lld", static_cast<long long>(actual_of(item.d, i))));
    return w;
}

// ---- a bare number: the value word itself -------------------------------------------

bool raw_matches(const ItemView &) { return true; }

std::string raw_text(const Catalogue &, const ItemView &, const Reading &r) {
    const uint32_t v = r.s.value;
    // Up to 9 the decimal and hexadecimal forms look the same, so only larger values get both: 10
    // becomes "10 (0xA)".
    return v > 9 ? format("%u (0x%X)", v, v) : format("%u", v);
}

std::string raw_brief(const Catalogue &, const ItemView &, const Reading &r) { return format("%u", r.s.value); }

Json raw_json(const Catalogue &, const ItemView &item, const Reading &r) {
    Json j = {{"value", r.s.value}, {"unit", nullptr}, {"raw", r.s.value}, {"scale", 0}};
    // A range is given only when the descriptor has a count. It starts at 0 with step 1 because
    // here the value and its position are the same number.
    if (item.d.count != 0) j["range"] = {{"minimum", 0}, {"maximum", item.d.count - 1}, {"step", 1}};
    return j;
}

std::string raw_detail(const Catalogue &, const ItemView &item) {
    return item.d.count ? format("positions 0 .. %u", item.d.count - 1) : std::string();
}

bool raw_parse(const Catalogue &catalogue, const ItemView &item, const Reading &current,
               const std::string &text, Change &out, std::string &error) {
    int64_t n = 0;
    // The number is parsed as signed so that a negative one can be refused here, before the
    // conversion to an unsigned value.
    if (!parse_integer(text, n) || n < 0)
        return error = bad_value(item, text, "not a whole number from 0"), false;
    // A count of 0 means the descriptor names no range, so there is no upper limit to compare
    // with. A count of 4 accepts 0 to 3.
    if (item.d.count != 0 && n >= item.d.count)
        return error = bad_value(item, text, format("out of range (0 .. %u)", item.d.count - 1)), false;
    return single_call(catalogue, item, current, static_cast<uint32_t>(n), out);
}

// Decimal only, without the hexadecimal part that raw_text adds, because this is the form
// raw_parse reads.
std::string raw_setting(const Catalogue &, const ItemView &, const Reading &r) { return format("%u", r.s.value); }

std::vector<std::string> raw_words(const Catalogue &, const ItemView &item) {
    std::vector<std::string> w;
    // With a count of 0 the loop does not run and the list stays empty.
    if (item.d.count <= kFewValues)
        for (uint32_t i = 0; i < item.d.count; ++i) w.push_back(format("%u", i));
    return w;
}

}  // namespace
}  // namespace number_family

// The text of a value within the range is just its number, so it can also serve as the setting
// that range_parse reads back.
const Family kRangeFamily = {
    .name = "range",
    .exported = true,
    .matches = number_family::range_matches,
    .complete = no_more_reads,
    .text = number_family::range_text,
    .brief = brief_is_text,
    .json = number_family::range_json,
    .detail = number_family::range_detail,
    .parse = number_family::range_parse,
    .setting = setting_is_text,
    .words = number_family::range_words,
};

// raw_matches takes every item, so this entry has to stay last in the table of families; an entry
// after it would never be reached.
const Family kRawFamily = {
    .name = "number",
    .exported = true,
    .matches = number_family::raw_matches,
    .complete = no_more_reads,
    .text = number_family::raw_text,
    .brief = number_family::raw_brief,
    .json = number_family::raw_json,
    .detail = number_family::raw_detail,
    .parse = number_family::raw_parse,
    .setting = number_family::raw_setting,
    .words = number_family::raw_words,
};

}  // namespace brindlectl
