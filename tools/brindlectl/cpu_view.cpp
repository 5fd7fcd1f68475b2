/*
 * Translates CPU voltage lists and ratios between the item's words and text. A voltage reading is
 * unpacked into three sub-item records, which serve both to print the current setting and to
 * supply the ranges for parsing a new one. Parsing therefore needs a good reading of the same item
 * first. What is sent back has another layout than what was read: pairs of sub-item and position,
 * closed by a terminator pair.
 */
#include "cpu_view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vboard/board.h"
#include "vboard/devices/processor.h"

namespace brindlectl {

namespace {

// The sub-item list a voltage item returns: three records of seven words, then the
// terminator. Counterpart: cpu/internal_voltage_item.h (VoltageSubItemList).
constexpr uint32_t kSubItemWords = 7;
constexpr uint32_t kSubItems = 3;
constexpr uint32_t kListEnd = 0xFFFFFFFF;
// Indexed by sub-item id, so the order is part of the format: 0 offset, 1 target, 2 mode.
const char *const kSubItemNames[kSubItems] = {"offset", "target", "mode"};
const char *const kModeNames[2] = {"adaptive", "override"};

// Filled by memcpy from seven consecutive words, so the order and size of the fields must match
// the record.
struct SubItem {
    uint32_t id, position, flags, default_value, minimum, step, count;
    int32_t minimum_mv() const {  // signed 24-bit millivolts
        // Shifting up drops the top byte and puts bit 23 in the sign place; shifting back extends
        // it. 0x00FFFE0C becomes 0xFFFE0C00 and then -500.
        return static_cast<int32_t>(minimum << 8) >> 8;
    }
    int32_t mv() const { return minimum_mv() + static_cast<int32_t>(position * step); }
};

// Needs at least 22 words (88 bytes): three records and the terminator, whose value is not looked
// at. The ids must be 0, 1, 2 in that order. On false `out` may be partly filled and must not be
// used.
bool sub_items(const Reading &r, SubItem out[kSubItems]) {
    if (r.data.size() < (kSubItems * kSubItemWords + 1) * 4) return false;
    for (uint32_t i = 0; i < kSubItems; ++i) std::memcpy(&out[i], r.data.data() + i * kSubItemWords * 4, sizeof out[i]);
    for (uint32_t i = 0; i < kSubItems; ++i)
        if (out[i].id != i) return false;
    return true;
}

// Target position 0 stands for no target, so it is printed as a word and not as the base voltage.
// A mode position above 1 prints "?" rather than reading past the name table.
std::string format_list(const SubItem s[kSubItems]) {
    char text[160];
    const std::string target = s[1].position == 0 ? "none" : std::to_string(s[1].mv()) + " mV";
    const char *mode = s[2].position < 2 ? kModeNames[s[2].position] : "?";
    std::snprintf(text, sizeof text, "offset=%d mV, target=%s, mode=%s", s[0].mv(), target.c_str(), mode);
    return text;
}

// Matches exact ids; a range item not listed here gets no frequency text from cpu_value_text.
bool is_ratio(uint32_t id) {
    switch (id) {
    case 0x030600F9: case 0x03060013: case 0x03060015: case 0x030600FD: return true;
    default: return false;
    }
}

// Kilohertz as megahertz, with decimals only when needed.
std::string mhz_text(uint64_t khz) {
    char text[32];
    // 100000 kHz gives "100 MHz", 99800 kHz gives "99.800 MHz".
    if (khz % 1000 == 0)
        std::snprintf(text, sizeof text, "%llu MHz", static_cast<unsigned long long>(khz / 1000));
    else
        std::snprintf(text, sizeof text, "%.3f MHz", static_cast<double>(khz) / 1000.0);
    return text;
}

// Least significant byte first: 1200 (0x4B0) is stored as B0 04 00 00.
void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

const char kCpuUsage[] =
    "CPU voltage items (offset, target, mode) are shown and set by name, in mV:\n"
    "        set \"Cache SVID Voltage\" offset=-50,target=1200,mode=override\n"
    "        target=0 (or none) removes the target; mode is adaptive or override.\n"
    "        Names left out keep the processor's current setting.\n";

bool is_voltage_list(const ItemView &item) {
    return item.shape == Shape::List && (item.d.id >> 16) == 0x030D;
}

std::optional<std::string> cpu_value_text(const ItemView &item, const Reading &r) {
    if (is_voltage_list(item)) {
        SubItem s[kSubItems];
        if (sub_items(r, s)) return format_list(s);
        return std::nullopt;
    }
    if (item.shape == Shape::Range && is_ratio(item.d.id)) {
        // Worked out in 64 bits so that the products cannot wrap at 32. With minimum 8, step 1 and
        // value 42 the ratio is 50, and at 100000 kHz the text is "50 (5000 MHz at 100 MHz)".
        const uint64_t ratio = item.d.minimum + uint64_t(r.s.value) * item.d.step;
        const uint32_t khz = vboard::Board::get().processor().base_clock_khz();
        char text[96];
        std::snprintf(text, sizeof text, "%llu (%s at %s)", static_cast<unsigned long long>(ratio),
                      mhz_text(ratio * khz).c_str(), mhz_text(khz).c_str());
        return std::string(text);
    }
    return std::nullopt;
}

// Only the sub-items named in `text` are written, in the order given. On false `data` may already
// hold some pairs, so the caller must not send it.
bool voltage_list_from_text(const Reading &current, const std::string &text, std::vector<uint8_t> &data,
                            std::string &error) {
    SubItem s[kSubItems];
    if (!sub_items(current, s)) {
        error = "the item did not return its sub-item list";
        return false;
    }
    data.clear();
    size_t at = 0;
    // `<=` lets an empty text or a trailing comma make one last pass with an empty part, which is
    // skipped; `at` then lies past the end and the loop stops.
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        const size_t eq = part.find('=');
        const std::string name = part.substr(0, eq), value = eq == std::string::npos ? "" : part.substr(eq + 1);
        uint32_t index = kSubItems;
        for (uint32_t i = 0; i < kSubItems; ++i)
            if (name == kSubItemNames[i]) index = i;
        // A part without "=" has an empty value and is turned down here together with unknown
        // names.
        if (index == kSubItems || value.empty()) {
            error = "\"" + part + "\": expected offset=MV, target=MV or mode=adaptive|override";
            return false;
        }
        uint32_t position = 0;
        if (index == 2) {
            if (value == kModeNames[0] || value == "0") position = 0;
            else if (value == kModeNames[1] || value == "1") position = 1;
            else {
                error = "mode is adaptive or override, not " + value;
                return false;
            }
        } else if (index == 1 && (value == "none" || value == "0")) {
            // Taken before the range test, which would refuse position 0 for a target.
            position = 0;
        } else {
            char *rest = nullptr;
            const long mv = std::strtol(value.c_str(), &rest, 10);
            const long p = mv - s[index].minimum_mv();
            // Target position 0 means none, so a target starts one above the base.
            const long lowest = index == 1 ? 1 : 0;
            if (*rest != '\0' || p < lowest || p >= static_cast<long>(s[index].count)) {
                error = name + " " + value + " mV is outside " + std::to_string(s[index].minimum_mv() + lowest) +
                        " .. " + std::to_string(s[index].minimum_mv() + static_cast<long>(s[index].count) - 1) + " mV";
                return false;
            }
            position = static_cast<uint32_t>(p);
        }
        put32(data, index);
        put32(data, position);
    }
    // Reached when the text is empty or holds nothing but commas.
    if (data.empty()) {
        error = "no sub-item named";
        return false;
    }
    // The terminator is a full pair too, so "offset=-50,mode=override" makes three pairs, 24
    // bytes.
    put32(data, kListEnd);
    put32(data, 0);
    return true;
}

}  // namespace brindlectl
