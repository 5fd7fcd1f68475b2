// The processor's internal voltage items (second id byte 0x0D in the CPU tuning group):
// a list of three sub-items, offset, target and mode, each with its own range in
// millivolts. Set by name: "offset=-50mV,target=1.2V,mode=override"; a name left out
// keeps the processor's current setting.
#include <cstring>

#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace voltage_list_family {
namespace {

// The sub-item list a voltage item returns: three records of seven words, then the
// terminator. Counterpart: cpu/internal_voltage_item.h (VoltageSubItemList).
constexpr uint32_t kSubItemWords = 7;
constexpr uint32_t kSubItems = 3;
// Closes the list of index and position pairs that parse sends.
constexpr uint32_t kListEnd = 0xFFFFFFFF;
// These numbers are the sub-item's id, its place in the returned list and its index in kNames all
// at once, so the three must stay in step.
constexpr uint32_t kOffset = 0, kTarget = 1, kMode = 2;
const char *const kNames[kSubItems] = {"offset", "target", "mode"};
// The mode's position is the index into this list.
const char *const kModes[2] = {"adaptive", "override"};
// Typed voltages are read in microvolts so that a fraction of a millivolt can be noticed and
// refused.
constexpr int64_t kMicrovoltsPerMillivolt = 1000, kMicrovoltsPerVolt = 1000000;

// The records are copied into this struct byte for byte, so its seven words must keep their order
// and size.
struct SubItem {
    uint32_t id, position, flags, default_value, minimum, step, count;
    // Shifting left drops the top byte and puts the sign bit of the 24-bit number at the top;
    // shifting back spreads the sign. 0x00FFFF9C becomes -100.
    int32_t minimum_mv() const { return static_cast<int32_t>(minimum << 8) >> 8; }  // signed 24 bits
    int32_t mv_at(uint32_t p) const { return minimum_mv() + static_cast<int32_t>(p * step); }
};
struct SubItems {
    SubItem s[kSubItems];
};

bool sub_items(const Reading &r, SubItems &out) {
    // Three records of seven words and one closing word make 22 words, or 88 bytes. Longer data is
    // accepted and the rest is not looked at.
    if (r.data.size() < (kSubItems * kSubItemWords + 1) * 4) return false;
    for (uint32_t i = 0; i < kSubItems; ++i) {
        std::memcpy(&out.s[i], r.data.data() + i * kSubItemWords * 4, sizeof out.s[i]);
        // Each record must carry its own index as id; otherwise the data is not the expected list
        // and the callers fall back.
        if (out.s[i].id != i) return false;
    }
    return true;
}

// Target position 0 means none, so a target starts one above the base.
uint32_t lowest(uint32_t index) { return index == kTarget ? 1 : 0; }

std::string mv_text(int32_t mv, bool with_sign) { return format(with_sign ? "%+d mV" : "%d mV", mv); }

std::string describe(const SubItems &l) {
    const SubItem &target = l.s[kTarget];
    // The mode comes from the device, so it is compared with 2 before it picks a name; another
    // value shows as "?".
    const uint32_t mode = l.s[kMode].position;
    return "offset=" + mv_text(l.s[kOffset].mv_at(l.s[kOffset].position), false) +
           ", target=" + (target.position == 0 ? "none" : mv_text(target.mv_at(target.position), false)) +
           ", mode=" + (mode < 2 ? kModes[mode] : "?");
}

std::string range_of(const SubItem &s, uint32_t index) {
    if (s.count == 0) return "-";
    // The lower end for a target is position 1, as 0 stands for none. With minimum 0, step 5 and
    // count 301 a target shows "5 .. 1500 mV" and an offset "0 .. 1500 mV".
    return format("%d .. %d mV", s.mv_at(lowest(index)), s.mv_at(s.count - 1));
}

// The upper half of the id holds the group and the kind, so every id of the form 0x030Dxxxx with a
// list is taken.
bool matches(const ItemView &item) { return item.shape == Shape::List && (item.d.id >> 16) == 0x030D; }

std::string text(const Catalogue &, const ItemView &, const Reading &r) {
    SubItems l;
    return sub_items(r, l) ? describe(l) : format("%u bytes (not a sub-item list)", unsigned(r.data.size()));
}

std::string brief(const Catalogue &, const ItemView &, const Reading &r) {
    SubItems l;
    if (!sub_items(r, l)) return "?";
    const uint32_t mode = l.s[kMode].position;
    const std::string m = mode < 2 ? kModes[mode] : "?";
    // A target that is set is shown in place of the offset. The offset is printed with its sign,
    // which tells the two apart.
    if (l.s[kTarget].position != 0) return mv_text(l.s[kTarget].mv_at(l.s[kTarget].position), false) + ", " + m;
    return mv_text(l.s[kOffset].mv_at(l.s[kOffset].position), true) + ", " + m;
}

Json json(const Catalogue &, const ItemView &, const Reading &r) {
    SubItems l;
    // Data that is not the sub-item list gives a null value and no "sub_items".
    if (!sub_items(r, l)) return {{"value", nullptr}, {"unit", "mV"}};
    Json subs = Json::array();
    for (uint32_t i = 0; i < kSubItems; ++i) {
        const SubItem &s = l.s[i];
        Json one = {{"name", kNames[i]}, {"position", s.position}};
        // The mode is a choice between two names, so it gets "choices" where the voltages get a
        // range in millivolts.
        if (i == kMode)
            one["choices"] = {kModes[0], kModes[1]};
        else
            one["range"] = {{"minimum", s.mv_at(lowest(i))}, {"maximum", s.mv_at(s.count ? s.count - 1 : 0)},
                            {"step", s.step}, {"unit", "mV"}};
        subs.push_back(one);
    }
    const uint32_t mode = l.s[kMode].position;
    return {{"value", {{"offset_mv", l.s[kOffset].mv_at(l.s[kOffset].position)},
                       {"target_mv", l.s[kTarget].position == 0 ? Json() : Json(l.s[kTarget].mv_at(l.s[kTarget].position))},
                       {"mode", mode < 2 ? Json(kModes[mode]) : Json()}}},
            {"unit", "mV"},
            {"sub_items", subs}};
}

std::string detail(const Catalogue &, const ItemView &) {
    return "set as offset=-50mV,target=1.2V|none,mode=adaptive|override";
}

// "-50mV", "1.2V" -> millivolts; false when it has no unit or is no voltage.
bool millivolts_of(const std::string &text, int64_t &mv) {
    std::string number;
    int64_t uv = 0;
    // "mv" must be tried before "v": "-50mV" also ends in "v", and cutting only that would leave
    // "-50m".
    if (strip_suffix(text, "mv", number)) {
        if (!parse_decimal(number, kMicrovoltsPerMillivolt, uv)) return false;
    } else if (strip_suffix(text, "v", number)) {
        if (!parse_decimal(number, kMicrovoltsPerVolt, uv)) return false;
    } else {
        return false;
    }
    // "1.2V" is 1200000 microvolts and gives 1200, while "0.0005V" is 500 microvolts and is
    // refused, not rounded.
    if (uv % kMicrovoltsPerMillivolt != 0) return false;
    mv = uv / kMicrovoltsPerMillivolt;
    return true;
}

bool parse(const Catalogue &, const ItemView &item, const Reading &current, const std::string &text,
           Change &out, std::string &error) {
    SubItems l;
    // The current list is needed for each sub-item's minimum, step and count, so nothing can be
    // set without it.
    if (!sub_items(current, l)) return error = "\"" + item.name() + "\" did not return its sub-item list", false;
    // The copy only serves the wanted text. The call itself carries just the sub-items that were
    // named.
    SubItems after = l;
    Request call;
    for (const std::string &piece : split(text, ',')) {
        const size_t eq = piece.find('=');
        // Without an "=" the name is the whole piece and the value is empty, which the test below
        // refuses.
        const std::string name = lower(trim(piece.substr(0, eq)));
        const std::string value = eq == std::string::npos ? "" : trim(piece.substr(eq + 1));
        // kSubItems is one past the last index and stands for a name that was not found.
        uint32_t index = kSubItems;
        for (uint32_t i = 0; i < kSubItems; ++i)
            if (name == kNames[i]) index = i;
        if (index == kSubItems || value.empty())
            return error = bad_value(item, piece, "expected offset=MV, target=MV|none or mode=adaptive|override"), false;
        const SubItem &s = l.s[index];
        uint32_t position = 0;
        if (index == kMode) {
            const std::string v = lower(value);
            if (v == kModes[0]) position = 0;
            else if (v == kModes[1]) position = 1;
            else return error = bad_value(item, piece, "mode is adaptive or override"), false;
        } else if (index == kTarget && lower(value) == "none") {
            position = 0;
        } else {
            int64_t mv = 0;
            if (!millivolts_of(value, mv))
                return error = bad_value(item, piece, std::string(kNames[index]) + " needs a voltage with its unit: " +
                                                         (index == kOffset ? "-50mV or -0.05V" : "1200mV or 1.2V") +
                                                         (index == kTarget ? ", or none" : "")),
                       false;
            // Counted from the signed minimum: with minimum -500 and step 5, -50 mV lies 450 above
            // it and gives position 90.
            const int64_t from_base = mv - s.minimum_mv();
            // A step of 0 is ruled out first because the tests after it divide by the step. For a
            // target the smallest position is 1, so the base voltage itself is refused.
            if (s.step == 0 || from_base < 0 || from_base % s.step != 0 ||
                from_base / s.step < lowest(index) || from_base / s.step >= s.count)
                return error = bad_value(item, piece, std::string(kNames[index]) + " is " + range_of(s, index)), false;
            position = static_cast<uint32_t>(from_base / s.step);
        }
        // A name given twice adds two pairs to the call, in the order typed, while the wanted text
        // shows the later one.
        after.s[index].position = position;
        put32(call.data, index);
        put32(call.data, position);
    }
    if (call.data.empty()) return error = bad_value(item, text, "no sub-item named (offset, target, mode)"), false;
    // The list ends with a pair of its own, so two named sub-items make six words in all.
    put32(call.data, kListEnd);
    put32(call.data, 0);
    call.has_data = true;
    // The wanted text describes all three sub-items after the change, while the text shown for the
    // call is what the user typed.
    out.wanted = describe(after);
    call.shown = trim(text);
    out.calls = {call};
    return true;
}

std::string setting(const Catalogue &, const ItemView &, const Reading &r) {
    SubItems l;
    if (!sub_items(r, l)) return std::string();
    const SubItem &target = l.s[kTarget];
    const uint32_t mode = l.s[kMode].position;
    // Units are attached because millivolts_of refuses a number without one, and a target at
    // position 0 is written as "none", the word parse turns back into 0.
    return format("offset=%dmV,target=", l.s[kOffset].mv_at(l.s[kOffset].position)) +
           (target.position == 0 ? "none" : format("%dmV", target.mv_at(target.position))) +
           ",mode=" + (mode < 2 ? kModes[mode] : kModes[0]);
}

std::vector<std::string> words(const Catalogue &, const ItemView &) {
    // "offset=" and "target=" stop at the sign because a voltage has to follow; the others are
    // complete pieces.
    return {"offset=", "target=", "target=none", "mode=adaptive", "mode=override"};
}

}  // namespace
}  // namespace voltage_list_family

// The setting has its own function because the text contains spaces and can hold a "?" that parse
// would refuse.
const Family kVoltageListFamily = {
    .name = "internal voltage list",
    .exported = true,
    .matches = voltage_list_family::matches,
    .complete = no_more_reads,
    .text = voltage_list_family::text,
    .brief = voltage_list_family::brief,
    .json = voltage_list_family::json,
    .detail = voltage_list_family::detail,
    .parse = voltage_list_family::parse,
    .setting = voltage_list_family::setting,
    .words = voltage_list_family::words,
};

}  // namespace brindlectl
