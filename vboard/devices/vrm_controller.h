// The processor's VRM controller on the SMBus at 0x20: byte registers for the core
// and graphics rails (mode, VID, offsets), the load-line calibration of both rails
// and the power-phase profile. A VID code v is 250 + (v - 1) * 5 mV; an offset
// register is a signed count of 5 mV steps, added to the VID when mode register 2
// bit 5 is set; mode register 1 bit 6 reads set in absolute (VID) mode.
// Profile key "vrm": { "present": true, "registers": { "0x14": "0xBF", ... } } over
// the built-in register contents.
#ifndef VBOARD_VRM_CONTROLLER_H
#define VBOARD_VRM_CONTROLLER_H

#include <cstdint>

#include "vboard/devices/smbus_controller.h"

namespace vboard {

class VrmController : public SmbusRegisterFile {
public:
    static constexpr uint8_t kAddress = 0x20;

    // Registers.
    static constexpr uint8_t kPhase1 = 0x01, kPhase2 = 0x02, kPhase3 = 0x03, kPhase4 = 0x04,
                             kPhase5 = 0x05, kPhase6 = 0x06, kPhase7 = 0x0B, kPhase8 = 0x0C;
    static constexpr uint8_t kCoreOffset[4] = {0x07, 0x08, 0x09, 0x0A};
    static constexpr uint8_t kCoreLoadLine1 = 0x0D, kCoreLoadLine2 = 0x0E;
    static constexpr uint8_t kCoreVid = 0x14, kCoreMode1 = 0x1D, kCoreMode2 = 0x1E;
    static constexpr uint8_t kGfxOffset[2] = {0x2B, 0x2C};
    static constexpr uint8_t kGfxLoadLine = 0x2E, kGfxVid = 0x32, kGfxMode1 = 0x39,
                             kGfxMode2 = 0x3A;
    // Mode register bits.
    static constexpr uint8_t kModeAbsolute = 0x40;    // mode 1, as read
    static constexpr uint8_t kModeSetAbsolute = 0x10;  // mode 1, as written
    static constexpr uint8_t kModeAddOffset = 0x20;    // mode 2

    // Millivolts of a VID code.
    static int vid_millivolts(uint8_t vid) { return 250 + (int(vid) - 1) * 5; }
};

}  // namespace vboard

#endif
