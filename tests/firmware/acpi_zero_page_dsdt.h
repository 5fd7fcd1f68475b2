// What a real machine may hold at physical 0 that looks like a DSDT: a table header
// signed "DSDT" and a "RAMB" name object. A lookup that took a DSDT field of 0 for an
// address would find it.
#ifndef TESTS_FIRMWARE_ACPI_ZERO_PAGE_DSDT_H
#define TESTS_FIRMWARE_ACPI_ZERO_PAGE_DSDT_H

#include <cstdint>

#include "vboard/board.h"

namespace fwtest {

constexpr uint32_t kZeroPageMailbox = 0x01230000;

inline void PlantDsdtAtZero(vboard::Board &b) {
    const uint8_t header[8] = {'D', 'S', 'D', 'T', 48, 0, 0, 0};  // signature, length
    const uint8_t ramb[10] = {0x08, 'R', 'A', 'M', 'B', 0x0C, 0x00, 0x00, 0x23, 0x01};
    b.memory.write(0, header, sizeof header);
    b.memory.write(36, ramb, sizeof ramb);
}

}  // namespace fwtest

#endif
