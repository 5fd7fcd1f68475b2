// The chipset's PM1a event block: PM1 status (P, write 1 to clear) and PM1 enable
// (P + 2), and the chipset register 0x30 bytes above it through which the OS tells
// the firmware that it released the Global Lock. Profile key "pm1".
#ifndef VBOARD_PM1_H
#define VBOARD_PM1_H

#include <cstdint>
#include <functional>

#include "base/reg_field.h"

namespace vboard {

class Pm1 {
public:
    // The registers' layouts as the board decodes them. Their counterparts on the
    // deliverable side, written from the same tables: Pm1Event32, Pm1StatusLowByte,
    // Pm1EnableLowByte and ChipsetReleaseByte in firmware/global_lock.cpp.
    struct Status {  // at P, write 1 to clear
        using GblSts = RegBit<uint16_t, 5>;
    };
    struct Enable {  // at P + 2
        using GblEn = RegBit<uint16_t, 5>;
    };
    struct Chipset {  // at P + 0x30
        using GlobalLockReleased = RegBit<uint32_t, 7>;
    };
    static constexpr unsigned kStatusOffset = 0;
    static constexpr unsigned kEnableOffset = 2;
    static constexpr uint16_t kChipsetOffset = 0x30;

    uint16_t port = 0;
    uint16_t status = 0;
    uint16_t enable = 0;
    uint32_t chipset = 0;

    // Raises a status bit as the chipset does (for the firmware side).
    void raise_status(uint16_t bits) { status |= bits; }

    // The firmware's side watches the registers: called after each byte a write
    // changed, with the byte's offset from P (0-3, 0x30-0x33) and the byte written.
    std::function<void(unsigned offset, uint8_t value)> on_write;
};

}  // namespace vboard

#endif
