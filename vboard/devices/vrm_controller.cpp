// The VRM controller behind the SMBus, with its registers from the profile.
#include "vboard/devices/vrm_controller.h"

#include "vboard/board_build.h"

namespace vboard {

// Offset mode on both rails with the offsets added, 1.20 V core and 0.90 V graphics
// VIDs, load-line level 5 on both rails, the standard phase profile.
Json vrm_defaults() {
    return Json::parse(R"({ "present": true, "registers": {
        "0x01": "0x00", "0x02": "0x00", "0x03": "0x00", "0x04": "0x00", "0x05": "0x00",
        "0x06": "0x00", "0x07": "0x00", "0x08": "0x00", "0x09": "0x00", "0x0A": "0x00",
        "0x0B": "0x44", "0x0C": "0x44", "0x0D": "0x66", "0x0E": "0x66",
        "0x14": "0xBF", "0x1D": "0x00", "0x1E": "0x20",
        "0x2B": "0x00", "0x2C": "0x00", "0x2E": "0x66",
        "0x32": "0x83", "0x39": "0x00", "0x3A": "0x20" } })");
}

void build_vrm(Board &board, const Json &section) {
    VrmController &dev = board.vrm();
    dev = VrmController{};
    load_register_file(dev, section);
    board.smbus().attach(VrmController::kAddress, borrowed(dev));
}

}  // namespace vboard
