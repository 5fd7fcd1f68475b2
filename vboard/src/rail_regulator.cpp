// The board-rail regulator behind the SMBus, with its registers from the profile.
#include "vboard/rail_regulator.h"

#include <memory>

#include "vboard/board.h"

namespace vboard {

namespace {

std::shared_ptr<RailRegulator> &instance() {
    static std::shared_ptr<RailRegulator> device = std::make_shared<RailRegulator>();
    return device;
}

// Every rail at its nominal level.
Json rail_defaults() {
    return Json::parse(R"({ "present": true,
        "registers": { "0x01": "0x00", "0x02": "0x00", "0x03": "0x00" } })");
}

void build_rail_regulator(Board &, const Json &section) {
    std::shared_ptr<RailRegulator> &dev = instance();
    dev = std::make_shared<RailRegulator>();
    if (section.contains("registers"))
        for (const auto &[reg, value] : section["registers"].items())
            dev->registers.at(std::stoul(reg, nullptr, 0)) = static_cast<uint8_t>(to_u64(value));
    dev->present = section.value("present", true);
    smbus().attach(RailRegulator::kAddress, dev);
}

}  // namespace

RailRegulator &rail_regulator() { return *instance(); }

// After the controller, which clears the bus at every reset.
VBOARD_COMPONENT(rail_regulator_device, "rail_regulator", 21, rail_defaults, build_rail_regulator);

}  // namespace vboard
