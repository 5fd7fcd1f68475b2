// Group 0x03: CPU tuning. The hidden rows (firmware AP data and overclocking
// settings fields) come first: the core select, core ratio and L2 voltage
// constructors read them.
#include "board/board_voltage_items.h"
#include "catalogue/chains.h"
#include "cpu/core_ratio_items.h"
#include "cpu/frequency_items.h"
#include "cpu/internal_voltage_item.h"
#include "cpu/overclocking_profile_items.h"
#include "cpu/vf_settings.h"
#include "firmware/variable_items.h"

namespace {

// The core kinds of the select and ratio rows.
constexpr CoreSelectParams kPerformanceCoreSelect = {.cores = CoreKind::Performance};
// Both select rows use one class, so this core kind is the parameter that ties row 0x030600F5 to
// the efficient cores.
constexpr CoreSelectParams kEfficientCoreSelect = {.cores = CoreKind::Efficient};
// Goes to row 0x030600F9, the one turbo ratio row with firmwareDefault set. That row starts at 8
// and has 76 values in steps of 1, so it ends at 8 + 75 = 83, the same top as the two turbo ratio
// rows that start at 0.
constexpr TurboRatioParams kDefaultPerformanceRatio = {.cores = CoreKind::Performance, .firmwareDefault = true};
// Same core kind as kDefaultPerformanceRatio, but for row 0x03060013, whose 84 values run from 0
// to 83. The range sits in the row and not here, so a change of range has to be made in kCpuRows.
constexpr TurboRatioParams kPerformanceRatio = {.cores = CoreKind::Performance, .firmwareDefault = false};
// Row 0x03060015 has the performance row's flags and range, so the two differ only in id, label
// and this core kind.
constexpr TurboRatioParams kEfficientRatio = {.cores = CoreKind::Efficient, .firmwareDefault = false};

// The processor's voltage domains: offset and target sub-item ranges in millivolts.
constexpr const char kPairTrace[] = "*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n";
// A count includes the minimum, so the last value is minimum + count - 1: the offset runs from
// -999 to 999 and the target from 250 to 1920. Changing a minimum alone moves both ends of the
// range.
constexpr InternalVoltageParams kCoreVoltages = {.domain = kDomainCores, .offset = {.defaultValue = 0, .minimum = -999, .count = 1999}, .target = {.defaultValue = 750, .minimum = 250, .count = 1671}, .pairTrace = kPairTrace, .needsECores = false};
// The one domain here whose offset cannot go below zero: it runs from 0 to 999, and the target
// from 700 to 1600. The trace text differs from kPairTrace by one space, so it is a literal of its
// own; like kPairTrace it takes two values.
constexpr InternalVoltageParams kSystemAgentVoltages = {.domain = kDomainSystemAgent, .offset = {.defaultValue = 0, .minimum = 0, .count = 1000}, .target = {.defaultValue = 300, .minimum = 700, .count = 901}, .pairTrace = "*ptr  : 0x%X, *(ptr + 1) : 0x%X\n", .needsECores = false};
// The only domain with needsECores set. Its target runs from 700 to 1800, while the offset has the
// cores' range. The item's constructor reads hidden rows, so row 0x030D0026 has to stay below
// them.
constexpr InternalVoltageParams kL2Voltages = {.domain = kDomainL2, .offset = {.defaultValue = 0, .minimum = -999, .count = 1999}, .target = {.defaultValue = 750, .minimum = 700, .count = 1101}, .pairTrace = kPairTrace, .needsECores = true};
// The ranges equal those of kCoreVoltages, but they are separate copies: a change to one does not
// reach the other.
constexpr InternalVoltageParams kCacheVoltages = {.domain = kDomainRing, .offset = {.defaultValue = 0, .minimum = -999, .count = 1999}, .target = {.defaultValue = 750, .minimum = 250, .count = 1671}, .pairTrace = kPairTrace, .needsECores = false};

// The board voltages: the VRM controller's rails, the board-rail regulator's rails
// (0x20: the regulator's address in 8-bit form) and the pad-switched rails; each with
// its field of the settings variable.
constexpr VrmRailParams kVrmCoreRail = {
    .field = Field<1, 0x14F>, .mode1 = 0x1D, .mode2 = 0x1E, .vid = 0x14, .offsets = {0x07, 0x08, 0x09, 0x0A}, .offsetCount = 4, .needsIntelGraphics = false,
    .absoluteTrace = "mevoC1+ nVolIndex  : 0x%x\n", .offsetTrace = "mevoC2+ nVolIndex  : 0x%x\n", .readTrace = "mevoD1+ dOutValue  : 0x%x\n"};
// offsetCount has to match the registers listed, as a write goes to that many of them while a read
// uses only the first. In absolute mode position 220 becomes code 71 + 220 = 291; 255 goes to the
// vid register and the other 36 to both offset registers, and a read gives 255 - 71 + 36 = 220
// again. With needsIntelGraphics set, a graphics vendor other than Intel makes the constructor
// flag the item as internal and keep the row's own minimum, step and count. Each trace text takes
// one value.
constexpr VrmRailParams kVrmGraphicsRail = {
    .field = Field<1, 0x161>, .mode1 = 0x39, .mode2 = 0x3A, .vid = 0x32, .offsets = {0x2B, 0x2C}, .offsetCount = 2, .needsIntelGraphics = true,
    .absoluteTrace = "mevoC3+ nVolIndex  : 0x%x\n", .offsetTrace = "mevoC4+ nVolIndex  : 0x%x\n", .readTrace = "mevoD2+ dOutValue  : 0x%x\n"};
// The row's default, 40, is also the register's zero position: position 0 is written as 0x80 | 40
// = 0xA8, position 40 as 0 and the last one, 160, as 120 = 0x78. Changing the default therefore
// shifts what each position writes, and the steps above it must stay within 127 to keep bit 7
// clear. The address passes through SmbusSlaveAddress before use, whereas the VRM code hands its
// own 0x20 straight to the bus calls, so the two equal numbers are not in the same form.
constexpr RegulatorRailParams kDramRail = {.field = Field<2, 0x193>, .address8 = 0x20, .command = 0x03};
// The zero position is 30 in a row of 61, so the range is even on both sides: position 0 is
// written as 0x9E and position 60 as 0x1E. A save stores position + 1, here 1 to 61.
constexpr RegulatorRailParams kCpuInputRail = {.field = Field<2, 0x17F>, .address8 = 0x20, .command = 0x01};
// The zero position is 25 in a row of 101, so there are 25 steps below it and 75 above: position 0
// is written as 0x99 and position 100 as 0x4B.
constexpr RegulatorRailParams kPllTerminationRail = {.field = Field<2, 0x18B>, .address8 = 0x20, .command = 0x02};
// Its row has two positions. Applying 0 enables the pad's output, and applying 1 makes the pad an
// input with TX state 1, which is what a read reports as 1. In the row's units these are 180000
// and 180000 + 10000 = 190000.
constexpr PadRailParams kCpu18SmallRail = {.field = Field<2, 0x189>, .pad = 0x08000014};
// Position 0 stands for 82000 and position 1 for 92000 in the row's units. A save stores 1 or 2
// for them, as the variable holds position + 1.
constexpr PadRailParams kPchCoreRail = {.field = Field<2, 0x20A>, .pad = 0x08000013};
// Position 0 stands for 105000 and position 1 for 115000 in the row's units.
constexpr PadRailParams kPch105PrimaryRail = {.field = Field<2, 0x208>, .pad = 0x08000015};
// The low half of this pad number equals that of kPch105PrimaryRail; only the upper half differs,
// so the whole word must be kept to reach the right pad.
constexpr PadRailParams kPch18PrimaryRail = {.field = Field<2, 0x20C>, .pad = 0x08110015};

// RunChains creates the rows from top to bottom and gives each the next slot, and ItemSlot finds
// an item by counting through the same rows, so ids must be unique: the first match wins. In the
// hidden rows the id does not follow the field, as 0x0300FF17 uses 6 but 0x0300FF20 uses 0. A
// default is a position, not a value: for BCLK 40000 + 6000 * 10 = 100000. The minimum, step and
// count of the VRM rows hold only until the constructor puts in those of the controller's mode.
// The array is constexpr, so it is ready before any load-time constructor runs.
constexpr ItemRow kCpuRows[] = {
    {.descriptor = {.id = 0x030600A0, .flags = kItemFlagHost40, .defaultValue = 0}, .item = Item<C_FIXED_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0300FF13}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 2>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF14}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 3>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF15}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 4>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF16}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 5>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF17}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 6>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF19}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 7>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF1A}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 8>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF1B}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 9>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF20}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 0>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF21}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 1>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF22}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 10>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0300FF23}, .item = Item<C_OCMR_AP_DATA_ITEM>(Field<1, 11>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0001}, .item = Item<C_OCMR_ITEM>(Field<1, 0x34>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0002}, .item = Item<C_OCMR_ITEM>(Field<1, 0x35>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0003}, .item = Item<C_OCMR_ITEM>(Field<1, 0x36>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0004}, .item = Item<C_OCMR_ITEM>(Field<1, 0x37>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0005}, .item = Item<C_OCMR_ITEM>(Field<1, 0x38>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0006}, .item = Item<C_OCMR_ITEM>(Field<1, 0x39>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0007}, .item = Item<C_OCMR_ITEM>(Field<1, 0x3A>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0008}, .item = Item<C_OCMR_ITEM>(Field<1, 0x3B>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0009}, .item = Item<C_OCMR_ITEM>(Field<1, 0x3C>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0011}, .item = Item<C_OCMR_ITEM>(Field<1, 0x46>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0012}, .item = Item<C_OCMR_ITEM>(Field<1, 0x47>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0013}, .item = Item<C_OCMR_ITEM>(Field<1, 0x48>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0014}, .item = Item<C_OCMR_ITEM>(Field<1, 0x49>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0015}, .item = Item<C_OCMR_ITEM>(Field<1, 0x4A>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0016}, .item = Item<C_OCMR_ITEM>(Field<1, 0x4B>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0017}, .item = Item<C_OCMR_ITEM>(Field<1, 0x4C>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0018}, .item = Item<C_OCMR_ITEM>(Field<1, 0x4D>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0019}, .item = Item<C_OCMR_ITEM>(Field<1, 0x4E>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0050}, .item = Item<C_OCMR_ITEM>(Field<1, 0x32>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0090}, .item = Item<C_OCMR_ITEM>(Field<1, 0x14F>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03FF0020}, .item = Item<C_OCMR_ITEM>(Field<1, 0x19F>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x03010011, .label = "BCLK Frequency", .flags = kItemFlagHost40, .defaultValue = 6000, .minimum = ScaledMinimum(-1, 40000), .step = 10, .count = 49801}, .item = Item<C_OCMR_ITEM_BCLK>(Field<4, 1>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03010060, .label = "CPU Graphics Frequency", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = ScaledMinimum(2, 1), .step = 1, .count = 60}, .item = Item<GT_RATIO_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x030600F0, .label = "Physical performance core select", .flags = kItemFlagHost40}, .item = Item<C_CORE_SELECT_ITEM>(kPerformanceCoreSelect), .kind = RowKind::Public},
    {.descriptor = {.id = 0x030600F5, .label = "Physical efficient core select", .flags = kItemFlagHost40}, .item = Item<C_CORE_SELECT_ITEM>(kEfficientCoreSelect), .kind = RowKind::Public},
    {.descriptor = {.id = 0x030600F9, .label = "Default Performance Core Ratio", .flags = kItemFlagMonitored, .defaultValue = 0, .minimum = 8, .step = 1, .count = 76}, .item = Item<C_TURBO_RATIO_ITEM>(kDefaultPerformanceRatio), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03060013, .label = "Performance Core Ratio", .flags = kItemFlagHost40, .defaultValue = 0, .minimum = 0, .step = 1, .count = 84}, .item = Item<C_TURBO_RATIO_ITEM>(kPerformanceRatio), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03060015, .label = "Efficient Core Ratio", .flags = kItemFlagHost40, .defaultValue = 0, .minimum = 0, .step = 1, .count = 84}, .item = Item<C_TURBO_RATIO_ITEM>(kEfficientRatio), .kind = RowKind::Public},
    {.descriptor = {.id = 0x030600FD, .label = "CPU Cache Ratio", .flags = 0, .defaultValue = 0, .minimum = 8, .step = 1, .count = 76}, .item = Item<C_RING_RATIO_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03060F0A, .label = "AVX Offset", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = 0, .step = 1, .count = 31}, .item = Item<C_AVX_OFFSET_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x030D0012, .label = "Global Core SVID Voltage", .flags = kItemFlagHost08}, .item = Item<C_GROUP3_CPU_INTERNAL_VOLTAGE>(kCoreVoltages), .kind = RowKind::Public},
    {.descriptor = {.id = 0x030D0022, .label = "CPU System Agent Voltage", .flags = kItemFlagHost08}, .item = Item<C_GROUP3_CPU_INTERNAL_VOLTAGE>(kSystemAgentVoltages), .kind = RowKind::Public},
    {.descriptor = {.id = 0x030D0026, .label = "CPU L2 Voltage", .flags = kItemFlagHost08}, .item = Item<C_GROUP3_CPU_INTERNAL_VOLTAGE>(kL2Voltages), .kind = RowKind::Public},
    {.descriptor = {.id = 0x030D0028, .label = "Cache SVID Voltage", .flags = kItemFlagHost08}, .item = Item<C_GROUP3_CPU_INTERNAL_VOLTAGE>(kCacheVoltages), .kind = RowKind::Public},
    // Board voltages.
    {.descriptor = {.id = 0x03020027, .label = "Actual VRM Core Voltage", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = ScaledMinimum(0, 60000), .step = 500, .count = 221}, .item = Item<C_VRM_VOLTAGE>(kVrmCoreRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0302001B, .label = "DRAM Voltage", .flags = kItemFlagHost08, .defaultValue = 40, .minimum = ScaledMinimum(-2, 100000), .step = 500, .count = 161}, .item = Item<C_MISC_VOLTAGE>(kDramRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03020034, .label = "CPU Input Voltage", .flags = kItemFlagHost08, .defaultValue = 30, .minimum = ScaledMinimum(-2, 150000), .step = 1000, .count = 61}, .item = Item<C_MISC_VOLTAGE>(kCpuInputRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03020035, .label = "CPU 1.8V Small Rail", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = ScaledMinimum(-2, 180000), .step = 10000, .count = 2}, .item = Item<C_GPIO_VOLTAGE>(kCpu18SmallRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03020036, .label = "PLL Termination Voltage", .flags = kItemFlagHost08, .defaultValue = 25, .minimum = ScaledMinimum(-2, 80000), .step = 1000, .count = 101}, .item = Item<C_MISC_VOLTAGE>(kPllTerminationRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03020037, .label = "PCH Core Voltage", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = ScaledMinimum(-2, 82000), .step = 10000, .count = 2}, .item = Item<C_GPIO_VOLTAGE>(kPchCoreRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03020038, .label = "PCH 1.05V Primary Voltage", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = ScaledMinimum(-2, 105000), .step = 10000, .count = 2}, .item = Item<C_GPIO_VOLTAGE>(kPch105PrimaryRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03020039, .label = "PCH 1.8V Primary Voltage", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = ScaledMinimum(-2, 180000), .step = 10000, .count = 2}, .item = Item<C_GPIO_VOLTAGE>(kPch18PrimaryRail), .kind = RowKind::Public},
    {.descriptor = {.id = 0x03020061, .label = "CPU Graphics Voltage", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = ScaledMinimum(0, 60000), .step = 500, .count = 221}, .item = Item<C_VRM_VOLTAGE>(kVrmGraphicsRail), .kind = RowKind::Public},
};

}  // namespace

// RunChains takes this chain second, after the general one and before the fans, so the number of
// rows here shifts the slots of the later chains. MakeChain gets just the array, so no row count
// has to be kept in step by hand.
extern const ItemChain kCpuChain = MakeChain(kCpuRows);
