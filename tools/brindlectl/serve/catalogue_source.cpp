/*
 * Turns the registered items and their readings into the JSON a page draws, and carries sets and
 * profile imports back to the items. The item list is described once, in the constructor, while
 * values are read anew for each request. A set goes from the key to the item, a reading, the
 * parsed change, the call, the save and a view of the new reading. False with `error` means the
 * request could not be carried out; once a change has been tried the answer is true, and the JSON
 * tells of a bad status or a failed save. There is no lock here, so callers must make the calls
 * one at a time.
 */
#include "catalogue_source.h"

#include <cstdio>
#include <cstring>

#include "change.h"
#include "groups.h"
#include "settings_profile.h"
#include "text.h"

namespace serve {

using namespace brindlectl;

namespace {

// How the page draws each family of the family table, and how a number the page sends
// becomes a value the family parses: `raw` sends it as the value word (a menu's
// position), otherwise it is written in the item's units with `unit` after it.
// `control`: a menu, a slider with a field, a small form, a number field (the value
// word), or a read-only readout. Group headers draw nothing; read-only items a readout.
struct PageFamily {
    // Compared as text with the name in the item's family, so a renamed family falls through to
    // kUnknownFamily without any error.
    const char *family;
    const char *control;
    bool raw;
    const char *unit;
};
const PageFamily kPageFamilies[] = {
    {.family = "board voltage", .control = "slider", .raw = false, .unit = "mV"},
    {.family = "base clock", .control = "slider", .raw = false, .unit = "MHz"},
    {.family = "ratio", .control = "slider", .raw = false, .unit = ""},
    {.family = "range", .control = "slider", .raw = false, .unit = ""},
    {.family = "choice", .control = "menu", .raw = true, .unit = ""},
    {.family = "switch", .control = "menu", .raw = true, .unit = ""},
    {.family = "on/off", .control = "menu", .raw = true, .unit = ""},
    {.family = "internal voltage list", .control = "form", .raw = false, .unit = ""},
    {.family = "fan low-speed switch", .control = "form", .raw = false, .unit = ""},
    {.family = "fan multi-source switch", .control = "form", .raw = false, .unit = ""},
    {.family = "sensor", .control = "readout", .raw = false, .unit = ""},
    {.family = "list", .control = "readout", .raw = false, .unit = ""},
    {.family = "host-supplied temperature", .control = "number", .raw = true, .unit = ""},
    {.family = "number", .control = "number", .raw = true, .unit = ""},
};
// A family the page does not know yet is a number field.
const PageFamily kUnknownFamily = {.family = "", .control = "number", .raw = true, .unit = ""};

// The reference stays valid for the life of the program, as both the table and the fallback are
// constants of this file.
const PageFamily &page_family(const ItemView &item) {
    for (const PageFamily &f : kPageFamilies)
        if (std::strcmp(f.family, item.family->name) == 0) return f;
    return kUnknownFamily;
}

// The first match wins: a read-only item of a menu family becomes a readout and never reaches the
// table.
const char *control_of(const ItemView &item) {
    if (is_group_header(item.d.id)) return "none";
    if (is_read_only(item)) return "readout";
    return page_family(item).control;
}

bool is_sensor(const ItemView &item) { return std::strcmp(item.family->name, "sensor") == 0; }

std::string number_text(double v) {
    char buf[32];
    // %g drops trailing zeros, so 1200.0 gives "1200" and 100.5 gives "100.5". Ten significant
    // digits are enough to write any 32-bit whole number exactly.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Lookups with a null default end up here, so an absent key and a value that is not text both give
// an empty string.
std::string text_or_empty(const Json &j) { return j.is_string() ? j.get<std::string>() : std::string(); }

Json menu_field(const char *name, const Json &choices, const Json &value) {
    return {{"name", name}, {"kind", "menu"}, {"choices", choices}, {"value", value}};
}

// A form of fields the page joins as name=value pairs (numbers with their unit).
Json pairs_form(const Json &fields) {
    // A single form is still wrapped in an array, because "forms" is a list: the fan sources have
    // one form per fan.
    return Json::array({{{"label", ""}, {"prefix", ""}, {"join", "pairs"}, {"fields", fields}}});
}

// The voltage lists: offset and target in mV (an empty target is none), the mode.
Json voltage_list_forms(const Json &j) {
    // The three sub-items are taken by position below (offset, target, mode), so a shorter list
    // gives no form at all.
    if (!j.contains("sub_items") || !j["sub_items"].is_array() || j["sub_items"].size() < 3) return Json::array();
    const Json &subs = j["sub_items"];
    // A value that is not an object is replaced by an empty one, and the fields then show null
    // instead of the lookup throwing.
    const Json &value = j["value"].is_object() ? j["value"] : Json::object();
    // The limits come from the sub-item and the current value from `value`. Each sub-item passed
    // in must have a "range" with a minimum, a maximum and a step.
    auto number = [&](const char *name, const Json &sub, const char *key, bool empty_is_none) {
        Json f = {{"name", name}, {"kind", "number"}, {"unit", "mV"}, {"value", value.value(key, Json())},
                  {"minimum", sub["range"]["minimum"]}, {"maximum", sub["range"]["maximum"]},
                  {"step", sub["range"]["step"]}};
        if (empty_is_none) f["empty"] = "none";
        return f;
    };
    Json fields = Json::array();
    fields.push_back(number("offset", subs[0], "offset_mv", false));
    fields.push_back(number("target", subs[1], "target_mv", true));
    fields.push_back(menu_field("mode", subs[2].value("choices", Json::array()), value.value("mode", Json())));
    return pairs_form(fields);
}

// The fan low-speed switches: the switch, and the mode it runs while off.
Json fan_switch_forms(const Json &j) {
    const Json set_as = j.value("set_as", Json::object());
    std::string sensed = j["value"].is_object() ? text_or_empty(j["value"].value("sensed_mode", Json())) : "";
    // The sensed mode is lowered before it is used as the menu's value; the choices themselves are
    // passed on as they are.
    for (char &c : sensed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Json fields = Json::array();
    // The switch menu has a null value, so it shows no current position; only the mode menu is
    // filled from the reading.
    fields.push_back(menu_field("switch", set_as.value("switch", Json::array()), nullptr));
    fields.push_back(menu_field("mode", set_as.value("mode", Json::array()), sensed.empty() ? Json() : Json(sensed)));
    return pairs_form(fields);
}

// The multi-source switch: a form per fan, its sources by label (none: empty).
Json fan_sources_forms(const Json &j) {
    Json forms = Json::array();
    // The empty string comes first and is the choice for no source.
    Json choices = Json::array({""});
    for (const Json &c : j.value("source_choices", Json::array())) choices.push_back(c);
    // Three menus per fan when the item does not tell its maximum.
    const size_t most = j.value("max_sources", 3u);
    if (!j["value"].is_array()) return forms;
    for (const Json &fan : j["value"]) {
        const Json labels = fan.value("labels", Json::array());
        Json fields = Json::array();
        // Each fan gets the same number of menus, filled or not: with a maximum of 3 and one
        // label, the first menu shows the label and the other two show the empty choice.
        for (size_t k = 0; k < most; ++k) {
            const std::string name = "source " + std::to_string(k + 1);
            fields.push_back(menu_field(name.c_str(), choices, k < labels.size() ? labels[k] : Json("")));
        }
        // The fan's number goes into the prefix, so fan 2 gets "2=" in front of its list.
        forms.push_back({{"label", fan.value("header", Json(""))},
                         {"prefix", std::to_string(fan.value("fan", 0u)) + "="},
                         {"join", "list"},
                         {"fields", fields}});
    }
    return forms;
}

// Ties a family name to the function that builds its forms. `j` is the item as item_json gives it,
// not the page's own JSON.
struct FormBuilder {
    const char *family;
    Json (*forms)(const Json &j);
};
const FormBuilder kForms[] = {
    {.family = "internal voltage list", .forms = voltage_list_forms},
    {.family = "fan low-speed switch", .forms = fan_switch_forms},
    {.family = "fan multi-source switch", .forms = fan_sources_forms},
};

}  // namespace

// The board's items must be registered before this runs, as the list is not built again later. The
// board is held by reference and has to outlive this object.
CatalogueSource::CatalogueSource(tools::BoardSession &board)
    : board_(board), catalogue_(describe_all(board.registry(), board.base_clock_khz())) {}

const ItemView *CatalogueSource::find(const std::string &key, std::string &error) const {
    return find_item(catalogue_.items, key, error);
}

// Makes no call to the item: everything comes from the description and the reading passed in, so a
// set can show the reading it already has.
Json CatalogueSource::view(const ItemView &item, const Reading &r) const {
    const Json tool = item_json(catalogue_, item, r);
    const Group g = group_of(item.d.id);
    const bool write_only = is_write_only(item, r);
    Json j;
    j["id"] = tool["id"];
    j["label"] = tool["label"];
    j["group"] = {{"number", g.number}, {"name", g.name ? Json(g.name) : Json()}, {"title", group_title(g)}};
    j["family"] = item.family->name;
    j["control"] = control_of(item);
    j["status"] = r.s.status;
    j["status_name"] = status_name(r.s.status);
    // The at-default bit is looked at only when the status is good; with a failed status
    // at_default is false whatever the bits are.
    j["marks"] = {{"read_only", tool["read_only"]}, {"write_only", write_only}, {"internal", tool["internal"]},
                  {"settable", tool["settable"]},
                  {"at_default", status_ok(r.s.status) && (r.s.status & kStatusAtDefault) != 0}};
    j["raw"] = r.s.value;
    // A write-only item shows "-" and null here, so that its number is not taken for a setting;
    // "raw" above still carries the word as read.
    j["value"] = {{"text", write_only ? std::string("-") : tool.value("text", std::string())},
                  {"json", write_only ? Json() : tool.value("value", Json())},
                  {"unit", text_or_empty(tool.value("unit", Json()))}};
    // The range is copied because the tool's JSON is const. Unit and text are filled in, so the
    // page finds both in every range it gets.
    if (tool.contains("range")) {
        Json range = tool["range"];
        if (!range.contains("unit")) range["unit"] = "";
        range["text"] = tool["detail"];
        j["range"] = range;
    }
    // The index in the label list is the position to send back: the third label gets position 2.
    if (tool.contains("choices") && tool["choices"].is_array()) {
        Json choices = Json::array();
        for (size_t p = 0; p < tool["choices"].size(); ++p)
            choices.push_back({{"position", p}, {"label", tool["choices"][p]}});
        j["choices"] = choices;
    }
    if (tool.contains("limits")) j["limits"] = tool["limits"];
    // Families without a builder get no "forms" key at all, while a builder that finds too little
    // gives an empty list.
    for (const FormBuilder &f : kForms)
        if (std::strcmp(f.family, item.family->name) == 0) j["forms"] = f.forms(tool);
    if (tool.contains("setting")) j["setting"] = tool["setting"];
    j["detail"] = tool["detail"];
    if (!r.note.empty()) j["note"] = r.note;
    return j;
}

Json CatalogueSource::catalogue() {
    Json out = Json::array();
    for (const ItemView &item : catalogue_.items) {
        const Group g = group_of(item.d.id);
        // A new group starts whenever the number differs from the last group's, which relies on a
        // group's items standing next to each other; a scattered group would appear more than
        // once.
        if (out.empty() || out.back()["number"] != g.number)
            out.push_back({{"number", g.number}, {"name", g.name ? Json(g.name) : Json()},
                           {"title", group_title(g)}, {"items", Json::array()}});
        out.back()["items"].push_back(view(item, read_item(board_.registry(), item)));
    }
    return out;
}

bool CatalogueSource::item(const std::string &key, Json &out, std::string &error) {
    const ItemView *item = find(key, error);
    if (!item) return false;
    out = view(*item, read_item(board_.registry(), *item));
    return true;
}

// Refusals before apply_change return false and leave the item as it was. After it the answer is
// true even for a bad status, so the caller has to look at "ok", "saved" and "differs".
bool CatalogueSource::set(const SetRequest &request, Json &out, std::string &error) {
    const ItemView *item = find(request.item, error);
    if (!item) return false;
    const tools::ItemRegistry &registry = board_.registry();
    Change change;
    // A read-only item is refused before it is called at all.
    if (is_read_only(*item) && !parse_value(catalogue_, *item, Reading{}, "", false, change, error)) return false;
    if (!request.save && !request.apply)
        return error = "neither save nor apply: the item would change nothing", false;

    const PageFamily &family = page_family(*item);
    std::string asked;
    bool raw = false;
    // Text wins over raw, and raw over number, when a request carries more than one. Text is
    // parsed as typed, raw is the value word itself, and a number is read by the item's family.
    if (request.text) {
        asked = *request.text;
    } else if (request.raw) {
        asked = std::to_string(*request.raw);
        raw = true;
    } else if (request.number) {
        const double n = *request.number;
        raw = family.raw;
        // The range is tested before the cast, because converting a double outside 32 bits is
        // undefined. The cast also finds fractions: 2.5 becomes 2, which no longer equals it, and
        // is refused.
        if (raw && (n < 0 || n > 0xFFFFFFFFu || n != static_cast<double>(static_cast<uint32_t>(n))))
            return error = "\"" + item->name() + "\" takes a position, a whole number from 0", false;
        // For a menu 2 stays the position "2"; for a board voltage 1250 becomes "1250mV", and for
        // a base clock 100.5 becomes "100.5MHz".
        asked = raw ? std::to_string(static_cast<uint32_t>(n)) : number_text(n) + family.unit;
    } else {
        return error = "no value given (\"value\" in units, or \"raw\")", false;
    }
    // Read just before the change, since both the parser and apply_change work from the item's
    // present state.
    const Reading before = read_item(registry, *item);
    if (!parse_value(catalogue_, *item, before, asked, raw, change, error)) return false;

    const uint32_t operation = (request.save ? kOperationSave : 0) | (request.apply ? kOperationApply : 0);
    // The "#" marks the recorded text as a position, so "#2" is told apart from a 2 in the item's
    // units.
    Outcome outcome = apply_change(registry, catalogue_, *item, before, change, operation, raw ? "#" + asked : asked);
    std::string save_error;
    // The board's state is saved after every attempt, also for an apply without save and after a
    // set that failed. An error here does not undo the change; it is reported next to the result.
    const bool saved = board_.save(save_error);
    // The read-back is the one in this process (apply_change reads the item again). The
    // command line's next-run check starts brindlectl afresh on a snapshot of the saved
    // state; the server keeps this module loaded for its whole life, so it tells that
    // the saved value was not read by a fresh load.
    if (operation & kOperationSave)
        next_run_check(outcome, nullptr, "the server keeps the module loaded; a fresh run reads it after the server");

    // Uses the reading apply_change took after the set, so the page sees the same values the
    // verdict was based on.
    const Json readback = view(*item, outcome.after);
    out = Json::object();
    out["item"] = hex_id(item->d.id);
    out["label"] = item->label ? Json(*item->label) : Json();
    out["sent"] = Json::object();
    // A change can take several calls: "sent" shows the first request, the status further down
    // comes from the last answer. With no call at all "sent" stays an empty object and the status
    // is 0.
    if (!outcome.calls.empty()) {
        const Request &first = outcome.calls.front().request;
        out["sent"] = {{"value", first.value}, {"operation", operation}, {"text", asked}};
        if (first.has_data) out["sent"]["data"] = hex_bytes(first.data);
    }
    const uint32_t status = outcome.calls.empty() ? 0 : outcome.calls.back().answer.status;
    out["status"] = status;
    out["status_name"] = status_name(status);
    out["ok"] = outcome.answered_ok();
    out["saved"] = saved;
    if (!saved) out["save_error"] = save_error;
    out["readback"] = readback;
    out["expected"] = outcome.wanted;
    // Only the comparison made in this process counts here; the next-run check noted above does
    // not set this flag.
    const bool differs = outcome.now.check == Check::Differs;
    out["differs"] = differs;
    out["result"] = outcome.result();
    out["verdict"] = outcome.verdict();
    out["outcome"] = outcome_json(catalogue_, outcome);
    if (differs)
        out["message"] = "\"" + item->name() + "\" reads back " + readback["value"]["text"].get<std::string>() +
                         ", not " + outcome.wanted;
    return true;
}

// Gives id, label and unit; sensors() gives the values under the same ids and in the same order.
// Each sensor is read here too, because its unit comes out of the family's JSON for a reading.
Json CatalogueSource::sensor_list() {
    Json list = Json::array();
    for (const ItemView &item : catalogue_.items)
        if (is_sensor(item)) {
            const Json j = item.family->json(catalogue_, item, read_item(board_.registry(), item));
            list.push_back({{"id", hex_id(item.d.id)}, {"label", item.label ? Json(*item.label) : Json()},
                            {"unit", text_or_empty(j.value("unit", Json()))}});
        }
    return list;
}

Json CatalogueSource::sensors() {
    Json list = Json::array();
    for (const ItemView &item : catalogue_.items) {
        if (!is_sensor(item)) continue;
        const Reading r = read_item(board_.registry(), item);
        // A sensor that fails stays in the list with a null value and "-", so the rows keep
        // matching sensor_list().
        const bool ok = status_ok(r.s.status);
        const Json j = item.family->json(catalogue_, item, r);
        list.push_back({{"id", hex_id(item.d.id)},
                        {"value", ok ? j.value("value", Json()) : Json()},
                        {"text", ok ? item.family->text(catalogue_, item, r) : "-"}});
    }
    return list;
}

bool CatalogueSource::export_profile(Json &profile, std::string &error) {
    Json skipped;
    // The namespace is needed: inside the class the plain name finds this method and hides the
    // free function.
    profile = brindlectl::export_profile(board_.registry(), catalogue_, skipped);
    // Tested before "skipped" is added, because indexing a null value by key would silently turn
    // it into an object.
    if (!profile.is_object()) return error = "the export wrote no profile", false;
    profile["skipped"] = skipped;
    return true;
}

// Takes the command line's path of check, apply and save, but keeps the session open, so "differs"
// rests on the read-back in this process alone.
bool CatalogueSource::import_profile(const Json &profile, bool apply, Json &report, std::string &error) {
    const uint32_t operation = kOperationSave | (apply ? kOperationApply : 0);
    report = {{"command", "import"}, {"operation", operation}};
    std::vector<ProfileEntry> entries;
    std::vector<std::string> errors;
    // All entries are checked before any item is set. The errors go out twice: as a list in the
    // report and joined with "; " in `error`.
    if (!check_profile(board_.registry(), catalogue_, profile, entries, errors)) {
        report["result"] = "refused";
        report["errors"] = errors;
        error = "refused, nothing was changed";
        for (const std::string &e : errors) error += "; " + e;
        return false;
    }
    const ProfileApplied applied = apply_profile(board_.registry(), catalogue_, entries, operation);
    std::string save_error;
    // Saved after a rollback too, so the folder follows what the items hold once they have been
    // put back.
    const bool saved = board_.save(save_error);
    size_t differ = 0;
    Json changed = Json::array();
    for (const Outcome &o : applied.done) {
        // The comparison adds 0 or 1 to the count.
        differ += o.now.check == Check::Differs;
        changed.push_back(outcome_json(catalogue_, o));
    }
    // A failure on the first change is "refused", a later one "rolled back". The latter does not
    // promise that each item returned to its old value; all_restored tells that.
    report["result"] = applied.failed ? (applied.done.empty() ? "refused" : "rolled back")
                       : differ       ? "differs"
                                      : "done";
    report["changed"] = changed;
    report["unchanged"] = applied.same;
    report["differ"] = differ;
    report["saved"] = saved;
    if (!saved) report["save_error"] = save_error;
    if (applied.failed) {
        Json restored = Json::array();
        for (const PutBack &p : applied.restored)
            restored.push_back(
                {{"id", hex_id(p.item->d.id)}, {"label", p.item->name()}, {"value", p.value}, {"ok", p.ok}});
        report["failed"] = outcome_json(catalogue_, *applied.failed);
        report["restored"] = restored;
        report["all_restored"] = applied.all_restored;
    }
    // True even when an item failed: the profile was accepted, and "result" tells how it went.
    return true;
}

}  // namespace serve
