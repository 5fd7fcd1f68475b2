/*
 * Turns the board's voltages, fan low-speed switches and fan source lists into text, and user text
 * into the position or byte buffer a set needs. The predicates claim an item by its id and shape,
 * and the functions for that kind then take its layout for granted, so callers ask a predicate
 * first. Voltages pass through integer microvolts in both directions, so what is printed and what
 * is accepted rest on the same unit conversion. The parsers write nothing to the board; filling in
 * a multi-source reading is the one path that calls the registry, once for each fan.
 */
#include "board_view.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brindlectl {

namespace {

constexpr uint32_t kCpuTuningGroup = 0x03;
constexpr uint32_t kSysLowSpeedId = 0x040D007D;   // "SYS Fan Low Speed Control Switch"
constexpr uint32_t kAux1LowSpeedId = 0x040D006D;  // "AUX1 Fan Low Speed Control Switch"
constexpr uint32_t kMultiSourceId = 0x040D002B;   // "VEER FAN Multi Source Switch"
constexpr uint32_t kGpuTemperatureId = 0x0406002C;

// The low-speed switches' buffer: byte 0 the switch (1 on, 0 off), byte 1 the mode
// wanted when it is off (1 PWM, 0 DC). Their get answers the sensed mode in `value`.
// Counterpart: the fan switch class in board/ (C_FAN_EQ_MODE_ITEM).
constexpr uint8_t kModeDc = 0, kModePwm = 1;

// The multi-source list: 32-bit words, ended by 0xFFFFFFFF; set takes the fan number
// first. The item keeps a list for fans 0 to 15 and programs at most three sources.
constexpr uint32_t kListEnd = 0xFFFFFFFF;
constexpr uint32_t kFanLists = 16;
constexpr uint32_t kMaxSources = 3;
constexpr uint32_t kListBytes = kFanLists * 4;
// The board's fan headers, by the fan number the source items take.
const char *const kHeaders[] = {"CPU Fan", "Chassis Fan 1", "Chassis Fan 2"};
// Follows the table, so a header added there is at once accepted by name and shown even when its
// list is empty.
constexpr uint32_t kHeaderCount = sizeof kHeaders / sizeof kHeaders[0];

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips spaces only; a tab stays and makes the later comparison fail.
std::string trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] == ' ') ++a;
    while (b > a && s[b - 1] == ' ') --b;
    return s.substr(a, b - a);
}

std::string name_of(const ItemView &item) { return item.label ? *item.label : id_text(item.d.id); }

