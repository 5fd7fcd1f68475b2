#include "catalogue_source.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "board_view.h"
#include "cpu_view.h"
#include "groups.h"
#include "settings_profile.h"
#include "watch.h"

namespace serve {

using namespace brindlectl;

namespace {

bool is_header(const ItemView &item) { return is_group_header(item.d.id); }
bool is_reading(const ItemView &item) { return item.shape == Shape::Reading; }
bool is_choice(const ItemView &item) { return item.shape == Shape::Choice; }
bool is_range(const ItemView &item) { return item.shape == Shape::Range; }
bool is_list(const ItemView &item) { return item.shape == Shape::List; }
bool is_any(const ItemView &) { return true; }

// How each family of items is shown and taken: the first row whose test matches.
// `control` is what a page draws: a menu, a slider with a field, a small form, a
// number field, a read-only readout, or nothing (group headers).
struct Family {
    const char *name;
    const char *control;
    bool (*matches)(const ItemView &);
};
const Family kFamilies[] = {
    {.name = "header", .control = "none", .matches = is_header},
    {.name = "voltage_list", .control = "form", .matches = is_voltage_list},
    {.name = "fan_switch", .control = "form", .matches = is_fan_low_speed_switch},
    {.name = "fan_sources", .control = "form", .matches = is_fan_multi_source},
    {.name = "reading", .control = "readout", .matches = is_reading},
    {.name = "voltage", .control = "slider", .matches = is_board_voltage},
    {.name = "choice", .control = "menu", .matches = is_choice},
    {.name = "range", .control = "slider", .matches = is_range},
    {.name = "list", .control = "readout", .matches = is_list},
    {.name = "number", .control = "number", .matches = is_any},
};

const Family &family_of(const ItemView &item) {
    for (const Family &f : kFamilies)
        if (f.matches(item)) return f;
    return kFamilies[sizeof kFamilies / sizeof kFamilies[0] - 1];
}
bool family_is(const ItemView &item, const char *name) { return std::strcmp(family_of(item).name, name) == 0; }

// The unit of a hardware-monitor reading, by the kind in its id.
const char *sensor_unit(uint32_t id) {
    switch (id_kind(id)) {
    case kKindTemperature: return "\xC2\xB0" "C";
    case kKindFanSpeed: return "rpm";
    case kKindVoltage: return "V";
    default: return "";
    }
}
bool is_sensor(const ItemView &item) {
    return is_reading(item) && group_of(item.d.id).number == 0x06 && *sensor_unit(item.d.id) != '\0';
}

std::string hex_bytes(const std::vector<uint8_t> &data) {
    std::string hex;
    for (uint8_t b : data) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", b);
        hex += buf;
    }
    return hex;
}

uint32_t word_at(const std::vector<uint8_t> &data, size_t index) {
    uint32_t w = 0;
    if ((index + 1) * 4 <= data.size()) std::memcpy(&w, data.data() + index * 4, 4);
    return w;
}

std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// The voltage items' sub-item list: three records of seven words (id, position, flags,
// default, minimum in signed 24-bit mV, step, count), then the terminator.
constexpr size_t kSubItemWords = 7;
const char *const kSubItemNames[] = {"offset", "target", "mode"};
struct SubItem {
    int32_t minimum_mv;
    uint32_t position, step, count;
    int32_t mv() const { return minimum_mv + static_cast<int32_t>(position * step); }
};
bool sub_item(const Reading &r, size_t i, SubItem &s) {
    if (r.data.size() < (3 * kSubItemWords + 1) * 4 || word_at(r.data, i * kSubItemWords) != i) return false;
    s.position = word_at(r.data, i * kSubItemWords + 1);
    s.minimum_mv = static_cast<int32_t>(word_at(r.data, i * kSubItemWords + 4) << 8) >> 8;
    s.step = word_at(r.data, i * kSubItemWords + 5);
    s.count = word_at(r.data, i * kSubItemWords + 6);
    return true;
}

Json choice_list(std::initializer_list<const char *> names) {
    Json list = Json::array();
    for (const char *n : names) list.push_back(n);
    return list;
}

// The form of a voltage list: offset and target in mV, the mode by name.
Json voltage_list_forms(const Reading &r, Json &value) {
    SubItem s[3];
    for (size_t i = 0; i < 3; ++i)
        if (!sub_item(r, i, s[i])) return Json::array();
    value = {{"offset", s[0].mv()}, {"target", s[1].position == 0 ? Json() : Json(s[1].mv())},
             {"mode", s[2].position == 1 ? "override" : "adaptive"}};
    Json fields = Json::array();
    fields.push_back({{"name", "offset"}, {"kind", "number"}, {"unit", "mV"}, {"value", s[0].mv()},
                      {"minimum", s[0].minimum_mv}, {"maximum", s[0].minimum_mv + int32_t(s[0].count) - 1},
                      {"step", 1}});
    fields.push_back({{"name", "target"}, {"kind", "number"}, {"unit", "mV"}, {"value", value["target"]},
                      {"minimum", s[1].minimum_mv + 1},
                      {"maximum", s[1].minimum_mv + int32_t(s[1].count) - 1}, {"step", 1},
                      {"empty", "none"}});
    fields.push_back({{"name", "mode"}, {"kind", "menu"}, {"choices", choice_list({"adaptive", "override"})},
                      {"value", value["mode"]}});
    return Json::array({{{"label", ""}, {"prefix", ""}, {"join", "pairs"}, {"fields", fields}}});
}

// The form of a fan low-speed switch: the switch, and the mode it runs while off.
Json fan_switch_forms(const Reading &r, Json &value) {
    const char *mode = r.s.value == 1 ? "pwm" : "dc";
    value = {{"mode", mode}};
    Json fields = Json::array();
    fields.push_back({{"name", "switch"}, {"kind", "menu"}, {"choices", choice_list({"on", "off"})},
                      {"value", nullptr}});
    fields.push_back({{"name", "mode"}, {"kind", "menu"}, {"choices", choice_list({"pwm", "dc"})},
                      {"value", mode}});
    return Json::array({{{"label", ""}, {"prefix", ""}, {"join", "pairs"}, {"fields", fields}}});
}

}  // namespace

