// A label from the item's options list ("Fast Boot": Disabled, Auto). Positions the
// list leaves unlabelled ("Lumen Overclocking" 2 and 4) are reached with #N.
#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace choice_family {
namespace {

// Gaps are skipped, so an index into this list is not a position. Use it for showing and
// suggesting; a position to send must come from item.options.
std::vector<std::string> labels_of(const ItemView &item) {
    std::vector<std::string> out;
    for (const auto &o : item.options)
        if (o) out.push_back(*o);
    return out;
}

// Lists the gaps in the form a person types to reach them, such as "#2, #4".
std::string unlabelled(const ItemView &item) {
    std::string t;
    for (size_t i = 0; i < item.options.size(); ++i)
        if (!item.options[i]) t += (t.empty() ? "" : ", ") + format("#%u", unsigned(i));
    return t;
}

std::string choices_text(const ItemView &item) {
    std::string t;
    for (const std::string &l : labels_of(item)) t += (t.empty() ? "" : ", ") + l;
    return t;
}

bool matches(const ItemView &item) { return item.shape == Shape::Choice; }

std::string text(const Catalogue &, const ItemView &item, const Reading &r) {
    const uint32_t v = r.s.value;
    // The bound is tested before the option is read, and the option before it is dereferenced: the
    // item may answer a position past the list or one without a label.
    if (v < item.options.size() && item.options[v]) return *item.options[v];
    return format("%u (no option)", v);
}

Json json(const Catalogue &, const ItemView &item, const Reading &r) {
    const uint32_t v = r.s.value;
    Json choices = Json::array();
    // A gap becomes null instead of being dropped, so the index in this array equals the position.
    for (const auto &o : item.options) choices.push_back(o ? Json(*o) : Json());
    return {{"value", v < item.options.size() && item.options[v] ? Json(*item.options[v]) : Json()},
            {"unit", nullptr},
            {"raw", v},
            {"position", v},
            {"choices", choices}};
}

std::string detail(const Catalogue &, const ItemView &item) {
    const std::string t = choices_text(item), other = unlabelled(item);
    // With no label at all the line is left out, even when there are unlabelled positions.
    if (t.empty()) return std::string();
    return "choices " + t + (other.empty() ? "" : "; unlabelled " + other);
}

bool parse(const Catalogue &catalogue, const ItemView &item, const Reading &current,
           const std::string &text, Change &out, std::string &error) {
    const std::string want = trim(text);
    // Returns the position of the one label that matches, -1 when none does and -2 when several
    // do. Callers test for below zero first, and tell the two apart for the error.
    auto pick = [&](auto match) -> int {
        int found = -1, count = 0;
        for (size_t i = 0; i < item.options.size(); ++i)
            if (item.options[i] && match(*item.options[i])) found = static_cast<int>(i), ++count;
        return count == 1 ? found : count == 0 ? -1 : -2;
    };
    // Goes from strict to loose, so an exact label wins over others that differ only in case or
    // begin with the same letters.
    int at = pick([&](const std::string &o) { return o == want; });
    if (at < 0) at = pick([&](const std::string &o) { return same_ignoring_case(o, want); });
    // A beginning is tried only when nothing matched, not after an ambiguous match, and not for
    // empty input, which every label begins with. With Disabled and Auto, "dis" finds position 0.
    if (at == -1 && !want.empty())
        at = pick([&](const std::string &o) { return starts_with_ignoring_case(o, want); });
    if (at >= 0) return single_call(catalogue, item, current, static_cast<uint32_t>(at), out);
    // The suggestion goes into the error only when nothing matched; for an ambiguous word the list
    // of choices has to do.
    const std::string near = nearest(want, labels_of(item));
    std::string why = at == -2 ? "it begins more than one choice" : "not one of its choices";
    why += " (" + choices_text(item) + ")";
    if (!near.empty() && at != -2) why += "; did you mean \"" + near + "\"?";
    error = bad_value(item, text, why);
    return false;
}

std::string setting(const Catalogue &, const ItemView &item, const Reading &r) {
    const uint32_t v = r.s.value;
    // A position without a label, or past the list, is written as "#2". That is the raw form
    // parse_value handles, not something the parse above would match.
    if (v < item.options.size() && item.options[v]) return *item.options[v];
    return format("#%u", v);
}

std::vector<std::string> words(const Catalogue &, const ItemView &item) { return labels_of(item); }

}  // namespace
}  // namespace choice_family

// Can be exported because setting gives either a label or the raw form, and both can be typed
// back.
const Family kChoiceFamily = {
    .name = "choice",
    .exported = true,
    .matches = choice_family::matches,
    .complete = no_more_reads,
    .text = choice_family::text,
    .brief = brief_is_text,
    .json = choice_family::json,
    .detail = choice_family::detail,
    .parse = choice_family::parse,
    .setting = choice_family::setting,
    .words = choice_family::words,
};

}  // namespace brindlectl
