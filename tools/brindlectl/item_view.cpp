#include "item_view.h"
#include "watch.h"

#include "profile_display.h"
#include "board_view.h"
#include "cpu_view.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brindlectl {

namespace {

// Labels and option texts live in the module's constant data; a sane label is short,
// so a missing terminator cannot run us through its memory.
constexpr size_t kMaxText = 256;
// The buffer handed to list items; the largest list the catalogue exchanges is 88 bytes.
constexpr uint32_t kListBuffer = 4096;

// Labels compared as a person types them: ASCII letters ignoring case.
bool same_ignoring_case(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<std::string> module_text(uint32_t address) {
    if (address == 0) return std::nullopt;
    const char *p = reinterpret_cast<const char *>(static_cast<uintptr_t>(address));
    return std::string(p, strnlen(p, kMaxText));
}

Shape shape_of(const HostDescriptor &d) {
    if (id_kind(d.id) == kKindList) return Shape::List;
    if (d.lowLimit != 0 || d.highLimit != 0) return Shape::Reading;
    if (d.options != 0 && d.count != 0) return Shape::Choice;
    if (d.count != 0 && d.step != 0) return Shape::Range;
    return Shape::Raw;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}


// Decimal or 0x hex, optionally negative; the result must fit 32 bits either way.
bool parse_number(const std::string &text, int64_t &out) {
    if (text.empty()) return false;
    const char *s = text.c_str();
    const bool negative = *s == '-';
    if (negative) ++s;
    if (!(*s >= '0' && *s <= '9')) return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 0);
    if (errno != 0 || *end != '\0') return false;
    if (negative) {
        if (v > 0x80000000ull) return false;
        out = -static_cast<int64_t>(v);
    } else {
        if (v > 0xFFFFFFFFull) return false;
        out = static_cast<int64_t>(v);
    }
    return true;
}

bool parse_hex_id(std::string text, uint32_t &id) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    if (text.empty() || text.size() > 8) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    id = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

std::string reading_text(const HostDescriptor &d, uint32_t value) {
    const int32_t v = static_cast<int32_t>(value);
    const std::string text = sensor_text(d.id, value);
    return text.empty() ? format("%d", v) : text;
}

std::string raw_text(uint32_t value) {
    return value > 9 ? format("%u (0x%X)", value, value) : format("%u", value);
}

std::string hex_bytes(const std::vector<uint8_t> &data) {
    std::string out;
    for (uint8_t b : data) out += format("%02X", b);
    return out;
}

}  // namespace

ItemView describe(const tools::ItemRegistry &registry, size_t index) {
    ItemView item;
    item.index = index;
    uint32_t words[10] = {};
    registry.info(index, words);
    std::memcpy(&item.d, words, sizeof item.d);
    item.label = module_text(item.d.label);
    if (item.d.options != 0 && item.d.count != 0) {
        const uint32_t *entries =
            reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(item.d.options));
        // A choice list is short; a count beyond this is a broken descriptor.
        const uint32_t n = item.d.count < 256 ? item.d.count : 256;
        for (uint32_t i = 0; i < n; ++i) item.options.push_back(module_text(entries[i]));
    }
    item.shape = shape_of(item.d);
    return item;
}

std::vector<ItemView> describe_all(const tools::ItemRegistry &registry) {
    std::vector<ItemView> items;
    for (size_t i = 0; i < registry.size(); ++i) items.push_back(describe(registry, i));
    return items;
}

Reading read_item(const tools::ItemRegistry &registry, const ItemView &item) {
    Reading r;
    std::vector<uint8_t> buffer;
    if (item.shape == Shape::List) {
        buffer.assign(kListBuffer, 0);
        r.s.length = kListBuffer;
        r.s.data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data()));
    }
    uint32_t words[8];
    std::memcpy(words, &r.s, sizeof words);
    registry.get(item.index, words);
    std::memcpy(&r.s, words, sizeof r.s);
    if (item.shape == Shape::List) {
        uint32_t n = r.s.length;
        if (n > kListBuffer) {
            r.note = format("item reported %u bytes in a %u-byte buffer", n, kListBuffer);
            n = kListBuffer;
        }
        r.data.assign(buffer.begin(), buffer.begin() + n);
    }
    complete_board_reading(registry, item, r);
    return r;
}

