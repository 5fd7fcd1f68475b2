// Two items whose descriptors alone do not say how a person reads them: "BCLK
// Frequency" (a range in kHz, shown and set in MHz) and "Set Power Save C-state" (an
// on/off switch without a range; any value but 0 is on).
#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace profile_family {
namespace {

constexpr uint32_t kBaseClockId = 0x03010011;  // "BCLK Frequency", in kHz
constexpr uint32_t kPowerSaveId = 0x0B060055;  // "Set Power Save C-state"
constexpr int64_t kKhzPerMhz = 1000;

// ---- BCLK Frequency -------------------------------------------------------------------

std::string mhz(int64_t khz) { return thousandths_text(khz, 2) + " MHz"; }

// The descriptor counts in kilohertz, so its actual value needs no conversion here.
int64_t khz_at(const ItemView &item, uint32_t position) { return actual_of(item.d, position); }

std::string clock_range(const ItemView &item) {
    const HostDescriptor &d = item.d;
    // Without positions there is no last one to show, and count - 1 would wrap around.
    if (d.count == 0) return std::string();
    return mhz(khz_at(item, 0)) + " .. " + mhz(khz_at(item, d.count - 1)) + ", step " + mhz(d.step);
}

// The item also has the shape of an ordinary range, so this family must stand before the range
// family in the table or the clock would be shown in plain kilohertz.
bool clock_matches(const ItemView &item) { return item.d.id == kBaseClockId && item.shape == Shape::Range; }

std::string clock_text(const Catalogue &, const ItemView &item, const Reading &r) {
    std::string t = mhz(khz_at(item, r.s.value));
    // A position past the end is still converted to a frequency, with the mark telling the reader
    // that the descriptor does not cover it.
    if (r.s.value >= item.d.count) t += " (out of range)";
    return t;
}

Json clock_json(const Catalogue &, const ItemView &item, const Reading &r) {
    const HostDescriptor &d = item.d;
    // The conversion to double comes before the division so that the fraction survives: 100250 kHz
    // gives 100.25.
    auto in_mhz = [](int64_t khz) { return static_cast<double>(khz) / kKhzPerMhz; };
    // The frequencies are in megahertz, "khz" keeps the exact whole number, and "raw" and
    // "position" are the grid position.
    return {{"value", in_mhz(khz_at(item, r.s.value))},
            {"unit", "MHz"},
            {"raw", r.s.value},
            {"position", r.s.value},
            {"khz", khz_at(item, r.s.value)},
            {"scale", 0},
            {"range", {{"minimum", in_mhz(khz_at(item, 0))},
                       {"maximum", in_mhz(khz_at(item, d.count ? d.count - 1 : 0))},
                       {"step", in_mhz(d.step)},
                       {"unit", "MHz"}}}};
}

std::string clock_detail(const Catalogue &, const ItemView &item) {
    const std::string r = clock_range(item);
    return r.empty() ? r : "range " + r;
}

bool clock_parse(const Catalogue &catalogue, const ItemView &item, const Reading &current,
                 const std::string &text, Change &out, std::string &error) {
    std::string number;
    int64_t khz = 0;
    // A bare number is refused, as it could be meant as kilohertz or megahertz. The message shows
    // the current frequency in the accepted form.
    if (!strip_suffix(text, "mhz", number))
        return error = bad_value(item, text, "a frequency needs its unit: " +
                                                 thousandths_text(khz_at(item, current.s.value), 2) + "MHz"),
               false;
    // The factor turns megahertz into kilohertz, the unit of the descriptor: "100.25" becomes
    // 100250.
    if (!parse_decimal(number, kKhzPerMhz, khz))
        return error = bad_value(item, text, "not a frequency (" + clock_range(item) + ")"), false;
    uint32_t position = 0;
    std::string why;
    // Both sides are in kilohertz here. With minimum 80000 and step 10, 100250 gives position
    // 2025.
    if (!position_of(item, khz, position, why, clock_range(item))) return error = bad_value(item, text, why), false;
    return single_call(catalogue, item, current, position, out);
}

std::string clock_setting(const Catalogue &, const ItemView &item, const Reading &r) {
    // The unit is part of the setting because clock_parse refuses a number without it.
    return thousandths_text(khz_at(item, r.s.value), 2) + "MHz";
}

// ---- Set Power Save C-state -------------------------------------------------------

bool power_matches(const ItemView &item) { return item.d.id == kPowerSaveId && item.shape == Shape::Raw; }

// Only 0 and 1 may index the two labels. A larger value still counts as on and keeps its number,
// so 5 is shown as "5 (on)".
std::string power_text(const Catalogue &, const ItemView &, const Reading &r) {
    return r.s.value < 2 ? kOnOff[r.s.value] : format("%u (on)", r.s.value);
}

Json power_json(const Catalogue &, const ItemView &, const Reading &r) {
    // The comparison reduces the value to 0 or 1 before it picks a label; "raw" keeps the number
    // as read.
    return {{"value", kOnOff[r.s.value != 0]}, {"unit", nullptr}, {"raw", r.s.value}, {"choices", {kOnOff[0], kOnOff[1]}}};
}

std::string power_detail(const Catalogue &, const ItemView &) { return "choices off, on"; }

}  // namespace
}  // namespace profile_family

// Completion offers no words for a frequency, which has to be typed with its unit.
const Family kBaseClockFamily = {
    .name = "base clock",
    .exported = true,
    .matches = profile_family::clock_matches,
    .complete = no_more_reads,
    .text = profile_family::clock_text,
    .brief = brief_is_text,
    .json = profile_family::clock_json,
    .detail = profile_family::clock_detail,
    .parse = profile_family::clock_parse,
    .setting = profile_family::clock_setting,
    .words = no_words,
};

// This item has the raw shape, so the entry must come before the bare-number family, which would
// take it too.
const Family kPowerSaveFamily = {
    .name = "on/off",
    .exported = true,
    .matches = profile_family::power_matches,
    .complete = no_more_reads,
    .text = profile_family::power_text,
    .brief = brief_is_text,
    .json = profile_family::power_json,
    .detail = profile_family::power_detail,
    .parse = parse_on_off,
    .setting = on_off_setting,
    .words = on_off_words,
};

}  // namespace brindlectl
