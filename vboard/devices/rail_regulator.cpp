// The board-rail regulator behind the SMBus, with its registers from the profile.
#include "vboard/devices/rail_regulator.h"

#include "vboard/board_build.h"

namespace vboard {

// Every rail at its nominal level.
Json rail_defaults() {
    return Json::parse(R"({ "present": true,
        "registers": { "0x01": "0x00", "0x02": "0x00", "0x03": "0x00" } })");
}

void build_rail_regulator(Board &board, const Json &section) {
    RailRegulator &dev = board.rail_regulator();
    dev = RailRegulator{};
    load_register_file(dev, section);
    board.smbus().attach(RailRegulator::kAddress, borrowed(dev));
}

}  // namespace vboard