// Gives 1 for zero or a negative n. The result fits 64 bits up to n = 18.
int64_t pow10(int n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Microvolts as text: "1.200 V", "+25 mV"; more decimals only when they carry digits.
std::string level_text(int64_t uv) {
    char buf[48];
    // The sign is kept apart from the digits, because -50000 divided down to volts is 0 and would
    // lose it. The text comes out as "-0.050 V".
    const char *sign = uv < 0 ? "-" : "";
    const int64_t a = uv < 0 ? -uv : uv;
    // Whole millivolts print three decimals and anything finer prints six: 1200000 gives "1.200 V"
    // and 1256250 gives "1.256250 V".
    if (a % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%s%lld.%03lld V", sign, static_cast<long long>(a / 1000000),
                      static_cast<long long>(a / 1000 % 1000));
    else
        std::snprintf(buf, sizeof buf, "%s%lld.%06lld V", sign, static_cast<long long>(a / 1000000),
                      static_cast<long long>(a % 1000000));
    return buf;
}

std::string millivolt_text(int64_t uv, bool with_sign) {
    char buf[48];
    // With with_sign set, zero prints as "+0 mV", so an offset can be told from an absolute level.
    const char *sign = uv < 0 ? "-" : with_sign ? "+" : "";
    const int64_t a = uv < 0 ? -uv : uv;
    if (a % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%s%lld mV", sign, static_cast<long long>(a / 1000));
    else
        std::snprintf(buf, sizeof buf, "%s%lld.%03lld mV", sign, static_cast<long long>(a / 1000),
                      static_cast<long long>(a % 1000));
    return buf;
}

// A range that reaches below zero can only be an offset, so the sign of the minimum decides how
// the item is printed.
bool is_offset(const ItemView &item) { return minimum_value(item.d) < 0; }

// One actual unit in microvolts times `num` / `den` (the scale may be finer than 1 uV).
struct Unit {
    // At most one of the two is above 1, which keeps the conversion in whole numbers for coarse
    // and fine scales alike.
    int64_t num = 1, den = 1;
};
Unit unit_of(const HostDescriptor &d) {
    // A scale of 0 makes one unit 1000 microvolts, -3 makes it 1, and -4 gives num 1 and den 10, a
    // tenth of a microvolt.
    const int e = minimum_scale(d) + 3;  // actual x 10^(scale + 3) = microvolts
    Unit u;
    if (e >= 0) u.num = pow10(e);
    else u.den = pow10(-e);
    return u;
}

// "-1.35" -> -1350000 when `per_unit` is 1000000 (volts); false on anything else.
bool decimal_times(const std::string &text, int64_t per_unit, int64_t &out) {
    std::string s = text;
    bool negative = false;
    // Takes off one sign at most; a second one stays in the text and fails the digit test.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[0] == '-', s.erase(0, 1);
    const size_t dot = s.find('.');
    const std::string whole = s.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    // ".5" and "5." pass, but a lone dot, a bare sign or an empty text does not.
    if (whole.empty() && frac.empty()) return false;
    // These limits bound the result near 10^13 microvolts, far inside 64 bits, and leave room for
    // the later multiplication by den.
    if (whole.size() > 7 || frac.size() > 6) return false;
    // A second dot lands in frac and is refused here. strtoll below therefore sees nothing but
    // digits.
    for (char c : whole + frac)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    int64_t v = whole.empty() ? 0 : std::strtoll(whole.c_str(), nullptr, 10) * per_unit;
    // place is what the current digit is worth in microvolts. For "1.35" in volts, v starts at
    // 1000000, then 3 adds 300000 and 5 adds 50000. In millivolts place starts at 1000, so three
    // decimals are used and a fourth must be 0.
    int64_t place = per_unit;
    for (char c : frac) {
        if (place < 10) {  // finer than a microvolt: only zeros
            if (c != '0') return false;
            continue;
        }
        place /= 10;
        v += (c - '0') * place;
    }
    out = negative ? -v : v;
    return true;
}

bool parse_fan(const std::string &text, uint32_t &fan) {
    const std::string t = trim(text);
    // Header names are tried before numbers, without regard to case; the position in the table is
    // the fan number.
    for (uint32_t i = 0; i < kHeaderCount; ++i)
        if (lower(t) == lower(kHeaders[i])) return fan = i, true;
    if (t.empty()) return false;
    char *end = nullptr;
    // Base 0 accepts hexadecimal, and reads a leading zero as octal, so "010" is fan 8.
    const unsigned long v = std::strtoul(t.c_str(), &end, 0);
    // The test on the first character turns away "-1", which strtoul would wrap to a huge number
    // without complaint. The bound also catches values too large for the type, since strtoul then
    // returns its maximum.
    if (*end != '\0' || !std::isdigit(static_cast<unsigned char>(t[0])) || v >= kFanLists) return false;
    fan = static_cast<uint32_t>(v);
    return true;
}

std::string header_name(uint32_t fan) {
    return fan < kHeaderCount ? kHeaders[fan] : "fan " + std::to_string(fan);
}

bool is_source(const ItemView &item) {
    return id_kind(item.d.id) == kKindTemperature || item.d.id == kGpuTemperatureId;
}

// An id that no labelled item carries is shown in hexadecimal, so a stored source is never dropped
// from the text.
std::string source_name(const std::vector<ItemView> &items, uint32_t id) {
    for (const ItemView &item : items)
        if (item.d.id == id && item.label) return *item.label;
    return "0x" + id_text(id);
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    // Low byte first: 0x040D002B goes out as 2B 00 0D 04.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t word_at(const std::vector<uint8_t> &data, size_t i) {
    uint32_t v = 0;
    // Copied with memcpy because a byte buffer promises no alignment for 32-bit access. The caller
    // must keep word i inside the data.
    std::memcpy(&v, data.data() + i * 4, 4);
    return v;
}

bool switch_from_text(const Reading &current, const std::string &text, std::vector<uint8_t> &data,
                      std::string &error) {
    // -1 means no switch has been named yet, so a text that gives only a mode can be told from one
    // that says off.
    int on = -1;
    // Starting from the sensed mode lets a plain "switch=off" keep the header as it runs. A value
    // other than PWM counts as DC.
    int mode = current.s.value == kModePwm ? kModePwm : kModeDc;  // what the header runs now
    size_t at = 0;
    // at ends one past the size after the last part, which stops the loop; an empty text still
    // gets one pass. Empty parts are skipped, and a name given twice takes its later value.
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = lower(trim(text.substr(at, end - at)));
        at = end + 1;
        if (part.empty()) continue;
        const size_t eq = part.find('=');
        const std::string name = trim(part.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : trim(part.substr(eq + 1));
        if (name == "switch" && (value == "on" || value == "1")) on = 1;
        else if (name == "switch" && (value == "off" || value == "0")) on = 0;
        else if (name == "mode" && value == "pwm") mode = kModePwm;
        else if (name == "mode" && value == "dc") mode = kModeDc;
        else return error = "\"" + part + "\": expected switch=on|off or mode=pwm|dc", false;
    }
    if (on < 0) return error = "name the switch: switch=on or switch=off (with mode=pwm|dc)", false;
    // "switch=off,mode=pwm" becomes the bytes 0, 1. The mode byte is sent even when the switch is
    // on.
    data = {static_cast<uint8_t>(on), static_cast<uint8_t>(mode)};
    return true;
}

bool sources_from_text(const std::vector<ItemView> &items, const std::string &text,
                       std::vector<uint8_t> &data, std::string &error) {
    // The first '=' parts the fan from its sources. The header name before it may contain spaces,
    // which is why the text is not cut there.
    const size_t eq = text.find('=');
    uint32_t fan = 0;
    if (eq == std::string::npos || !parse_fan(text.substr(0, eq), fan))
        return error = "\"" + text + "\": expected FAN=SOURCE[,SOURCE...] with FAN 1 .. 15 or "
                       "a header name (\"Chassis Fan 1\")", false;
    // Fan 0 parses like the others, as "CPU Fan" or 0, and is refused here so that the message
    // gives the real reason.
    if (fan == 0)
        return error = "the CPU Fan header (fan 0) takes no source list; use fan 1 .. 15", false;
    // Narrowing the items first means that a label or id is looked up among temperature sources
    // alone, so another kind of item with a similar label cannot match.
    std::vector<ItemView> sources;
    for (const ItemView &item : items)
        if (is_source(item)) sources.push_back(item);
    std::vector<uint32_t> ids;
    const std::string list = text.substr(eq + 1);
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string part = trim(list.substr(at, end - at));
        at = end + 1;
        if (part.empty()) continue;
        std::string why;
        const ItemView *source = find_item(sources, part, why);
        if (!source) return error = "source \"" + part + "\": not a temperature item (" + why + ")", false;
        ids.push_back(source->d.id);
    }
    // Counted after parsing, so empty parts do not use up a place: "1=CPU,,MotherBoard" has two
    // sources.
    if (ids.empty() || ids.size() > kMaxSources)
        return error = "a header follows one to three temperature sources", false;
    data.clear();
    // Fan 2 with two sources makes four words, 16 bytes: 2, the two ids in the order given, then
    // the end mark.
    put32(data, fan);
    for (uint32_t id : ids) put32(data, id);
    put32(data, kListEnd);
    return true;
}

}  // namespace

