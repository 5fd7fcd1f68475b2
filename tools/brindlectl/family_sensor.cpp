// Hardware-monitor readings in their units: temperatures in tenths of a degree, fan
// speeds in rpm, rails in millivolts (shown in volts). The limits are in the same units.
#include <cmath>

#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace sensor_family {
namespace {

struct SensorUnit {
    uint32_t kind;     // the second byte of the id
    const char *unit;  // as shown and in JSON
    int scale;         // raw x 10^scale is the value in `unit`
};

const SensorUnit kUnits[] = {
    {.kind = kKindTemperature, .unit = "\xC2\xB0" "C", .scale = -1},
    {.kind = kKindFanSpeed, .unit = "rpm", .scale = 0},
    {.kind = kKindVoltage, .unit = "V", .scale = -3},
};
const SensorUnit kNoUnit = {.kind = 0, .unit = "", .scale = 0};

const SensorUnit &unit_of(const ItemView &item) {
    for (const SensorUnit &u : kUnits)
        if (u.kind == id_kind(item.d.id)) return u;
    return kNoUnit;
}

// The reading as a number in its unit, with as many decimals as its scale gives.
std::string number(const ItemView &item, uint32_t raw) {
    const SensorUnit &u = unit_of(item);
    const int32_t v = static_cast<int32_t>(raw);  // temperatures can be below zero
    if (u.scale == 0) return format("%d", v);
    const int64_t per = u.scale == -1 ? 10 : 1000;
    const int64_t a = v < 0 ? -int64_t(v) : v;
    return format("%s%lld.%0*lld", v < 0 ? "-" : "", static_cast<long long>(a / per), -u.scale,
                  static_cast<long long>(a % per));
}

std::string with_unit(const ItemView &item, uint32_t raw) {
    const SensorUnit &u = unit_of(item);
    return number(item, raw) + (*u.unit ? std::string(" ") + u.unit : "");
}

Json value_of(const ItemView &item, uint32_t raw) {
    const int scale = unit_of(item).scale;
    const int32_t v = static_cast<int32_t>(raw);
    if (scale == 0) return v;
    return static_cast<double>(v) * std::pow(10.0, scale);
}

bool matches(const ItemView &item) { return item.shape == Shape::Reading; }

std::string text(const Catalogue &, const ItemView &item, const Reading &r) { return with_unit(item, r.s.value); }

std::string brief(const Catalogue &, const ItemView &item, const Reading &r) { return number(item, r.s.value); }

Json json(const Catalogue &, const ItemView &item, const Reading &r) {
    const SensorUnit &u = unit_of(item);
    return {{"value", value_of(item, r.s.value)},
            {"unit", *u.unit ? Json(u.unit) : Json()},
            {"raw", static_cast<int32_t>(r.s.value)},
            {"scale", u.scale},
            {"limits", {{"minimum", value_of(item, item.d.lowLimit)},
                        {"maximum", value_of(item, item.d.highLimit)}}}};
}

std::string detail(const Catalogue &, const ItemView &item) {
    return "limits " + with_unit(item, item.d.lowLimit) + " .. " + with_unit(item, item.d.highLimit);
}

}  // namespace
}  // namespace sensor_family

const Family kSensorFamily = {
    .name = "sensor",
    .exported = false,
    .matches = sensor_family::matches,
    .complete = no_more_reads,
    .text = sensor_family::text,
    .brief = sensor_family::brief,
    .json = sensor_family::json,
    .detail = sensor_family::detail,
    .parse = refuse_every_value,
    .setting = no_setting,
    .words = no_words,
};

}  // namespace brindlectl