CatalogueSource::CatalogueSource(tools::BoardSession &board) : board_(board), items_(describe_all(board.registry())) {}

const ItemView *CatalogueSource::find(const std::string &key, bool writable, std::string &error) const {
    const ItemView *item = find_item(items_, key, error);
    if (item || !writable || error.empty()) return item;
    // A label shared with a reading ("DRAM Voltage") names the one that takes a value.
    std::vector<ItemView> settable;
    for (const ItemView &i : items_)
        if (!is_read_only(i)) settable.push_back(i);
    std::string again;
    if (const ItemView *w = find_item(settable, key, again)) return &items_[w->index];
    return nullptr;
}

Json CatalogueSource::view(const ItemView &item, const Reading &r) const {
    const Family &family = family_of(item);
    const Group g = group_of(item.d.id);
    const bool read_only = is_read_only(item), write_only = is_write_only(item, r);
    Json j;
    j["id"] = "0x" + id_text(item.d.id);
    j["label"] = item.label ? Json(*item.label) : Json();
    j["group"] = {{"number", g.number}, {"name", g.name ? Json(g.name) : Json()}, {"title", group_title(g)}};
    j["family"] = family.name;
    j["control"] = read_only && std::strcmp(family.control, "none") != 0 ? "readout" : family.control;
    j["status"] = r.s.status;
    j["status_name"] = status_name(r.s.status);
    j["marks"] = {{"read_only", read_only}, {"write_only", write_only}, {"internal", is_internal(item)},
                  {"settable", is_settable(item, r)},
                  {"at_default", status_ok(r.s.status) && (r.s.status & kStatusAtDefault) != 0}};
    j["raw"] = r.s.value;

    const Json tool = item_json(item, r);
    std::string text = write_only ? "-" : value_text(item, r);
    Json value = tool.contains("value") ? tool["value"] : Json();
    std::string unit;
    Json forms;
    if (family_is(item, "reading")) {
        if (status_ok(r.s.status) && *sensor_unit(item.d.id)) {
            unit = sensor_unit(item.d.id);
            value = std::strtod(sensor_number(item.d.id, r.s.value).c_str(), nullptr);
            text = sensor_text(item.d.id, r.s.value);
        }
        j["limits"] = {{"low", item.d.lowLimit}, {"high", item.d.highLimit}};
    } else if (family_is(item, "voltage")) {
        unit = "mV";
        value = static_cast<double>(microvolts_at(item, r.s.value)) / 1000.0;
        j["range"] = {{"minimum", static_cast<double>(microvolts_at(item, 0)) / 1000.0},
                      {"maximum", static_cast<double>(microvolts_at(item, item.d.count - 1)) / 1000.0},
                      {"step", static_cast<double>(microvolts_at(item, 1) - microvolts_at(item, 0)) / 1000.0},
                      {"unit", unit}, {"text", voltage_range_text(item)}};
    } else if (family_is(item, "range")) {
        value = actual_of(item.d, r.s.value);
        j["range"] = {{"minimum", actual_of(item.d, 0)},
                      {"maximum", actual_of(item.d, item.d.count ? item.d.count - 1 : 0)},
                      {"step", item.d.step}, {"unit", ""}, {"text", range_text(item)}};
    } else if (family_is(item, "choice")) {
        Json choices = Json::array();
        for (size_t p = 0; p < item.options.size(); ++p)
            choices.push_back({{"position", p}, {"label", item.options[p] ? Json(*item.options[p]) : Json()}});
        j["choices"] = choices;
        value = r.s.value;
    } else if (family_is(item, "voltage_list")) {
        forms = voltage_list_forms(r, value);
        text = cpu_value_text(item, r).value_or("");
    } else if (family_is(item, "fan_switch")) {
        forms = fan_switch_forms(r, value);
    } else if (family_is(item, "fan_sources")) {
        forms = Json::array();
        value = Json::array();
        Json sources = Json::array({""});
        for (const ItemView &s : items_)
            if (is_reading(s) && id_kind(s.d.id) == kKindTemperature && s.label) sources.push_back(*s.label);
        std::stringstream names(r.text);
        for (const auto &[fan, ids] : r.fans) {
            std::string segment, name = "fan " + std::to_string(fan);
            if (std::getline(names, segment, ';')) name = segment.substr(segment.find_first_not_of(' '));
            name = name.substr(0, name.find(':'));
            Json labels = Json::array(), fields = Json::array();
            for (uint32_t id : ids)
                for (const ItemView &s : items_)
                    if (s.d.id == id) labels.push_back(s.label ? *s.label : id_text(id));
            for (size_t k = 0; k < 3; ++k)
                fields.push_back({{"name", "source " + std::to_string(k + 1)}, {"kind", "menu"},
                                  {"choices", sources}, {"value", k < labels.size() ? labels[k] : Json("")}});
            value.push_back({{"fan", fan}, {"name", name}, {"sources", labels}});
            forms.push_back({{"label", name}, {"prefix", std::to_string(fan) + "="}, {"join", "list"},
                             {"fields", fields}});
        }
    } else if (family_is(item, "list")) {
        value = hex_bytes(r.data);
    }
    if (write_only) value = nullptr;
    j["value"] = {{"text", text}, {"json", value}, {"unit", unit}};
    if (!forms.is_null()) j["forms"] = forms;
    if (!r.note.empty()) j["note"] = r.note;
    return j;
}

