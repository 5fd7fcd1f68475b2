// The board's voltage rails of the CPU tuning group (second id byte 0x02 with a range):
// the descriptor's `minimum` carries a power of ten in its top byte, actual x 10^scale
// being millivolts. Levels show in volts, offset rails (a range below zero) in signed
// millivolts; a value is set with its unit ("1350mV", "1.35V", "-50mV") on the grid.
#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace board_voltage_family {
namespace {

// Compared with the top byte of the id, so matches takes an item by its id bytes and its shape,
// not by its label.
constexpr uint32_t kCpuTuningGroup = 0x03;
// Every conversion here goes through whole microvolts, so a step such as 6.25 mV stays exact
// (6250) and no floating point enters a comparison.
constexpr int64_t kMicrovoltsPerMillivolt = 1000, kMicrovoltsPerVolt = 1000000;

// Gives 1 for zero or a negative n; unit_of flips the sign of a negative exponent before it calls
// this.
int64_t pow10(int n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// One actual unit is `num` / `den` microvolts (the scale may be finer than 1 uV).
struct Unit {
    // At least one of the two is 1: a coarse scale fills num, a fine one fills den.
    int64_t num = 1, den = 1;
};
Unit unit_of(const HostDescriptor &d) {
    // The scale counts powers of ten from millivolts, so 3 more makes it microvolts. Scale -1
    // gives e = 2, or 100 uV per actual unit; scale -4 gives e = -1, or a tenth of a microvolt,
    // held as den = 10.
    const int e = minimum_scale(d) + 3;
    Unit u;
    if (e >= 0) u.num = pow10(e);
    else u.den = pow10(-e);
    return u;
}

int64_t microvolts_at(const ItemView &item, uint32_t position) {
    const Unit u = unit_of(item.d);
    // Multiplies before dividing to keep the fraction. An actual of 13500 at scale -1 is 13500 *
    // 100 / 1 = 1350000 uV. Where den is above 1, what is finer than a microvolt is cut off toward
    // zero.
    return actual_of(item.d, position) * u.num / u.den;
}

// The low end alone decides: a rail that can go below zero shows every level as a signed offset.
bool is_offset(const ItemView &item) { return minimum_value(item.d) < 0; }

// Microvolts in thousandths of the unit above them, trailing digits only when they carry.
std::string micro_text(int64_t uv, int64_t per_unit, int decimals) {
    // The sign is taken off first because the whole part may be zero: -500 uV in millivolts must
    // read "-0.5", and -500 / 1000 alone would lose the minus.
    const int64_t a = uv < 0 ? -uv : uv;
    std::string t = format("%s%lld", uv < 0 ? "-" : "", static_cast<long long>(a / per_unit));
    const int64_t frac = a % per_unit;
    if (decimals > 0 || frac != 0) {
        // Padded to the full width of the unit, so 1050000 uV gives the digits "050000" and reads
        // 1.05, not 1.5.
        std::string digits = format("%0*lld", per_unit == kMicrovoltsPerVolt ? 6 : 3, static_cast<long long>(frac));
        // Zeros are dropped from the end down to `decimals` digits: with 3, 1350000 uV becomes
        // "1.350" while 1356250 uV keeps "1.35625".
        size_t keep = digits.size();
        while (keep > static_cast<size_t>(decimals) && digits[keep - 1] == '0') --keep;
        t += "." + digits.substr(0, keep);
    }
    return t;
}

std::string millivolts(int64_t uv, bool with_sign) {
    // Zero counts as positive here and reads "+0 mV"; a minus comes from micro_text.
    return (with_sign && uv >= 0 ? "+" : "") + micro_text(uv, kMicrovoltsPerMillivolt, 0) + " mV";
}

std::string shown(const ItemView &item, int64_t uv) {
    return is_offset(item) ? millivolts(uv, true) : micro_text(uv, kMicrovoltsPerVolt, 3) + " V";
}

std::string range_of(const ItemView &item) {
    const HostDescriptor &d = item.d;
    // Without positions there is no last one, and count - 1 would wrap around.
    if (d.count == 0) return std::string();
    const Unit u = unit_of(d);
    // The step is a difference between levels, so it is scaled by the unit alone, without the
    // minimum that microvolts_at works from.
    return shown(item, microvolts_at(item, 0)) + " .. " + shown(item, microvolts_at(item, d.count - 1)) +
           ", step " + millivolts(static_cast<int64_t>(d.step) * u.num / u.den, false);
}

Json millivolt_json(int64_t uv) {
    // A whole number of millivolts stays a JSON integer (1350); only a fraction becomes a double
    // (6.25).
    if (uv % kMicrovoltsPerMillivolt == 0) return uv / kMicrovoltsPerMillivolt;
    return static_cast<double>(uv) / kMicrovoltsPerMillivolt;
}

bool matches(const ItemView &item) {
    return (item.d.id >> 24) == kCpuTuningGroup && id_kind(item.d.id) == kKindVoltage &&
           item.shape == Shape::Range;
}

std::string text(const Catalogue &, const ItemView &item, const Reading &r) {
    // A position past the end is still converted and then marked, so an odd answer from the item
    // stays visible.
    std::string t = shown(item, microvolts_at(item, r.s.value));
    if (r.s.value >= item.d.count) t += " (out of range)";
    return t;
}

Json json(const Catalogue &, const ItemView &item, const Reading &r) {
    const HostDescriptor &d = item.d;
    const Unit u = unit_of(d);
    // The value is in millivolts for every rail, also where the text shows volts. The value word
    // is the grid position, hence the same number under "raw" and "position". With a count of zero
    // both ends of the range fall back to position 0.
    return {{"value", millivolt_json(microvolts_at(item, r.s.value))},
            {"unit", "mV"},
            {"raw", r.s.value},
            {"position", r.s.value},
            {"actual", actual_of(d, r.s.value)},
            {"scale", minimum_scale(d)},
            {"range", {{"minimum", millivolt_json(microvolts_at(item, 0))},
                       {"maximum", millivolt_json(microvolts_at(item, d.count ? d.count - 1 : 0))},
                       {"step", millivolt_json(static_cast<int64_t>(d.step) * u.num / u.den)},
                       {"unit", "mV"}}}};
}

std::string detail(const Catalogue &, const ItemView &item) {
    const std::string r = range_of(item);
    return r.empty() ? r : "range " + r;
}

bool parse(const Catalogue &catalogue, const ItemView &item, const Reading &current,
           const std::string &text, Change &out, std::string &error) {
    // Used only for the examples in the error about a missing unit, so they show the item's
    // present voltage in both forms.
    const int64_t now_uv = microvolts_at(item, current.s.value);
    std::string number;
    int64_t uv = 0;
    bool ok = false;
    // "mv" has to be tried before "v": "1350mV" also ends in a v, and the shorter suffix would
    // leave "1350m", which is no number.
    if (strip_suffix(text, "mv", number))
        ok = parse_decimal(number, kMicrovoltsPerMillivolt, uv);
    else if (strip_suffix(text, "v", number))
        ok = parse_decimal(number, kMicrovoltsPerVolt, uv);
    else
        return error = bad_value(item, text, "a voltage needs its unit: " +
                                                 micro_text(now_uv, kMicrovoltsPerMillivolt, 0) + "mV or " +
                                                 micro_text(now_uv, kMicrovoltsPerVolt, 0) + "V"),
               false;
    if (!ok) return error = bad_value(item, text, "not a voltage (" + range_of(item) + ")"), false;
    // microvolts -> actual units, which must be whole and on the grid
    const Unit u = unit_of(item.d);
    // Multiplying by den first lets the division by num be tested for a remainder. With 100 uV per
    // unit, "1.35V" is 1350000 uV and gives 13500 units, while "1350.05mV" leaves 50 and is
    // refused instead of rounded.
    const int64_t scaled = uv * u.den;
    uint32_t position = 0;
    std::string why;
    if (scaled % u.num != 0) return error = bad_value(item, text, "not on its grid (" + range_of(item) + ")"), false;
    // The value is now a whole number of actual units; position_of still has to check it against
    // the ends and the step, and yields the position to send.
    if (!position_of(item, scaled / u.num, position, why, range_of(item))) return error = bad_value(item, text, why), false;
    return single_call(catalogue, item, current, position, out);
}

std::string setting(const Catalogue &, const ItemView &item, const Reading &r) {
    // Has no space and no plus sign, and the unit is attached, so parse takes it through its "mv"
    // branch.
    return micro_text(microvolts_at(item, r.s.value), kMicrovoltsPerMillivolt, 0) + "mV";
}

}  // namespace
}  // namespace board_voltage_family

const Family kBoardVoltageFamily = {
    .name = "board voltage",
    .exported = true,
    .matches = board_voltage_family::matches,
    .complete = no_more_reads,
    .text = board_voltage_family::text,
    .brief = brief_is_text,
    .json = board_voltage_family::json,
    .detail = board_voltage_family::detail,
    .parse = board_voltage_family::parse,
    .setting = board_voltage_family::setting,
    .words = no_words,
};

}  // namespace brindlectl
