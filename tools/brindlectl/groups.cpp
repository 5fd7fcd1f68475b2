/*
 * Turns the top byte of an item id into a named group, resolves what a person types to such a
 * group, and pulls item ids out of debug text. The group lookups share one constant table; a
 * number the table lacks still yields a Group, but with a null name, so group_title tests the name
 * before printing it.
 */
#include "groups.h"

#include "text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace brindlectl {

namespace {

const std::vector<Group> kGroups = {
    {0x00, "general"},
    {0x03, "CPU tuning"},
    {0x04, "fan control"},
    {0x06, "hardware monitor"},
    {0x09, "overclocking profile"},
    {0x0B, "power management"},
    {0x0E, "VRM"},
    {0x10, "boot"},
    {0x11, "watchdog"},
    {0x13, "lighting"},
};

std::string folded(const std::string &text) {
    std::string out;
    for (char c : lower(text))
        if (c != ' ' && c != '-' && c != '_') out += c;
    return out;
}

std::string first_word(const char *name) {
    const std::string n = name;
    // A one-word name such as "boot" has no blank: find gives npos and substr then keeps the whole
    // name.
    return lower(n.substr(0, n.find(' ')));
}

}  // namespace

const std::vector<Group> &groups() { return kGroups; }

Group group_of(uint32_t id) {
    const uint8_t number = static_cast<uint8_t>(id >> 24);
    for (const Group &g : kGroups)
        if (g.number == number) return g;
    return {number, nullptr};
}

std::string group_title(const Group &g) {
    char buf[64];
    if (g.name)
        std::snprintf(buf, sizeof buf, "%s (0x%02X)", g.name, g.number);
    else
        std::snprintf(buf, sizeof buf, "group 0x%02X", g.number);
    std::string t = buf;
    t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    return t;
}

bool find_group(const std::string &text, Group &out, std::string &error) {
    const std::string want = folded(text);
    for (const Group &g : kGroups)
        if (folded(g.name) == want) return out = g, true;
    for (const Group &g : kGroups)
        if (first_word(g.name) == want) return out = g, true;
    // Reached only when no name matched. The range check keeps the number within the top byte:
    // "0x2A" becomes id 0x2A000000, and group_of returns it with a null name, which still counts
    // as found.
    if (int64_t n = 0; parse_integer(text, n) && n >= 0 && n <= 0xFF) {
        out = group_of(static_cast<uint32_t>(n) << 24);
        return true;
    }
    error = "unknown group \"" + text + "\" (";
    for (size_t i = 0; i < kGroups.size(); ++i) error += (i ? ", " : "") + std::string(kGroups[i].name);
    error += ")";
    return false;
}

std::vector<uint32_t> internal_items(const std::string &debug_text) {
    static const std::string kMark = "register internal item ";
    std::vector<uint32_t> ids;
    for (size_t at = debug_text.find(kMark); at != std::string::npos;
         at = debug_text.find(kMark, at + 1)) {
        const std::string hex = debug_text.substr(at + kMark.size(), 8);
        uint32_t id = 0;
        // An id cut short by the end of the text, or one that isn't hex, is skipped; repeated ids
        // are kept.
        if (hex.size() == 8 && parse_hex_id(hex, id)) ids.push_back(id);
    }
    return ids;
}

}  // namespace brindlectl