Json CatalogueSource::catalogue() {
    Json out = Json::array();
    for (const ItemView &item : items_) {
        const Group g = group_of(item.d.id);
        if (out.empty() || out.back()["number"] != g.number)
            out.push_back({{"number", g.number}, {"name", g.name ? Json(g.name) : Json()},
                           {"title", group_title(g)}, {"items", Json::array()}});
        out.back()["items"].push_back(view(item, read_item(board_.registry(), item)));
    }
    return out;
}

bool CatalogueSource::item(const std::string &key, Json &out, std::string &error) {
    const ItemView *item = find(key, false, error);
    if (!item) return false;
    out = view(*item, read_item(board_.registry(), *item));
    return true;
}

bool CatalogueSource::set(const SetRequest &request, Json &out, std::string &error) {
    const ItemView *item = find(request.item, true, error);
    if (!item) return false;
    const std::string name = item->label ? *item->label : id_text(item->d.id);
    if (is_read_only(*item)) return error = "\"" + name + "\" is read-only", false;
    if (!request.save && !request.apply)
        return error = "neither save nor apply: the item would change nothing", false;
    const tools::ItemRegistry &registry = board_.registry();
    const bool list = item->shape == Shape::List;

    std::optional<std::string> text = request.text;
    if (!text && request.number) {
        const double n = *request.number;
        if (family_is(*item, "voltage")) text = number_text(n) + "mV";
        else if (family_is(*item, "range")) text = "=" + number_text(n);
        else text = number_text(n);
    }
    uint32_t value = 0;
    std::vector<uint8_t> data;
    if (list) {
        if (!text) return error = "\"" + name + "\" takes its value as text (" + board_list_form(*item) + ")", false;
        const Reading current = read_item(registry, *item);
        const bool ok = is_voltage_list(*item)
                            ? voltage_list_from_text(current, *text, data, error)
                            : is_board_list(*item) && board_list_from_text(items_, *item, current, *text, data, error);
        if (!ok) {
            if (error.empty()) error = "\"" + name + "\" takes no value from a host";
            return false;
        }
    } else if (request.raw) {
        value = *request.raw;
    } else if (!text) {
        return error = "no value given (\"value\" in units, or \"raw\")", false;
    } else if (!parse_value(*item, *text, value, error)) {
        return false;
    }

    const uint32_t operation = (request.save ? kOperationSave : 0) | (request.apply ? kOperationApply : 0);
    const HostStatus s = write_item(registry, *item, value, operation, list ? &data : nullptr);
    std::string save_error;
    const bool saved = board_.save(save_error);
    const Reading after = read_item(registry, *item);

    bool differs = false;
    std::string expected;
    if (family_is(*item, "voltage_list")) {
        for (size_t at = 0; at + 1 < data.size() / 4; at += 2) {
            const uint32_t index = word_at(data, at);
            SubItem sub{};
            if (index < 3 && sub_item(after, index, sub) && sub.position != word_at(data, at + 1)) differs = true;
        }
        expected = *text;
    } else if (family_is(*item, "fan_sources")) {
        const uint32_t fan = word_at(data, 0);
        std::vector<uint32_t> wanted;
        for (size_t w = 1; word_at(data, w) != 0xFFFFFFFF && w < data.size() / 4; ++w) wanted.push_back(word_at(data, w));
        differs = true;
        for (const auto &[f, ids] : after.fans)
            if (f == fan) differs = ids != wanted;
        expected = *text;
    } else if (family_is(*item, "fan_switch")) {
        differs = data.size() == 2 && data[0] == 0 && after.s.value != data[1];
        expected = *text;
    } else {
        differs = after.s.value != value;
        Reading wanted = after;
        wanted.s.value = value;
        expected = value_text(*item, wanted);
    }
    const Json readback = view(*item, after);
    out = Json::object();
    out["item"] = "0x" + id_text(item->d.id);
    out["label"] = item->label ? Json(*item->label) : Json();
    out["sent"] = {{"value", value}, {"operation", operation}};
    if (text) out["sent"]["text"] = *text;
    if (list) out["sent"]["data"] = hex_bytes(data);
    out["status"] = s.status;
    out["status_name"] = status_name(s.status);
    out["ok"] = status_ok(s.status);
    out["saved"] = saved;
    if (!saved) out["save_error"] = save_error;
    out["readback"] = readback;
    out["expected"] = expected;
    out["differs"] = differs;
    if (differs)
        out["message"] = "\"" + name + "\" reads back " + readback["value"]["text"].get<std::string>() + ", not " +
                         expected;
    return true;
}

