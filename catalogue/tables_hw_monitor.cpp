// Group 0x06: hardware monitor readings (temperatures, fan speeds, rail voltages),
// each with its display range.
#include "board/hwm_items.h"
#include "catalogue/chains.h"

namespace {

// Ties each monitored reading to the place it is read from and the range it is shown in. A
// SensorParams constant holds the hardware side: the window register and, where needed, a fan's
// minimum byte or a rail's divider. A row then joins that constant to an id, a label and limits,
// and picks the temperature, fan or voltage item class that works with it. The finished table
// leaves the file only as kHwMonChain.
constexpr uint32_t kSensor = kItemFlagMonitored;

// Each sensor's byte of the readout window. A fan's minimum speed is read from its
// byte of the firmware's fan settings; a rail's reading is scaled by its divider.
constexpr SensorParams kCpuTemperature = {.windowReg = 0x71};
constexpr SensorParams kCpuPackageTemperature = {.windowReg = 0x52};
constexpr SensorParams kBoardTemperature = {.windowReg = 0x10};
// Both CPU fan sensors name minimum byte 7, so one firmware setting serves the two of them; only
// their window registers differ.
constexpr SensorParams kCpuFanSpeed = {.windowReg = 0x3C, .minimumByte = 7};
constexpr SensorParams kCpuOptFanSpeed = {.windowReg = 0x3E, .minimumByte = 7};
// The minimum bytes 7, 31 and 55 lie 24 apart, which is byte 7 of blocks starting at 0, 24 and 48.
constexpr SensorParams kChassisFan1Speed = {.windowReg = 0x3A, .minimumByte = 31};
constexpr SensorParams kChassisFan2Speed = {.windowReg = 0x40, .minimumByte = 55};
// The only sensor that sets lowestReading, here to 1, although its row's limits start at 0.
constexpr SensorParams kCpuCoreVoltage = {.windowReg = 0x00, .offset = 0, .r1 = 100, .r2 = 909, .lowestReading = 1};
// As a resistor divider this is (11000 + 1000) / 1000 = 12, so 12 V on the rail stands at 1 V
// behind the divider.
constexpr SensorParams k12VRail = {.windowReg = 0x04, .offset = 0, .r1 = 11000, .r2 = 1000};
// Here the divider gives (12000 + 3000) / 3000 = 5, which again brings the nominal rail to 1 V.
constexpr SensorParams k5VRail = {.windowReg = 0x01, .offset = 0, .r1 = 12000, .r2 = 3000};
// No resistors are given for this rail or the DRAM rail, so both keep the defaults of
// SensorParams.
constexpr SensorParams k33VRail = {.windowReg = 0x03};
constexpr SensorParams kDramRail = {.windowReg = 0x0A};

constexpr ItemRow kHwMonRows[] = {
    {.descriptor = {.id = 0x060600A0, .flags = kItemFlagHost40, .defaultValue = 3}, .item = Item<C_FIXED_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06030012, .label = "CPU", .flags = kSensor, .defaultValue = 750, .minimum = 350, .step = 1, .count = 701, .lowLimit = 350, .highLimit = 1050}, .item = Item<C_HWM_TEMPERATURE_ITEM>(kCpuTemperature), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06030015, .label = "CPU Package", .flags = kSensor, .defaultValue = 1500, .minimum = 350, .step = 1, .count = 1451, .lowLimit = 350, .highLimit = 1800}, .item = Item<C_HWM_TEMPERATURE_ITEM>(kCpuPackageTemperature), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06030014, .label = "MotherBoard", .flags = kSensor, .defaultValue = 600, .minimum = 350, .step = 1, .count = 551, .lowLimit = 350, .highLimit = 900}, .item = Item<C_HWM_TEMPERATURE_ITEM>(kBoardTemperature), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06040013, .label = "CPU Fan", .flags = kSensor, .defaultValue = 0, .minimum = 200, .step = 1, .count = 7001, .lowLimit = 200, .highLimit = 7200}, .item = Item<C_HWM_FAN_ITEM>(kCpuFanSpeed), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06040023, .label = "CPU OPT Fan", .flags = kSensor, .defaultValue = 0, .minimum = 200, .step = 1, .count = 7001, .lowLimit = 200, .highLimit = 7200}, .item = Item<C_HWM_FAN_ITEM>(kCpuOptFanSpeed), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06040073, .label = "Chassis Fan 1", .flags = kSensor, .defaultValue = 0, .minimum = 200, .step = 1, .count = 7001, .lowLimit = 200, .highLimit = 7200}, .item = Item<C_HWM_FAN_ITEM>(kChassisFan1Speed), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06040083, .label = "Chassis Fan 2", .flags = kSensor, .defaultValue = 0, .minimum = 200, .step = 1, .count = 7001, .lowLimit = 200, .highLimit = 7200}, .item = Item<C_HWM_FAN_ITEM>(kChassisFan2Speed), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06020011, .label = "CPU Core Voltage", .flags = kSensor, .defaultValue = 0, .minimum = 0, .step = 1, .count = 1701, .lowLimit = 0, .highLimit = 1700}, .item = Item<C_HWM_VOLTAGE_ITEM>(kCpuCoreVoltage), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06020061, .label = "+12V", .flags = kSensor, .defaultValue = 0, .minimum = 10800, .step = 1, .count = 2401, .lowLimit = 10800, .highLimit = 13200}, .item = Item<C_HWM_VOLTAGE_ITEM>(k12VRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06020062, .label = "+5V", .flags = kSensor, .defaultValue = 0, .minimum = 4500, .step = 1, .count = 1001, .lowLimit = 4500, .highLimit = 5500}, .item = Item<C_HWM_VOLTAGE_ITEM>(k5VRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06020063, .label = "+3.3V", .flags = kSensor, .defaultValue = 0, .minimum = 2970, .step = 1, .count = 661, .lowLimit = 2970, .highLimit = 3630}, .item = Item<C_HWM_VOLTAGE_ITEM>(k33VRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x06020064, .label = "DRAM Voltage", .flags = kSensor, .defaultValue = 0, .minimum = 1000, .step = 1, .count = 1001, .lowLimit = 1000, .highLimit = 2000}, .item = Item<C_HWM_VOLTAGE_ITEM>(kDramRail), .kind = RowKind::Public},
};

// One header row, three temperatures, four fans and five voltages make 13; a changed table fails
// to build until this is updated.
static_assert(sizeof(kHwMonRows) / sizeof(kHwMonRows[0]) == 13, "13 rows in group 0x06");

}  // namespace

// Without extern the const chain would be local to this file.
extern const ItemChain kHwMonChain = MakeChain(kHwMonRows);
