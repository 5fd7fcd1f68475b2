// The fan low-speed switches ("SYS Fan Low Speed Control Switch", "AUX1 ..."): set with
// a buffer of two bytes, the switch (1 on, 0 off) and the mode wanted while it is off
// (1 PWM, 0 DC); their get answers the mode the header senses in `value`, not the
// switch, so what was set cannot be read back. Counterpart: the fan switch class in
// board/ (C_FAN_EQ_MODE_ITEM).
#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace fan_switch_family {
namespace {

constexpr uint32_t kSysLowSpeedId = 0x040D007D;
constexpr uint32_t kAux1LowSpeedId = 0x040D006D;
constexpr uint8_t kModeDc = 0, kModePwm = 1;

std::string mode_name(uint32_t mode) {
    return mode == kModePwm ? "PWM" : mode == kModeDc ? "DC" : format("%u (no such mode)", mode);
}

bool matches(const ItemView &item) {
    return item.shape == Shape::List && (item.d.id == kSysLowSpeedId || item.d.id == kAux1LowSpeedId);
}

void complete(const tools::ItemRegistry &, const ItemView &, Reading &r) {
    // The answer is the word; the buffer is left as it was handed over.
    r.data.clear();
    r.note.clear();
}

std::string text(const Catalogue &, const ItemView &, const Reading &r) { return "mode " + mode_name(r.s.value); }

Json json(const Catalogue &, const ItemView &, const Reading &r) {
    return {{"value", {{"sensed_mode", r.s.value <= kModePwm ? Json(mode_name(r.s.value)) : Json()}}},
            {"unit", nullptr},
            {"raw", r.s.value},
            {"set_as", {{"switch", {"on", "off"}}, {"mode", {"pwm", "dc"}}}}};
}

std::string detail(const Catalogue &, const ItemView &) {
    return "set as switch=on|off[,mode=pwm|dc] (reads the sensed mode)";
}

bool parse(const Catalogue &, const ItemView &item, const Reading &current, const std::string &text,
           Change &out, std::string &error) {
    int on = -1;
    uint8_t mode = current.s.value == kModePwm ? kModePwm : kModeDc;  // what the header runs now
    for (const std::string &piece : split(lower(text), ',')) {
        const size_t eq = piece.find('=');
        const std::string name = trim(piece.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : trim(piece.substr(eq + 1));
        if (name == "switch" && (value == "on" || value == "1")) on = 1;
        else if (name == "switch" && (value == "off" || value == "0")) on = 0;
        else if (name == "mode" && value == "pwm") mode = kModePwm;
        else if (name == "mode" && value == "dc") mode = kModeDc;
        else return error = bad_value(item, piece, "expected switch=on|off or mode=pwm|dc"), false;
    }
    if (on < 0) return error = bad_value(item, text, "name the switch: switch=on or switch=off (with mode=pwm|dc)"), false;
    Request call;
    call.has_data = true;
    call.data = {static_cast<uint8_t>(on), mode};
    call.shown = std::string("switch=") + (on ? "on" : "off") + ", mode=" + mode_name(mode);
    out.calls = {call};
    out.wanted.clear();  // the get shows the sensed mode, not the switch
    return true;
}

std::vector<std::string> words(const Catalogue &, const ItemView &) {
    return {"switch=on", "switch=off", "switch=off,mode=pwm", "switch=off,mode=dc"};
}

}  // namespace
}  // namespace fan_switch_family

const Family kFanSwitchFamily = {
    .name = "fan low-speed switch",
    .exported = false,
    .matches = fan_switch_family::matches,
    .complete = fan_switch_family::complete,
    .text = fan_switch_family::text,
    .brief = brief_is_text,
    .json = fan_switch_family::json,
    .detail = fan_switch_family::detail,
    .parse = fan_switch_family::parse,
    .setting = no_setting,
    .words = fan_switch_family::words,
};

}  // namespace brindlectl