Json CatalogueSource::sensor_list() {
    Json list = Json::array();
    for (const ItemView &item : items_)
        if (is_sensor(item))
            list.push_back({{"id", "0x" + id_text(item.d.id)}, {"label", item.label ? Json(*item.label) : Json()},
                            {"unit", sensor_unit(item.d.id)}});
    return list;
}

Json CatalogueSource::sensors() {
    Json list = Json::array();
    for (const ItemView &item : items_) {
        if (!is_sensor(item)) continue;
        const Reading r = read_item(board_.registry(), item);
        const bool ok = status_ok(r.s.status);
        list.push_back({{"id", "0x" + id_text(item.d.id)},
                        {"value", ok ? Json(std::strtod(sensor_number(item.d.id, r.s.value).c_str(), nullptr)) : Json()},
                        {"text", ok ? sensor_text(item.d.id, r.s.value) : "-"}});
    }
    return list;
}

namespace {

// Runs `fn` with standard output going to a scratch file; what it printed. (The
// profile code reports on standard output; the server's own lines go to stderr.)
std::string captured_stdout(const std::function<void()> &fn) {
    std::FILE *scratch = std::tmpfile();
    if (!scratch) {
        fn();
        return std::string();
    }
    std::fflush(stdout);
    std::FILE *saved = stdout;
    stdout = scratch;
    fn();
    std::fflush(scratch);
    stdout = saved;
    std::string text;
    std::rewind(scratch);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, scratch)) > 0;) text.append(buf, n);
    std::fclose(scratch);
    return text;
}

// A scratch folder for one profile exchange, removed with it.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        char tmpl[] = "/tmp/brindle-serve-XXXXXX";
        if (::mkdtemp(tmpl)) path = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

bool CatalogueSource::export_profile(Json &profile, std::string &error) {
    bool ok = false;
    const std::string text = captured_stdout([&] { ok = export_settings(board_, "-", true); });
    if (!ok) return error = "the export failed", false;
    profile = Json::parse(text, nullptr, false);
    if (profile.is_discarded()) return error = "the export wrote no profile", false;
    return true;
}

bool CatalogueSource::import_profile(const Json &profile, bool apply, Json &report, std::string &error) {
    ScratchFolder scratch;
    if (scratch.path.empty()) return error = "no scratch folder for the profile", false;
    const std::string file = (scratch.path / "profile.json").string();
    std::ofstream(file) << profile.dump();
    ImportResult result = ImportResult::Refused;
    const std::string text = captured_stdout([&] { result = import_settings(board_, file, apply, true); });
    report = Json::parse(text, nullptr, false);
    if (report.is_discarded()) report = Json::object();
    report.erase("file");
    if (result == ImportResult::Refused) {
        error = "refused, nothing was changed";
        if (report.contains("errors") && report["errors"].is_array())
            for (const Json &e : report["errors"]) error += "; " + e.get<std::string>();
        return false;
    }
    return true;
}

}  // namespace serve
