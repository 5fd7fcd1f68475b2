// Two-state switches (the second id byte 0x07 with the range 0 .. 1): off or on.
#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace switch_family {
namespace {

bool matches(const ItemView &item) {
    const HostDescriptor &d = item.d;
    // Only the exact grid 0 .. 1 is taken. With minimum 0 and step 1 the position equals the
    // value, which the functions below rely on when they use the reading directly.
    return item.shape == Shape::Range && id_kind(d.id) == kKindSwitch && minimum_value(d) == 0 &&
           d.step == 1 && d.count == 2;
}

std::string text(const Catalogue &, const ItemView &, const Reading &r) {
    const uint32_t v = r.s.value;
    // The test guards the two labels: 1 gives "1 (on)", while 2 has no label and is marked
    // instead.
    return v < 2 ? format("%u (%s)", v, kOnOff[v]) : format("%u (out of range)", v);
}

Json json(const Catalogue &, const ItemView &, const Reading &r) {
    const uint32_t v = r.s.value;
    return {{"value", v},
            {"unit", nullptr},
            {"raw", v},
            {"position", v},
            {"state", v < 2 ? Json(kOnOff[v]) : Json()},
            {"range", {{"minimum", 0}, {"maximum", 1}, {"step", 1}}},
            {"choices", {kOnOff[0], kOnOff[1]}}};
}

std::string detail(const Catalogue &, const ItemView &) { return "range 0 .. 1"; }

}  // namespace
}  // namespace switch_family

// It must come before the range family in the table, which would take the same items and show only
// the number.
const Family kSwitchFamily = {
    .name = "switch",
    .exported = true,
    .matches = switch_family::matches,
    .complete = no_more_reads,
    .text = switch_family::text,
    .brief = brief_is_text,
    .json = switch_family::json,
    .detail = switch_family::detail,
    .parse = parse_on_off,
    .setting = on_off_setting,
    .words = on_off_words,
};

}  // namespace brindlectl