const char kBoardUsage[] =
    "Board voltages (CPU tuning group) are shown in V and set in V or mV, on their grid:\n"
    "        set \"DRAM Voltage\" 1350mV --apply      set \"DRAM Voltage\" 1.35V --save\n"
    "        offset rails take a signed offset: set \"Actual VRM Core Voltage\" -50mV --apply\n"
    "Fan low-speed switches: switch=on|off[,mode=pwm|dc] (the mode when the switch is off):\n"
    "        set \"SYS Fan Low Speed Control Switch\" switch=off,mode=pwm --apply\n"
    "Fan multi-source switch: FAN=SOURCE[,SOURCE[,SOURCE]], FAN 1 .. 15 or a header\n"
    "        name, sources temperature items by label or id:\n"
    "        set \"VEER FAN Multi Source Switch\" \"Chassis Fan 2=CPU,MotherBoard\" --apply\n";


bool is_board_voltage(const ItemView &item) {
    // The group is the top byte of the id. The shape is tested as well because the voltage
    // functions need a minimum, a step and a count.
    return (item.d.id >> 24) == kCpuTuningGroup && id_kind(item.d.id) == kKindVoltage &&
           item.shape == Shape::Range;
}

int64_t microvolts_at(const ItemView &item, uint32_t position) {
    const Unit u = unit_of(item.d);
    // Multiplying before dividing keeps the precision. With a scale finer than a microvolt the
    // remainder is cut towards zero.
    return actual_of(item.d, position) * u.num / u.den;
}

