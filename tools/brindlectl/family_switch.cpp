// Two-state switches (the second id byte 0x07 with the range 0 .. 1): off or on.
#include "family_entries.h"
#include "family_parts.h"
#include "text.h"

namespace brindlectl {

namespace {

const char *const kStates[2] = {"off", "on"};

bool matches(const ItemView &item) {
    const HostDescriptor &d = item.d;
    return item.shape == Shape::Range && id_kind(d.id) == kKindSwitch && minimum_value(d) == 0 &&
           d.step == 1 && d.count == 2;
}

std::string text(const Catalogue &, const ItemView &, const Reading &r) {
    const uint32_t v = r.s.value;
    return v < 2 ? format("%u (%s)", v, kStates[v]) : format("%u (out of range)", v);
}

Json json(const Catalogue &, const ItemView &, const Reading &r) {
    const uint32_t v = r.s.value;
    return {{"value", v},
            {"unit", nullptr},
            {"raw", v},
            {"position", v},
            {"state", v < 2 ? Json(kStates[v]) : Json()},
            {"range", {{"minimum", 0}, {"maximum", 1}, {"step", 1}}},
            {"choices", {kStates[0], kStates[1]}}};
}

std::string detail(const Catalogue &, const ItemView &) { return "range 0 .. 1"; }

bool parse(const Catalogue &catalogue, const ItemView &item, const Reading &current,
           const std::string &text, Change &out, std::string &error) {
    const std::string t = lower(trim(text));
    for (uint32_t v = 0; v < 2; ++v)
        if (t == kStates[v] || t == format("%u", v)) return single_call(catalogue, item, current, v, out);
    return error = bad_value(item, text, "on or off (1 or 0)"), false;
}

std::string setting(const Catalogue &, const ItemView &, const Reading &r) {
    return r.s.value < 2 ? kStates[r.s.value] : format("#%u", r.s.value);
}

std::vector<std::string> words(const Catalogue &, const ItemView &) { return {kStates[0], kStates[1]}; }

}  // namespace

const Family kSwitchFamily = {
    .name = "switch",
    .exported = true,
    .matches = matches,
    .complete = no_more_reads,
    .text = text,
    .brief = brief_is_text,
    .json = json,
    .detail = detail,
    .parse = parse,
    .setting = setting,
    .words = words,
};

}  // namespace brindlectl
