// The chipset's PM1a event block: PM1 status (P, write 1 to clear) and PM1 enable
// (P + 2), and the chipset register 0x30 bytes above it through which the OS tells
// the firmware that it released the Global Lock. Profile key "pm1".
#ifndef VBOARD_PM1_H
#define VBOARD_PM1_H

#include <cstdint>
#include <functional>

namespace vboard {

class Pm1 {
public:
    static constexpr uint16_t kGblSts = 0x20;  // status bit 5
    static constexpr uint16_t kGblEn = 0x20;   // enable bit 5
    static constexpr uint16_t kChipsetOffset = 0x30;
    static constexpr uint32_t kChipsetRelease = 0x80;  // bit 7: Global Lock released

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

// The board's PM1 block (rebuilt at every reset).
Pm1 &pm1();

}  // namespace vboard

#endif