std::string voltage_text(const ItemView &item, uint32_t position) {
    const int64_t uv = microvolts_at(item, position);
    std::string t = is_offset(item) ? millivolt_text(uv, true) : level_text(uv);
    // A position past the end is still converted and then marked, so an odd reading shows its
    // value instead of vanishing.
    if (position >= item.d.count) t += " (out of range)";
    return t;
}

std::string voltage_range_text(const ItemView &item) {
    // With no positions there is no last one, and count - 1 below would name a position that does
    // not exist.
    if (item.d.count == 0) return "-";
    const Unit u = unit_of(item.d);
    const int64_t step_uv = static_cast<int64_t>(item.d.step) * u.num / u.den;
    return voltage_text(item, 0) + " .. " + voltage_text(item, item.d.count - 1) + " step " +
           millivolt_text(step_uv, false);
}

bool parse_voltage(const ItemView &item, const std::string &text, uint32_t &position,
                   std::string &error, bool &ok) {
    // The return value and ok answer different questions. False means the text has no voltage
    // unit, with position, error and ok untouched, so the caller can read it another way. True
    // means it was meant as a voltage, and ok then tells whether position or error was filled in.
    std::string t = lower(trim(text));
    int64_t per_unit = 0;
    // "mv" is tested before "v", since it ends in v as well and would otherwise be read as volts
    // with a stray m.
    if (t.size() > 2 && t.compare(t.size() - 2, 2, "mv") == 0) per_unit = 1000, t.resize(t.size() - 2);
    else if (t.size() > 1 && t.back() == 'v') per_unit = 1000000, t.resize(t.size() - 1);
    else return false;
    t = trim(t);
    ok = false;
    int64_t uv = 0;
    if (!decimal_times(t, per_unit, uv)) {
        error = "bad value \"" + text + "\" for \"" + name_of(item) + "\": not a voltage";
        return true;
    }
    const Unit u = unit_of(item.d);
    // microvolts -> actual units, which must be whole and on the grid
    const int64_t scaled = uv * u.den;
    const int64_t step = static_cast<int64_t>(item.d.step);
    // With a unit of 1000 microvolts, a minimum of 1200 and a step of 10, "1.35V" gives 1350 -
    // 1200 = 150 and position 15. A value that is not a whole number of units becomes -1 and is
    // refused with those below the minimum.
    const int64_t offset = scaled % u.num == 0 ? scaled / u.num - minimum_value(item.d) : -1;
    // The zero step is tested first because the remainder and the division after it would fault on
    // it. With the same numbers 1.355V leaves 155, which is off the grid and refused, not rounded.
    if (step == 0 || offset < 0 || offset % step != 0 || offset / step >= item.d.count) {
        error = "bad value \"" + text + "\" for \"" + name_of(item) + "\": not in " +
                voltage_range_text(item);
        return true;
    }
    position = static_cast<uint32_t>(offset / step);
    ok = true;
    return true;
}

