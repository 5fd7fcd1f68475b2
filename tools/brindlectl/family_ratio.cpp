// Core and cache ratios: the ratio itself (the descriptor's actual value) and the
// frequency it gives at the board's base clock. Set as the ratio ("50") or as that
// frequency ("5000MHz", a whole multiple of the base clock).
#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace ratio_family {
namespace {

// Ratios are recognised by their exact ids, so another ratio item is shown as a plain range until
// its id is added here.
const uint32_t kRatioIds[] = {
    0x030600F9,  // "Default Performance Core Ratio"
    0x03060013,  // "Performance Core Ratio"
    0x03060015,  // "Efficient Core Ratio"
    0x030600FD,  // "CPU Cache Ratio"
};
constexpr uint32_t kKhzPerMhz = 1000;

// Kilohertz as megahertz, with decimals only when needed.
std::string mhz_text(uint64_t khz) {
    // A whole number of megahertz is printed without decimals: 5000000 gives "5000 MHz".
    if (khz % kKhzPerMhz == 0) return format("%llu MHz", static_cast<unsigned long long>(khz / kKhzPerMhz));
    return thousandths_text(static_cast<int64_t>(khz)) + " MHz";
}

// With a count of 0 both ends are the minimum, so the text is never empty, unlike the range text
// of the plain number family.
std::string range_of(const ItemView &item) {
    const HostDescriptor &d = item.d;
    return format("%lld .. %lld", static_cast<long long>(actual_of(d, 0)),
                  static_cast<long long>(actual_of(d, d.count ? d.count - 1 : 0)));
}

bool matches(const ItemView &item) {
    // The text and the parser both rely on the descriptor's grid, so a listed id without a range
    // is left to the later families.
    if (item.shape != Shape::Range) return false;
    for (uint32_t id : kRatioIds)
        if (item.d.id == id) return true;
    return false;
}

std::string text(const Catalogue &catalogue, const ItemView &item, const Reading &r) {
    // The reading is a grid position, and the ratio is its actual value. A ratio of 50 at a base
    // clock of 100000 kHz reads "50 (5000 MHz at 100 MHz)".
    const int64_t ratio = actual_of(item.d, r.s.value);
    std::string t = format("%lld (%s at %s)", static_cast<long long>(ratio),
                           mhz_text(static_cast<uint64_t>(ratio) * catalogue.base_clock_khz).c_str(),
                           mhz_text(catalogue.base_clock_khz).c_str());
    if (r.s.value >= item.d.count) t += " (out of range)";
    return t;
}

std::string brief(const Catalogue &catalogue, const ItemView &item, const Reading &r) {
    const int64_t ratio = actual_of(item.d, r.s.value);
    return format("%lld (%s)", static_cast<long long>(ratio),
                  mhz_text(static_cast<uint64_t>(ratio) * catalogue.base_clock_khz).c_str());
}

Json json(const Catalogue &catalogue, const ItemView &item, const Reading &r) {
    const HostDescriptor &d = item.d;
    const int64_t ratio = actual_of(d, r.s.value);
    // "value" is the ratio itself; the frequency and the base clock it was worked out from stand
    // beside it, both in megahertz.
    return {{"value", ratio},
            {"unit", "ratio"},
            {"raw", r.s.value},
            {"position", r.s.value},
            {"scale", 0},
            {"mhz", static_cast<double>(ratio * catalogue.base_clock_khz) / kKhzPerMhz},
            {"base_clock_mhz", static_cast<double>(catalogue.base_clock_khz) / kKhzPerMhz},
            {"range", {{"minimum", actual_of(d, 0)}, {"maximum", actual_of(d, d.count ? d.count - 1 : 0)}, {"step", d.step}}}};
}

std::string detail(const Catalogue &, const ItemView &item) { return "range " + range_of(item); }

bool parse(const Catalogue &catalogue, const ItemView &item, const Reading &current,
           const std::string &text, Change &out, std::string &error) {
    // Built before parsing because two of the refusals below quote it.
    const std::string forms = "a ratio " + range_of(item) + " (50) or its frequency at " +
                              mhz_text(catalogue.base_clock_khz) + " (5000MHz)";
    int64_t ratio = 0, khz = 0;
    std::string number;
    // The suffix decides how the number is read: with "MHz" it is a frequency, without it the
    // ratio itself.
    if (strip_suffix(text, "mhz", number)) {
        // Zero must be refused here, since it would pass the multiple test below as a ratio of 0.
        if (!parse_decimal(number, kKhzPerMhz, khz) || khz <= 0)
            return error = bad_value(item, text, "not a frequency; " + forms), false;
        // The test for a base clock of 0 comes first because the remainder and the division below
        // would otherwise divide by 0.
        if (catalogue.base_clock_khz == 0 || khz % catalogue.base_clock_khz != 0)
            return error = bad_value(item, text, "not a whole multiple of the base clock " +
                                                     mhz_text(catalogue.base_clock_khz)),
                   false;
        // At a base clock of 100000 kHz, "5000MHz" is 5000000 kHz and gives a ratio of 50;
        // "5050MHz" was refused above.
        ratio = khz / catalogue.base_clock_khz;
    } else if (!parse_integer(text, ratio)) {
        return error = bad_value(item, text, "not a number; " + forms), false;
    }
    uint32_t position = 0;
    std::string why;
    // Both forms meet here as a ratio. With minimum 8 and step 1, 50 becomes position 42.
    if (!position_of(item, ratio, position, why, "ratio " + range_of(item)))
        return error = bad_value(item, text, why), false;
    return single_call(catalogue, item, current, position, out);
}

std::string setting(const Catalogue &, const ItemView &item, const Reading &r) {
    // The ratio is written without its frequency, so the setting does not depend on the base clock
    // at the time it is read back.
    return format("%lld", static_cast<long long>(actual_of(item.d, r.s.value)));
}

}  // namespace
}  // namespace ratio_family

// This entry has to stand before the plain range family, which accepts the same shape and would
// drop the frequency.
const Family kRatioFamily = {
    .name = "ratio",
    .exported = true,
    .matches = ratio_family::matches,
    .complete = no_more_reads,
    .text = ratio_family::text,
    .brief = ratio_family::brief,
    .json = ratio_family::json,
    .detail = ratio_family::detail,
    .parse = ratio_family::parse,
    .setting = ratio_family::setting,
    .words = no_words,
};

}  // namespace brindlectl
