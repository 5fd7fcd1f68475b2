/*
 * Maps an item id to the monitor register and the divider values needed to scale its reading.
 * SensorRowOf walks the constant table from the top and hands back a pointer to the first row with
 * that id, or null, so callers must test the result. The ids are unique, so the order of the rows
 * does not affect a lookup.
 */
#include "board/sensor_table.h"

// The array size is fixed by kSensorRows: an extra row fails to compile, while a missing one
// leaves a zeroed row that a lookup of id 0 would find.
const SensorRow kSensorTable[kSensorRows] = {
    {.id = 0x06030012, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x71, .offset = 0, .r1 = 0, .r2 = 0, .source = kSensorSourceWindow},  // "CPU"
    {.id = 0x06030015, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x52, .offset = 0, .r1 = 0, .r2 = 0, .source = kSensorSourceWindow},  // "CPU Package"
    {.id = 0x06030014, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x10, .offset = 0, .r1 = 0, .r2 = 0, .source = kSensorSourceWindow},  // "MotherBoard"
    {.id = 0x06040013, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x3C, .offset = 0, .r1 = 0, .r2 = 0, .source = kSensorSourceWindow},  // "CPU Fan"
    {.id = 0x06040023, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x3E, .offset = 0, .r1 = 0, .r2 = 0, .source = kSensorSourceWindow},  // "CPU OPT Fan"
    {.id = 0x06040073, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x3A, .offset = 0, .r1 = 0, .r2 = 0, .source = kSensorSourceWindow},  // "Chassis Fan 1"
    {.id = 0x06040083, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x40, .offset = 0, .r1 = 0, .r2 = 0, .source = kSensorSourceWindow},  // "Chassis Fan 2"
    {.id = 0x06020011, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x00, .offset = 0, .r1 = 100, .r2 = 909, .source = kSensorSourceWindow},  // "CPU Core Voltage"
    {.id = 0x06020061, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x04, .offset = 0, .r1 = 11000, .r2 = 1000, .source = kSensorSourceWindow},  // "+12V"
    {.id = 0x06020062, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x01, .offset = 0, .r1 = 12000, .r2 = 3000, .source = kSensorSourceWindow},  // "+5V"
    {.id = 0x06020063, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x03, .offset = 0, .r1 = 0, .r2 = 0, .source = kSensorSourceWindow},  // "+3.3V"
    {.id = 0x06020064, .lowLimit = 0, .highLimit = 0, .unused = 0, .windowReg = 0x0A, .offset = 0, .r1 = 0, .r2 = 0, .source = kSensorSourceWindow},  // "DRAM Voltage"
};

const SensorRow *SensorRowOf(uint32_t id) {
    // The row is bound by reference because its address is returned; a copy would be gone after
    // the loop.
    for (const SensorRow &row : kSensorTable)
        if (row.id == id) return &row;
    return nullptr;
}