HostStatus write_item(const tools::ItemRegistry &registry, const ItemView &item, uint32_t value,
                      uint32_t operation, const std::vector<uint8_t> *data) {
    HostStatus s{};
    s.value = value;
    s.operation = operation;
    std::vector<uint8_t> buffer;
    if (data) {
        buffer = *data;
        s.length = static_cast<uint32_t>(buffer.size());
        s.data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data()));
    }
    uint32_t words[8];
    std::memcpy(words, &s, sizeof words);
    registry.set(item.index, words);
    std::memcpy(&s, words, sizeof s);
    return s;
}

const ItemView *find_item(const std::vector<ItemView> &items, const std::string &text,
                          std::string &error) {
    auto unique = [&](auto match, const char *how) -> const ItemView * {
        const ItemView *found = nullptr;
        std::string ids;
        for (const ItemView &item : items) {
            if (!match(item)) continue;
            if (found) {
                if (ids.empty()) ids = id_text(found->d.id);
                ids += ", " + id_text(item.d.id);
            } else {
                found = &item;
            }
        }
        if (!ids.empty()) {
            error = format("item \"%s\" is ambiguous (%s %s); use its id", text.c_str(), how,
                           ids.c_str());
            return nullptr;
        }
        return found;
    };
    error.clear();
    if (const ItemView *item =
            unique([&](const ItemView &i) { return i.label && *i.label == text; }, "labels of"))
        return item;
    if (!error.empty()) return nullptr;
    uint32_t id = 0;
    if (parse_hex_id(text, id))
        if (const ItemView *item = unique([&](const ItemView &i) { return i.d.id == id; }, "ids"))
            return item;
    if (!error.empty()) return nullptr;
    if (const ItemView *item = unique(
            [&](const ItemView &i) {
                return i.label && same_ignoring_case(*i.label, text);
            },
            "labels of"))
        return item;
    if (error.empty()) error = format("unknown item \"%s\"", text.c_str());
    return nullptr;
}

bool parse_value(const ItemView &item, const std::string &text, uint32_t &value,
                 std::string &error) {
    const HostDescriptor &d = item.d;
    const std::string name = item.label ? *item.label : id_text(d.id);
    int64_t n = 0;
    if (bool ok = false; profile_parse_value(item, text, value, error, ok)) return ok;
    if (bool ok = false; is_board_voltage(item) && parse_voltage(item, text, value, error, ok))
        return ok;

    if (item.shape == Shape::Choice) {
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < item.options.size(); ++i) {
                const auto &o = item.options[i];
                if (o && (pass == 0 ? *o == text : same_ignoring_case(*o, text))) {
                    value = static_cast<uint32_t>(i);
                    return true;
                }
            }
        if (!parse_number(text, n)) {
            error = format("bad value \"%s\" for \"%s\": not one of its options (%s)",
                           text.c_str(), name.c_str(), range_text(item).c_str());
            return false;
        }
        if (n < 0 || n >= static_cast<int64_t>(item.options.size()) || !item.options[n]) {
            error = format("bad value \"%s\" for \"%s\": no such option (%s)", text.c_str(),
                           name.c_str(), range_text(item).c_str());
            return false;
        }
        value = static_cast<uint32_t>(n);
        return true;
    }

    const bool actual = !text.empty() && text[0] == '=';
    if (!parse_number(actual ? text.substr(1) : text, n)) {
        error = format("bad value \"%s\" for \"%s\": not a number", text.c_str(), name.c_str());
        return false;
    }
    if (item.shape == Shape::Range) {
        int64_t position = n;
        if (actual) {
            const int64_t offset = n - minimum_value(d);
            if (offset < 0 || offset % d.step != 0) {
                error = format("bad value \"%s\" for \"%s\": not on its grid (%s)", text.c_str(),
                               name.c_str(), range_text(item).c_str());
                return false;
            }
            position = offset / d.step;
        }
        if (position < 0 || position >= static_cast<int64_t>(d.count)) {
            error = format("bad value \"%s\" for \"%s\": out of range (%s%s)", text.c_str(),
                           name.c_str(), actual ? "" : "positions 0 .. ",
                           actual ? range_text(item).c_str()
                                  : std::to_string(d.count - 1).c_str());
            return false;
        }
        value = static_cast<uint32_t>(position);
        return true;
    }
    if (item.shape == Shape::Raw && d.count != 0 && (n < 0 || n >= d.count)) {
        error = format("bad value \"%s\" for \"%s\": out of range (positions 0 .. %u)",
                       text.c_str(), name.c_str(), d.count - 1);
        return false;
    }
    value = static_cast<uint32_t>(n);
    return true;
}

