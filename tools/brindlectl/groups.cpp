#include "groups.h"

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
    for (char c : text)
        if (c != ' ' && c != '-' && c != '_')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string first_word(const char *name) {
    std::string w;
    for (const char *p = name; *p && *p != ' '; ++p)
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return w;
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
    char *end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 0);
    if (!text.empty() && *end == '\0' && n <= 0xFF) {
        out = group_of(static_cast<uint32_t>(n) << 24);
        return true;
    }
    error = "unknown group \"" + text + "\" (";
    for (size_t i = 0; i < kGroups.size(); ++i) error += (i ? ", " : "") + std::string(kGroups[i].name);
    error += ")";
    return false;
}

bool is_group_header(uint32_t id) { return (id & 0x00FFFFFF) == 0x000600A0; }

bool is_read_only(const ItemView &item) {
    const HostDescriptor &d = item.d;
    if (is_group_header(d.id) || (d.flags & kItemFlagMonitored) != 0) return true;
    if (group_of(d.id).number == 0x00) return true;
    // A raw value without a range is still a setting (the power-management switches
    // take the raw bytes of their variable fields).
    return item.shape == Shape::Reading;
}

bool status_ok(uint32_t status) { return (status & ~kStatusAtDefault) == kStatusOk; }

bool is_write_only(const ItemView &item, const Reading &r) {
    return !is_read_only(item) && r.s.status == kStatusUnsupported;
}

bool is_internal(const ItemView &item) { return (item.d.flags & ITEM_FLAG_INTERNAL) != 0; }

bool is_settable(const ItemView &item, const Reading &r) {
    return !is_read_only(item) && !is_internal(item) && status_ok(r.s.status);
}

std::vector<uint32_t> internal_items(const std::string &debug_text) {
    static const std::string kMark = "register internal item ";
    std::vector<uint32_t> ids;
    for (size_t at = debug_text.find(kMark); at != std::string::npos;
         at = debug_text.find(kMark, at + 1)) {
        const std::string hex = debug_text.substr(at + kMark.size(), 8);
        char *end = nullptr;
        const unsigned long id = std::strtoul(hex.c_str(), &end, 16);
        if (hex.size() == 8 && *end == '\0') ids.push_back(static_cast<uint32_t>(id));
    }
    return ids;
}

nlohmann::ordered_json item_json(const ItemView &item, const Reading &r) {
    nlohmann::ordered_json j = to_json(item, r);
    const Group g = group_of(item.d.id);
    j["group"] = {{"number", g.number},
                  {"name", g.name ? nlohmann::ordered_json(g.name) : nullptr}};
    j["read_only"] = is_read_only(item);
    j["write_only"] = is_write_only(item, r);
    j["internal"] = is_internal(item);
    j["settable"] = is_settable(item, r);
    return j;
}

}  // namespace brindlectl