bool is_fan_low_speed_switch(const ItemView &item) {
    return item.shape == Shape::List && (item.d.id == kSysLowSpeedId || item.d.id == kAux1LowSpeedId);
}

bool is_fan_multi_source(const ItemView &item) {
    return item.shape == Shape::List && item.d.id == kMultiSourceId;
}

void complete_board_reading(const tools::ItemRegistry &registry, const ItemView &item, Reading &r) {
    if (is_fan_low_speed_switch(item)) {
        // The answer is the word; the buffer is left as it was handed over.
        r.data.clear();
        r.note.clear();
        // The at-default flag can accompany a good status, so it is masked out before comparing.
        // On any other status r.text stays as it came.
        if ((r.s.status & ~kStatusAtDefault) == kStatusOk)
            r.text = r.s.value == kModePwm ? "mode PWM"
                     : r.s.value == kModeDc ? "mode DC"
                                            : std::to_string(r.s.value) + " (no such mode)";
        return;
    }
    if (!is_fan_multi_source(item)) return;
    // Described once ahead of the loop, because each source id in the lists is looked up here for
    // its label.
    const std::vector<ItemView> items = describe_all(registry);
    std::string text;
    for (uint32_t fan = 0; fan < kFanLists; ++fan) {
        // Zeroed for each fan so that nothing of the previous list shows through, and one word
        // longer than the length handed over.
        std::vector<uint8_t> buffer(kListBytes + 4, 0);
        // Built anew for each call, since the answer comes back in the same words: the status in
        // word 0 and the length in word 6.
        uint32_t words[8] = {};
        words[2] = fan;  // value: the fan number
        words[6] = kListBytes;
        // The address travels in a 32-bit word, which holds a whole pointer only where pointers
        // are 32 bits wide or the buffer lies below 4 GB.
        words[7] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data()));
        registry.get(item.index, words);
        // A fan whose read fails is left out, and the others are still shown.
        if ((words[0] & ~kStatusAtDefault) != kStatusOk) continue;
        std::vector<uint32_t> ids;
        // Two bounds hold here, 16 words and the returned length, so a list without an end mark
        // cannot run past the 64 bytes.
        for (uint32_t i = 0; i < kFanLists && i * 4 < words[6]; ++i) {
            const uint32_t id = word_at(buffer, i);
            if (id == kListEnd) break;
            ids.push_back(id);
        }
        // Fans without a header show only when something was stored for them.
        if (fan == 0 || (fan >= kHeaderCount && ids.empty())) continue;
        std::string names;
        for (uint32_t id : ids) names += (names.empty() ? "" : ", ") + source_name(items, id);
        // Gives, for example, "Chassis Fan 1: CPU, MotherBoard; Chassis Fan 2: none". Fan 0 is
        // absent because it takes no list.
        text += (text.empty() ? "" : "; ") + header_name(fan) + ": " + (names.empty() ? "none" : names);
        // Holds the same fans as the text, with raw ids in place of names. Entries are appended,
        // so r.fans should be empty on entry.
        r.fans.push_back({fan, ids});
    }
    r.text = text;
}

bool board_list_from_text(const std::vector<ItemView> &items, const ItemView &item,
                          const Reading &current, const std::string &text,
                          std::vector<uint8_t> &data, std::string &error) {
    // The current reading matters only to the switch, for its default mode, and the item list only
    // to the sources, for their names.
    if (is_fan_low_speed_switch(item)) return switch_from_text(current, text, data, error);
    if (is_fan_multi_source(item)) return sources_from_text(items, text, data, error);
    return error = "not a board list item", false;
}

std::string board_list_form(const ItemView &item) {
    if (is_fan_low_speed_switch(item)) return "switch=on|off, mode=pwm|dc";
    if (is_fan_multi_source(item)) return "FAN=SOURCE[,SOURCE[,SOURCE]]";
    // Empty for an item that is neither of the two, so the caller can tell that there is no form
    // to show.
    return std::string();
}

}  // namespace brindlectl