std::string status_name(uint32_t status) {
    switch (status) {
    case kStatusOk: return "OK";
    case kStatusOk | kStatusAtDefault: return "OK|DEFAULT";
    case kStatusUnsupported: return "UNSUPPORTED";
    case kStatusFailed: return "FAILED";
    case kStatusNotSet: return "NOT_SET";
    default: return "UNKNOWN";
    }
}

std::string id_text(uint32_t id) { return format("%08X", id); }

std::string shape_name(Shape shape) {
    switch (shape) {
    case Shape::Choice: return "choice";
    case Shape::Range: return "range";
    case Shape::Reading: return "reading";
    case Shape::List: return "list";
    case Shape::Raw: break;
    }
    return "raw";
}

std::string value_text(const ItemView &item, const Reading &r) {
    if (auto cpu = cpu_value_text(item, r)) return *cpu;
    if (!r.text.empty()) return r.text;
    const uint32_t v = r.s.value;
    if (is_board_voltage(item)) return voltage_text(item, v);
    if (std::string t; profile_value_text(item, v, t)) return t;
    switch (item.shape) {
    case Shape::Choice:
        if (v < item.options.size() && item.options[v]) return *item.options[v];
        return format("%u (no option)", v);
    case Shape::Range: {
        std::string t = format("%" PRId64, actual_of(item.d, v));
        if (v >= item.d.count) t += " (out of range)";
        if (id_kind(item.d.id) == kKindSwitch && minimum_value(item.d) == 0 &&
            item.d.step == 1 && item.d.count == 2 && v < 2)
            t += v ? " (on)" : " (off)";
        return t;
    }
    case Shape::Reading: return reading_text(item.d, v);
    case Shape::List: return format("%u bytes", static_cast<unsigned>(r.data.size()));
    case Shape::Raw: break;
    }
    return raw_text(v);
}

std::string range_text(const ItemView &item) {
    const HostDescriptor &d = item.d;
    if (std::string t; profile_range_text(item, t)) return t;
    if (is_board_voltage(item)) return voltage_range_text(item);
    if (is_board_list(item)) return board_list_form(item);
    switch (item.shape) {
    case Shape::Choice: {
        std::string t;
        for (size_t i = 0; i < item.options.size(); ++i) {
            if (!item.options[i]) continue;
            if (!t.empty()) t += ", ";
            t += format("%u=%s", static_cast<unsigned>(i), item.options[i]->c_str());
        }
        return t;
    }
    case Shape::Range:
        return format("%" PRId64 " .. %" PRId64 " step %u", actual_of(d, 0),
                      actual_of(d, d.count - 1), d.step);
    case Shape::Reading:
        return format("%s .. %s", reading_text(d, d.lowLimit).c_str(),
                      reading_text(d, d.highLimit).c_str());
    case Shape::List:
    case Shape::Raw:
        if (d.count != 0) return format("positions 0 .. %u", d.count - 1);
        break;
    }
    return "-";
}

