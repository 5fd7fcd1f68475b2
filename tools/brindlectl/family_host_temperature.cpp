// "GPU Temperature": a temperature the host supplies for the fan curves. The item keeps
// the last value written while the module is loaded and answers FAILED until then;
// nothing is stored for the next boot.
#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace host_temperature_family {
namespace {

constexpr uint32_t kGpuTemperatureId = 0x0406002C;

bool matches(const ItemView &item) { return item.d.id == kGpuTemperatureId && item.shape == Shape::Raw; }

void complete(const tools::ItemRegistry &, const ItemView &, Reading &r) {
    if (r.s.status == kStatusFailed)
        r.note = "nothing written yet: the host supplies this value (set it); it is kept "
                 "until the module is unloaded";
}

std::string text(const Catalogue &, const ItemView &, const Reading &r) {
    return r.s.status == kStatusFailed ? "not written" : format("%u", r.s.value);
}

Json json(const Catalogue &, const ItemView &, const Reading &r) {
    const bool written = r.s.status != kStatusFailed;
    return {{"value", written ? Json(r.s.value) : Json()}, {"unit", nullptr}, {"raw", r.s.value}, {"scale", 0}};
}

std::string detail(const Catalogue &, const ItemView &) { return "set as a whole number"; }

bool parse(const Catalogue &catalogue, const ItemView &item, const Reading &current,
           const std::string &text, Change &out, std::string &error) {
    int64_t n = 0;
    if (!parse_integer(text, n) || n < 0) return error = bad_value(item, text, "not a whole number from 0"), false;
    return single_call(catalogue, item, current, static_cast<uint32_t>(n), out);
}

}  // namespace
}  // namespace host_temperature_family

const Family kHostTemperatureFamily = {
    .name = "host-supplied temperature",
    .exported = false,
    .matches = host_temperature_family::matches,
    .complete = host_temperature_family::complete,
    .text = host_temperature_family::text,
    .brief = brief_is_text,
    .json = host_temperature_family::json,
    .detail = host_temperature_family::detail,
    .parse = host_temperature_family::parse,
    .setting = no_setting,
    .words = no_words,
};

}  // namespace brindlectl
