#include "settings_profile.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "groups.h"
#include "item_view.h"
#include "board_view.h"
#include "vboard/core/input_limits.h"

namespace brindlectl {

namespace {

using OJson = nlohmann::ordered_json;

constexpr const char *kFormat = "brindlectl settings";
constexpr int kVersion = 1;

std::string hex_of(const std::vector<uint8_t> &data) {
    std::string out;
    char buf[4];
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

bool bytes_of(const std::string &hex, std::vector<uint8_t> &out) {
    if (hex.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
            return false;
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return true;
}

std::string name_of(const ItemView &item) {
    return id_text(item.d.id) + " \"" + (item.label ? *item.label : "-") + "\"";
}

// The value as a profile holds it.
OJson profile_value(const ItemView &item, const Reading &r) {
    const uint32_t v = r.s.value;
    switch (item.shape) {
    case Shape::Choice:
        if (v < item.options.size() && item.options[v]) return *item.options[v];
        return v;
    case Shape::Range:
        return actual_of(item.d, v);  // the low 24 bits of `minimum` are signed
    default: return v;
    }
}

// One checked entry of the file: the item and the value word (and bytes) to send.
struct Entry {
    const ItemView *item = nullptr;
    uint32_t value = 0;
    bool has_data = false;
    std::vector<uint8_t> data;
    Reading before;
};

bool check_entry(const std::vector<ItemView> &items, const tools::ItemRegistry &registry,
                 const OJson &e, Entry &out, std::string &error) {
    if (!e.is_object() || !e.contains("id")) return error = "not an object with an \"id\"", false;
    const OJson &id = e["id"];
    uint32_t want = 0;
    bool good = false;
    if (id.is_string()) {
        std::string t = id.get<std::string>();
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
        good = !t.empty() && t.size() <= 8;
        for (char c : t) good = good && std::isxdigit(static_cast<unsigned char>(c));
        if (good) want = static_cast<uint32_t>(std::stoul(t, nullptr, 16));
    } else if (id.is_number_unsigned() && id.get<uint64_t>() <= 0xFFFFFFFFu) {
        want = id.get<uint32_t>();
        good = true;
    }
    if (!good) return error = "bad id " + id.dump() + " (a hex string like \"0x10080003\")", false;
    const ItemView *item = nullptr;
    for (const ItemView &i : items)
        if (i.d.id == want) item = &i;
    if (!item) return error = "unknown id " + id.dump(), false;
    out.item = item;
    out.before = read_item(registry, *item);
    if (!is_settable(*item, out.before))
        return error = name_of(*item) + " cannot be set from a profile (" +
                       (is_read_only(*item) ? "read-only" : "no value to read back") + ")",
               false;
    if (item->shape == Shape::List) {
        if (!e.contains("data") || !e["data"].is_string() ||
            !bytes_of(e["data"].get<std::string>(), out.data))
            return error = name_of(*item) + " wants \"data\" as hex bytes", false;
        out.has_data = true;
        return true;
    }
    if (!e.contains("value")) return error = name_of(*item) + " has no \"value\"", false;
    const OJson &v = e["value"];
    std::string text;
    if (v.is_string() && item->shape == Shape::Choice)
        text = v.get<std::string>();
    else if (v.is_number_integer())
        text = (item->shape == Shape::Range ? "=" : "") + v.dump();
    else
        return error = name_of(*item) + ": value " + v.dump() + " is not " +
                       (item->shape == Shape::Choice ? "an option or a position" : "a whole number"),
               false;
    return parse_value(*item, text, out.value, error);
}

bool unchanged(const Entry &e) {
    if (e.has_data) return e.before.data == e.data;
    return e.before.s.value == e.value;
}

std::string shown(const ItemView &item, uint32_t value, const std::vector<uint8_t> *data) {
    Reading r;
    r.s.value = value;
    if (data) r.data = *data;
    return value_text(item, r);
}

}  // namespace

bool export_settings(tools::BoardSession &board, const std::string &file, bool json) {
    const std::vector<ItemView> items = describe_all(board.registry());
    OJson list = OJson::array();
    for (const ItemView &item : items) {
        const Reading r = read_item(board.registry(), item);
        if (!is_settable(item, r)) continue;
        OJson e;
        e["id"] = "0x" + id_text(item.d.id);
        e["label"] = item.label ? OJson(*item.label) : OJson();
        if (item.shape == Shape::List)
            e["data"] = hex_of(r.data);
        else
            e["value"] = profile_value(item, r);
        list.push_back(e);
    }
    OJson profile;
    profile["format"] = kFormat;
    profile["version"] = kVersion;
    profile["items"] = list;
    const std::string text = profile.dump(2) + "\n";
    if (file == "-") {
        std::fputs(text.c_str(), stdout);
        return true;
    }
    std::ofstream out(file, std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
        std::fprintf(stderr, "brindlectl: cannot write %s\n", file.c_str());
        return false;
    }
    if (json)
        std::printf("%s\n", OJson({{"file", file}, {"count", list.size()}}).dump(2).c_str());
    else
        std::printf("exported %u items to %s\n", static_cast<unsigned>(list.size()), file.c_str());
    return true;
}

ImportResult import_settings(tools::BoardSession &board, const std::string &file, bool apply, bool json) {
    const tools::ItemRegistry &registry = board.registry();
    const std::vector<ItemView> items = describe_all(registry);
    const uint32_t operation = kOperationSave | (apply ? kOperationApply : 0);
    OJson report;
    report["file"] = file;
    report["operation"] = operation;
    auto refuse = [&](const std::vector<std::string> &errors) {
        if (json) {
            report["result"] = "refused";
            report["errors"] = errors;
            std::printf("%s\n", report.dump(2).c_str());
        } else {
            for (const std::string &e : errors)
                std::fprintf(stderr, "brindlectl: import %s: %s\n", file.c_str(), e.c_str());
            std::fprintf(stderr, "brindlectl: import refused: nothing was changed\n");
        }
        return ImportResult::Refused;
    };

    std::string text;
    try {
        text = vboard::read_input_file(file, vboard::InputKind::SettingsProfile);
    } catch (const std::runtime_error &e) {
        return refuse({e.what()});
    }
    // Bounded before the parser (and every message built from a value) walks it.
    size_t deep = 0;
    if (!vboard::json_depth_within(text, vboard::kJsonDepthLimit, &deep))
        return refuse({"nested deeper than " + std::to_string(vboard::kJsonDepthLimit) + " levels at byte " +
                       std::to_string(deep)});
    const OJson profile = OJson::parse(text, nullptr, false);
    if (profile.is_discarded()) return refuse({"not JSON"});
    if (!profile.is_object() || !profile.contains("items") || !profile["items"].is_array())
        return refuse({"not a settings profile (an object with an \"items\" array)"});
    if (profile.contains("format") && profile["format"] != kFormat)
        return refuse({"format " + profile["format"].dump() + " is not \"" + kFormat + "\""});

    // Every entry is checked before the first set.
    std::vector<Entry> entries;
    std::vector<std::string> errors;
    std::set<uint32_t> seen;
    size_t n = 0;
    for (const OJson &e : profile["items"]) {
        ++n;
        Entry entry;
        std::string error;
        if (!check_entry(items, registry, e, entry, error)) {
            errors.push_back("entry " + std::to_string(n) + ": " + error);
            continue;
        }
        if (!seen.insert(entry.item->d.id).second) {
            errors.push_back("entry " + std::to_string(n) + ": " + name_of(*entry.item) +
                             " appears twice");
            continue;
        }
        entries.push_back(std::move(entry));
    }
    if (!errors.empty()) return refuse(errors);

    OJson changed = OJson::array(), restored = OJson::array();
    std::vector<const Entry *> done;
    const Entry *failed = nullptr;
    HostStatus failure{};
    size_t same = 0;
    for (const Entry &e : entries) {
        if (unchanged(e)) {
            ++same;
            continue;
        }
        const HostStatus s =
            write_item(registry, *e.item, e.value, operation, e.has_data ? &e.data : nullptr);
        if (!status_ok(s.status)) {
            failed = &e;
            failure = s;
            break;
        }
        done.push_back(&e);
        const std::string from = value_text(*e.item, e.before);
        const std::string to = shown(*e.item, e.value, e.has_data ? &e.data : nullptr);
        changed.push_back({{"id", "0x" + id_text(e.item->d.id)},
                           {"label", e.item->label ? OJson(*e.item->label) : OJson()},
                           {"from", from},
                           {"to", to}});
        if (!json) std::printf("changed %s: %s -> %s\n", name_of(*e.item).c_str(), from.c_str(), to.c_str());
    }

    bool all_restored = true;
    if (failed) {
        if (!json)
            std::printf("failed  %s: the set answered %s\n", name_of(*failed->item).c_str(),
                        status_name(failure.status).c_str());
        // Back to the values read before, newest change first.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const Entry &e = **it;
            const HostStatus s = write_item(registry, *e.item, e.before.s.value, operation,
                                            e.has_data ? &e.before.data : nullptr);
            const bool ok = status_ok(s.status);
            all_restored = all_restored && ok;
            const std::string back = value_text(*e.item, e.before);
            restored.push_back({{"id", "0x" + id_text(e.item->d.id)},
                                {"label", e.item->label ? OJson(*e.item->label) : OJson()},
                                {"value", back},
                                {"ok", ok}});
            if (!json) {
                if (ok)
                    std::printf("put back %s: %s\n", name_of(*e.item).c_str(), back.c_str());
                else
                    std::printf("could not put back %s to %s: the set answered %s\n",
                                name_of(*e.item).c_str(), back.c_str(), status_name(s.status).c_str());
            }
        }
    }
    if (std::string error; !board.save(error)) {
        std::fprintf(stderr, "brindlectl: saving the state failed: %s\n", error.c_str());
        return ImportResult::Refused;
    }

    if (json) {
        report["result"] = failed ? "rolled back" : "done";
        report["changed"] = changed;
        report["unchanged"] = same;
        if (failed) {
            report["failed"] = {{"id", "0x" + id_text(failed->item->d.id)},
                                {"label", failed->item->label ? OJson(*failed->item->label) : OJson()},
                                {"status", failure.status},
                                {"status_name", status_name(failure.status)}};
            report["restored"] = restored;
            report["all_restored"] = all_restored;
        }
        std::printf("%s\n", report.dump(2).c_str());
    } else if (failed) {
        std::fprintf(stderr, "brindlectl: import failed at %s; %s\n", name_of(*failed->item).c_str(),
                     done.empty() ? "nothing had been changed"
                     : all_restored ? "the items changed before it were put back"
                                    : "NOT every item changed before it could be put back");
    } else {
        std::printf("%u changed, %u already as in the file (operation %u)\n",
                    static_cast<unsigned>(changed.size()), static_cast<unsigned>(same), operation);
    }
    return failed ? ImportResult::RolledBack : ImportResult::Done;
}

}  // namespace brindlectl