nlohmann::ordered_json to_json(const ItemView &item, const Reading &r) {
    const HostDescriptor &d = item.d;
    nlohmann::ordered_json j;
    j["index"] = item.index;
    j["id"] = "0x" + id_text(d.id);
    j["label"] = item.label ? nlohmann::ordered_json(*item.label) : nullptr;
    j["shape"] = shape_name(item.shape);
    j["status"] = r.s.status;
    j["status_name"] = status_name(r.s.status);
    j["raw"] = r.s.value;
    switch (item.shape) {
    case Shape::Choice:
        j["position"] = r.s.value;
        if (r.s.value < item.options.size() && item.options[r.s.value])
            j["value"] = *item.options[r.s.value];
        else
            j["value"] = nullptr;
        break;
    case Shape::Range:
        j["position"] = r.s.value;
        j["value"] = actual_of(d, r.s.value);
        break;
    case Shape::Reading:
        j["value"] = id_kind(d.id) == kKindTemperature
                         ? nlohmann::ordered_json(static_cast<int32_t>(r.s.value))
                         : nlohmann::ordered_json(r.s.value);
        j["text"] = reading_text(d, r.s.value);
        break;
    case Shape::List:
        j["data"] = hex_bytes(r.data);
        if (is_fan_low_speed_switch(item)) j["value"] = r.s.value;
        if (!r.text.empty()) j["text"] = r.text;
        if (is_fan_multi_source(item)) {
            nlohmann::ordered_json fans = nlohmann::ordered_json::array();
            for (const auto &[fan, ids] : r.fans) {
                nlohmann::ordered_json sources = nlohmann::ordered_json::array();
                for (uint32_t id : ids) sources.push_back("0x" + id_text(id));
                fans.push_back({{"fan", fan}, {"sources", sources}});
            }
            j["fans"] = fans;
        }
        break;
    case Shape::Raw:
        j["position"] = r.s.value;
        j["value"] = r.s.value;
        break;
    }
    if (std::string t; profile_value_text(item, r.s.value, t)) j["text"] = t;
    if (!r.note.empty()) j["note"] = r.note;
    // Texts as strings (an absent option entry as null), never as module addresses.
    nlohmann::ordered_json options = nlohmann::ordered_json::array();
    for (const auto &o : item.options)
        options.push_back(o ? nlohmann::ordered_json(*o) : nlohmann::ordered_json());
    if (item.shape == Shape::Choice) {
        j["options"] = options;
    } else if (item.shape == Shape::Range) {
        j["range"] = {{"minimum", actual_of(d, 0)},
                      {"maximum", actual_of(d, d.count - 1)},
                      {"step", d.step}};
        if (is_board_voltage(item)) {
            // Actual values x 10^scale are millivolts.
            j["millivolts"] = static_cast<double>(microvolts_at(item, r.s.value)) / 1000.0;
            j["text"] = voltage_text(item, r.s.value);
            j["range_mv"] = {
                {"minimum", static_cast<double>(microvolts_at(item, 0)) / 1000.0},
                {"maximum", static_cast<double>(microvolts_at(item, d.count - 1)) / 1000.0},
                {"step", static_cast<double>(microvolts_at(item, 1) - microvolts_at(item, 0)) /
                             1000.0}};
        }
    } else if (item.shape == Shape::Reading) {
        j["range"] = {{"minimum", d.lowLimit}, {"maximum", d.highLimit}};
    }
    j["descriptor"] = {{"id", d.id},
                       {"label", j["label"]},
                       {"flags", d.flags},
                       {"defaultValue", d.defaultValue},
                       {"minimum", d.minimum},
                       {"step", d.step},
                       {"count", d.count},
                       {"options", d.options ? options : nlohmann::ordered_json()},
                       {"lowLimit", d.lowLimit},
                       {"highLimit", d.highLimit}};
    j["scale"] = minimum_scale(d);
    return j;
}

}  // namespace brindlectl
