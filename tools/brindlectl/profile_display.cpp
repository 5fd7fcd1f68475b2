/*
 * Gives three items, picked by fixed id, their own value text, range text and input parsing. A
 * false return passes the case on to the generic code, so each function claims only what it can
 * fully answer. For the base clock a position n stands for the minimum plus n steps in kHz: the
 * text functions go from position to MHz, and the parser goes back from MHz to a position.
 */
#include "profile_display.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace brindlectl {

namespace {

constexpr uint32_t kOverclockingModeId = 0x09080000;  // "Lumen Overclocking"
constexpr uint32_t kPowerSaveId = 0x0B060055;         // "Set Power Save C-state"
constexpr uint32_t kBaseClockId = 0x03010011;         // "BCLK Frequency", in kHz

constexpr uint32_t kKhzPerMhz = 1000;

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for a negative char, which a byte
    // above 127 can be.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string name_of(const ItemView &item) { return item.label ? *item.label : id_text(item.d.id); }

// Decimal or 0x hex, 32 bits, no sign.
bool plain_number(const std::string &text, uint32_t &out) {
    // A leading digit is required because strtoull would skip blanks and accept a sign, turning
    // "-1" into a huge number.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 takes the base from the prefix: "16" and "0x10" both give 16.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // errno catches what overflows 64 bits, the last test what overflows 32, and *end refuses
    // trailing characters such as in "12x".
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

std::string mhz_text(uint64_t khz) {
    char buf[48];
    // Two decimals, cut and not rounded: 100259 kHz gives 100 and 259 / 10 = 25, so "100.25 MHz".
    std::snprintf(buf, sizeof buf, "%llu.%02llu MHz", static_cast<unsigned long long>(khz / kKhzPerMhz),
                  static_cast<unsigned long long>(khz % kKhzPerMhz / 10));
    return buf;
}

uint64_t khz_at(const ItemView &item, uint32_t position) {
    return static_cast<uint64_t>(actual_of(item.d, position));
}

// "100 MHz", "100.5MHz", "100.25 mhz" -> kHz; false if it is not that shape.
bool parse_mhz(std::string text, uint64_t &khz) {
    const std::string l = lower(text);
    if (l.size() < 3 || l.compare(l.size() - 3, 3, "mhz") != 0) return false;
    // The suffix is cut from the original text, which has the same length as its lower-case copy.
    text.resize(text.size() - 3);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    // At most six digits before the dot and three after, so the result stays a whole number of
    // kHz. "100." passes as 100 MHz; ".5" does not.
    if (whole.empty() || whole.size() > 6 || frac.size() > 3) return false;
    for (char c : whole + frac)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    khz = std::strtoull(whole.c_str(), nullptr, 10) * kKhzPerMhz;
    uint64_t scale = 100;
    // Each decimal is worth a tenth of the one before: "100.25" gives 100000 + 2 * 100 + 5 * 10 =
    // 100250 kHz.
    for (char c : frac) khz += static_cast<uint64_t>(c - '0') * scale, scale /= 10;
    return true;
}

}  // namespace

bool profile_value_text(const ItemView &item, uint32_t value, std::string &text) {
    if (item.d.id == kPowerSaveId) {
        // Any value but 0 counts as on; one other than 1 keeps its number, so 2 reads "2 (on)".
        text = value == 0 ? "off" : value == 1 ? "on" : std::to_string(value) + " (on)";
        return true;
    }
    if (item.d.id == kBaseClockId && item.shape == Shape::Range) {
        text = mhz_text(khz_at(item, value));
        if (value >= item.d.count) text += " (out of range)";
        return true;
    }
    return false;
}

bool profile_range_text(const ItemView &item, std::string &text) {
    if (item.d.id == kPowerSaveId) {
        text = "off, on";
        return true;
    }
    // An empty range is left to the generic code, since count - 1 would wrap around at 0.
    if (item.d.id == kBaseClockId && item.shape == Shape::Range && item.d.count != 0) {
        char step[32];
        std::snprintf(step, sizeof step, "%u.%02u", item.d.step / kKhzPerMhz,
                      item.d.step % kKhzPerMhz / 10);
        text = mhz_text(khz_at(item, 0)) + " .. " + mhz_text(khz_at(item, item.d.count - 1)) +
               " step " + step + " MHz";
        return true;
    }
    return false;
}

bool profile_parse_value(const ItemView &item, const std::string &text, uint32_t &value,
                         std::string &error, bool &ok) {
    if (item.d.id == kPowerSaveId) {
        const std::string l = lower(text);
        ok = true;
        if (l == "on") value = 1;
        else if (l == "off") value = 0;
        else if (!plain_number(text, value)) {  // a number goes to the item as it is
            ok = false;
            error = "bad value \"" + text + "\" for \"" + name_of(item) + "\": on or off";
        }
        return true;
    }
    // Option labels are the generic parser's; a position, labelled or not, goes to
    // the item unchanged.
    if (item.d.id == kOverclockingModeId && item.shape == Shape::Choice) {
        uint32_t n = 0;
        // Text that is not a number may be an option label, so it goes on to the generic parser
        // instead of being an error.
        if (!plain_number(text, n)) return false;
        ok = n < item.d.count;
        if (ok)
            value = n;
        else
            error = "bad value \"" + text + "\" for \"" + name_of(item) + "\": positions 0 .. " +
                    std::to_string(item.d.count - 1);
        return true;
    }
    if (item.d.id == kBaseClockId && item.shape == Shape::Range) {
        uint64_t khz = 0;
        if (!parse_mhz(text, khz)) return false;
        const uint64_t low = static_cast<uint64_t>(minimum_value(item.d));
        // The order of the tests matters: a zero step would divide by zero, and a value below the
        // minimum would wrap in the unsigned subtraction. With a minimum of 80000 and a step of
        // 250, 100250 kHz leaves no remainder and gives position 81; 100100 kHz falls between two
        // steps and is refused.
        ok = item.d.step != 0 && khz >= low && (khz - low) % item.d.step == 0 &&
             (khz - low) / item.d.step < item.d.count;
        if (ok) {
            value = static_cast<uint32_t>((khz - low) / item.d.step);
        } else {
            std::string range;
            profile_range_text(item, range);
            error = "bad value \"" + text + "\" for \"" + name_of(item) + "\": not in " + range;
        }
        return true;
    }
    return false;
}

}  // namespace brindlectl
