/*
 * Turns the settable items into a JSON profile and brings such a profile back onto the board in
 * two stages. Export stores each item's setting text, the same form the import hands to
 * parse_value. check_profile reads each item and turns its entry into a Change without setting
 * anything, and apply_profile then carries those changes out in file order, undoing them when one
 * fails. Call apply_profile only after check_profile returned true. The entries keep pointers to
 * catalogue items and the reading taken during the check, so the catalogue must outlive them.
 */
#include "settings_profile.h"

#include <set>

#include "text.h"

namespace brindlectl {

namespace {

const char kUnits[] =
    "\"value\" is written as brindlectl set takes it: voltages with mV, frequencies with MHz, "
    "ratios as the ratio, choices and switches by label, lists by name; \"text\" is the value as "
    "shown; \"raw\" is the item's value word (for ranges and choices the position, 0 = the minimum)";

std::string name_of(const ItemView &item) { return id_text(item.d.id) + " \"" + item.name() + "\""; }

// A string is read as hex even without 0x, while a JSON number counts by its value: "10" is id 16,
// but 10 is id 10. Negative, fractional or wider than 32-bit numbers are refused.
bool entry_id(const Json &id, uint32_t &out) {
    if (id.is_string()) return parse_hex_id(id.get<std::string>(), out);
    if (id.is_number_unsigned() && id.get<uint64_t>() <= 0xFFFFFFFFu) return out = id.get<uint32_t>(), true;
    return false;
}

// A version 1 value: the actual value (minimum + position * step) of a range, an
// option label or position of a choice, the bare word otherwise; list bytes in "data".
bool version1_change(const Catalogue &catalogue, const ProfileEntry &e, const Json &entry, Change &out,
                     std::string &error) {
    const ItemView &item = *e.item;
    if (item.shape == Shape::List) {
        std::vector<uint8_t> bytes;
        // contains() has to come first, because operator[] on a const Json must not be asked for a
        // missing key.
        if (!entry.contains("data") || !entry["data"].is_string() || !parse_hex_bytes(entry["data"].get<std::string>(), bytes))
            return error = name_of(item) + " wants \"data\" as hex bytes", false;
        return data_change(item, bytes, out, error);
    }
    if (!entry.contains("value")) return error = name_of(item) + " has no \"value\"", false;
    const Json &v = entry["value"];
    if (v.is_string() && item.shape == Shape::Choice) return parse_value(catalogue, item, e.before, v.get<std::string>(), false, out, error);
    if (!v.is_number_integer()) return error = name_of(item) + ": value " + v.dump() + " is not a whole number", false;
    int64_t n = v.get<int64_t>();
    if (item.shape == Shape::Range) {
        // Version 1 stores the actual value, so it becomes a position here. With a minimum of 1000
        // and a step of 5, 1200 gives 200 / 5 = 40, while 1203 leaves a remainder of 3 and is
        // refused.
        const int64_t from = n - minimum_value(item.d);
        // The zero step is tested first, so the remainder is never taken by zero.
        if (item.d.step == 0 || from < 0 || from % item.d.step != 0)
            return error = name_of(item) + ": value " + v.dump() + " is not on its grid", false;
        n = from / item.d.step;
    }
    return parse_value(catalogue, item, e.before, format("%lld", static_cast<long long>(n)), true, out, error);
}

// Fills `out` from one entry, or returns false with the reason in `error`. The id, label and
// settable tests come before the item is read, so a refused id costs no get.
bool check_entry(const tools::ItemRegistry &registry, const Catalogue &catalogue, int version, const Json &entry,
                 ProfileEntry &out, std::string &error) {
    if (!entry.is_object() || !entry.contains("id")) return error = "not an object with an \"id\"", false;
    uint32_t id = 0;
    if (!entry_id(entry["id"], id)) return error = "bad id " + entry["id"].dump() + " (a hex string like \"0x10080003\")", false;
    const ItemView *item = catalogue.by_id(id);
    if (!item) return error = "unknown id " + entry["id"].dump(), false;
    out.item = item;
    if (entry.contains("label")) {
        const Json &label = entry["label"];
        // A null label matches only an item without one, which is how export writes such items. A
        // text label must match exactly, and an entry with no "label" key skips the test.
        const bool same = label.is_null() ? !item->label : label.is_string() && item->label && *item->label == label.get<std::string>();
        if (!same) return error = "the label " + label.dump() + " is not that of " + name_of(*item), false;
    }
    if (is_read_only(*item) || is_internal(*item))
        return error = name_of(*item) + " cannot be set (" + (is_internal(*item) ? "internal" : "read-only") + ")", false;
    // This one reading serves three ends: parse_value works from it, `unchanged` is judged by it,
    // and apply_profile returns to it after a failure.
    out.before = read_item(registry, *item);
    if (version == 1) {
        if (!version1_change(catalogue, out, entry, out.change, error)) return false;
        out.asked = entry.contains("value") ? entry["value"].dump() : "data";
    } else if (entry.contains("value")) {
        const Json &v = entry["value"];
        if (!v.is_string() && !v.is_number_integer())
            return error = name_of(*item) + ": value " + v.dump() + " is neither text nor a whole number", false;
        // dump() would keep the quotes around a string, so text is taken with get and only numbers
        // are dumped.
        out.asked = v.is_string() ? v.get<std::string>() : v.dump();
        if (!parse_value(catalogue, *item, out.before, out.asked, false, out.change, error)) return false;
    } else if (entry.contains("raw") && entry["raw"].is_number_unsigned()) {
        // Reached only when "value" is absent, so "value" wins if both are given. A raw 40 is
        // passed on as "#40".
        out.asked = "#" + entry["raw"].dump();
        if (!parse_value(catalogue, *item, out.before, out.asked, false, out.change, error)) return false;
    } else {
        return error = name_of(*item) + " has no \"value\" (nor \"raw\")", false;
    }
    const std::string now = item->family->text(catalogue, *item, out.before);
    // An item whose get failed is never counted as unchanged, so apply_profile still tries to set
    // it. Otherwise the wanted text is compared with the shown text of the present reading.
    out.unchanged = status_ok(out.before.s.status) && !out.change.wanted.empty() && out.change.wanted == now;
    return true;
}

}  // namespace

Json export_profile(const tools::ItemRegistry &registry, const Catalogue &catalogue, Json &skipped) {
    Json list = Json::array();
    skipped = Json::array();
    for (const ItemView &item : catalogue.items) {
        if (is_read_only(item) || is_internal(item)) continue;
        const Reading r = read_item(registry, item);
        const std::string setting = item.family->setting(catalogue, item, r);
        // An item is left out when its reading cannot serve as a setting; a failed get is named
        // first as the reason, and only then the family.
        if (!is_settable(item, r) || setting.empty()) {
            const std::string why = !status_ok(r.s.status) ? "its get answers " + status_name(r.s.status)
                                                           : std::string("its reading is not its setting (") + item.family->name + ")";
            skipped.push_back({{"id", hex_id(item.d.id)}, {"label", item.name()}, {"why", why}});
            continue;
        }
        Json e;
        e["id"] = hex_id(item.d.id);
        e["label"] = item.label ? Json(*item.label) : Json();
        e["family"] = item.family->name;
        e["value"] = setting;
        e["text"] = item.family->text(catalogue, item, r);
        // Lists carry no "raw", so their "value" is the only way back in.
        if (item.shape != Shape::List) e["raw"] = r.s.value;
        list.push_back(e);
    }
    Json profile;
    profile["format"] = kProfileFormat;
    profile["version"] = kProfileVersion;
    profile["units"] = kUnits;
    profile["items"] = list;
    return profile;
}

bool check_profile(const tools::ItemRegistry &registry, const Catalogue &catalogue, const Json &profile,
                   std::vector<ProfileEntry> &entries, std::vector<std::string> &errors) {
    // Faults in the profile's frame end the check at once, while faulty entries are collected so
    // that one run reports them all.
    if (!profile.is_object() || !profile.contains("items") || !profile["items"].is_array()) {
        errors.push_back("not a settings profile (an object with an \"items\" array)");
        return false;
    }
    if (!profile.contains("format") || profile["format"] != kProfileFormat) {
        errors.push_back("format " + (profile.contains("format") ? profile["format"].dump() : std::string("(none)")) +
                         " is not \"" + kProfileFormat + "\"");
        return false;
    }
    const Json version = profile.contains("version") ? profile["version"] : Json();
    if (!version.is_number_integer() || (version.get<int>() != 1 && version.get<int>() != kProfileVersion)) {
        errors.push_back("version " + (version.is_null() ? std::string("(none)") : version.dump()) +
                         " is not known (this program reads versions 1 and 2)");
        return false;
    }
    std::set<uint32_t> seen;
    // Counts bad entries too, so the number in a message is the entry's place in the file, from 1.
    size_t n = 0;
    for (const Json &e : profile["items"]) {
        ++n;
        ProfileEntry entry;
        std::string error;
        if (!check_entry(registry, catalogue, version.get<int>(), e, entry, error)) {
            errors.push_back("entry " + std::to_string(n) + ": " + error);
            continue;
        }
        // A second entry for an item would hold a `before` read ahead of the first one's change,
        // so duplicates are refused.
        if (!seen.insert(entry.item->d.id).second) {
            errors.push_back("entry " + std::to_string(n) + ": " + name_of(*entry.item) + " appears twice");
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return errors.empty();
}

ProfileApplied apply_profile(const tools::ItemRegistry &registry, const Catalogue &catalogue,
                             const std::vector<ProfileEntry> &entries, uint32_t operation) {
    ProfileApplied a;
    // Runs parallel to a.done: changed[k] is the entry behind a.done[k], which the way back
    // depends on.
    std::vector<const ProfileEntry *> changed;
    for (const ProfileEntry &e : entries) {
        if (e.unchanged) {
            ++a.same;
            continue;
        }
        Outcome outcome = apply_change(registry, catalogue, *e.item, e.before, e.change, operation, e.asked);
        if (!outcome.answered_ok()) {
            // The failed set goes into `failed` alone and is not put back. If A and B succeed and
            // C fails, B is restored, then A.
            a.failed = outcome;
            break;
        }
        a.done.push_back(outcome);
        changed.push_back(&e);
    }
    if (!a.failed) return a;
    // Back to the values read before, newest change first.
    for (size_t k = a.done.size(); k-- > 0;) {
        const ProfileEntry &e = *changed[k];
        const ItemView &item = *e.item;
        Change back;
        std::string error;
        // The item has changed since the check, so the way back starts from a fresh reading, while
        // the target comes from e.before.
        const Reading now = read_item(registry, item);
        const std::string setting = item.family->setting(catalogue, item, e.before);
        bool ok = !setting.empty() && parse_value(catalogue, item, now, setting, false, back, error);
        if (ok) ok = apply_change(registry, catalogue, item, now, back, operation, setting).answered_ok();
        // One failed restore clears the flag for good, but the loop goes on to the older changes.
        a.all_restored = a.all_restored && ok;
        a.restored.push_back({.item = &item, .value = a.done[k].before, .ok = ok});
    }
    return a;
}

}  // namespace brindlectl
