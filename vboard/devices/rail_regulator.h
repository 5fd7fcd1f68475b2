// The board-rail regulator on the SMBus at 0x10: one byte register per rail, each a
// sign-and-magnitude count of steps from the rail's nominal level (bit 7: below).
// Profile key "rail_regulator": { "present": true, "registers": { "0x03": "0x02" } }.
#ifndef VBOARD_RAIL_REGULATOR_H
#define VBOARD_RAIL_REGULATOR_H

#include <cstdint>

#include "vboard/devices/smbus_controller.h"

namespace vboard {

class RailRegulator : public SmbusRegisterFile {
public:
    static constexpr uint8_t kAddress = 0x10;
    static constexpr uint8_t kCpuInput = 0x01, kPllTermination = 0x02, kDram = 0x03;

    // A rail register: sign and magnitude.
    struct Code {
        using Steps = RegField<uint8_t, 0, 6>;
        using Below = RegBit<uint8_t, 7>;
    };
    // The signed step count a register holds.
    static int steps(uint8_t code) {
        return Code::Below::IsSet(code) ? -int(Code::Steps::Get(code)) : int(code);
    }
};

}  // namespace vboard

#endif
