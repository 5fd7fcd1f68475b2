// The board's sensors: which byte of the hardware monitor's readout window each
// reading uses, and how a rail's divider scales it.
#ifndef BOARD_SENSOR_TABLE_H
#define BOARD_SENSOR_TABLE_H

#include <stdint.h>

#pragma pack(push, 1)
struct SensorRow {
    uint32_t id;
    uint64_t lowLimit;   // not used by this module
    uint64_t highLimit;  // not used by this module
    uint8_t unused;
    uint8_t windowReg;   // readout window byte (a fan: the high byte; the low one follows)
    uint64_t offset;     // voltage offset term, millivolts
    uint64_t r1;         // divider's upper resistance (0 with r2 0: no divider)
    uint64_t r2;         // divider's lower resistance
    uint8_t source;      // 1: read through the readout window
};
#pragma pack(pop)
static_assert(sizeof(SensorRow) == 47, "packed sensor row");

constexpr uint8_t kSensorSourceWindow = 1;

constexpr uint32_t kSensorRows = 12;
extern const SensorRow kSensorTable[kSensorRows];

// The row of an item id, or null.
const SensorRow *SensorRowOf(uint32_t id);

#endif
