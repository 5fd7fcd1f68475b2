// Group 0x03: CPU tuning. The hidden rows (firmware AP data and overclocking
// settings fields) come first: the core select, core ratio and L2 voltage
// constructors read them.
#include "board/board_voltage_items.h"
#include "catalogue/chains.h"
#include "cpu/core_ratio_items.h"
#include "cpu/frequency_items.h"
#include "cpu/internal_voltage_item.h"
#include "cpu/overclocking_profile_items.h"
#include "firmware/variable_items.h"

namespace {

const ItemRow kCpuRows[] = {
    {.descriptor = {.id = 0x030600A0, .flags = kItemFlagHost40, .defaultValue = 0}, .build = &Build<C_FIXED_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x0300FF13}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 2},
    {.descriptor = {.id = 0x0300FF14}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 3},
    {.descriptor = {.id = 0x0300FF15}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 4},
    {.descriptor = {.id = 0x0300FF16}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 5},
    {.descriptor = {.id = 0x0300FF17}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 6},
    {.descriptor = {.id = 0x0300FF19}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 7},
    {.descriptor = {.id = 0x0300FF1A}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 8},
    {.descriptor = {.id = 0x0300FF1B}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 9},
    {.descriptor = {.id = 0x0300FF20}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0},
    {.descriptor = {.id = 0x0300FF21}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 1},
    {.descriptor = {.id = 0x0300FF22}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 10},
    {.descriptor = {.id = 0x0300FF23}, .build = &Build2<C_OCMR_AP_DATA_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 11},
    {.descriptor = {.id = 0x03FF0001}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x34},
    {.descriptor = {.id = 0x03FF0002}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x35},
    {.descriptor = {.id = 0x03FF0003}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x36},
    {.descriptor = {.id = 0x03FF0004}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x37},
    {.descriptor = {.id = 0x03FF0005}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x38},
    {.descriptor = {.id = 0x03FF0006}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x39},
    {.descriptor = {.id = 0x03FF0007}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x3A},
    {.descriptor = {.id = 0x03FF0008}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x3B},
    {.descriptor = {.id = 0x03FF0009}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x3C},
    {.descriptor = {.id = 0x03FF0011}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x46},
    {.descriptor = {.id = 0x03FF0012}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x47},
    {.descriptor = {.id = 0x03FF0013}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x48},
    {.descriptor = {.id = 0x03FF0014}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x49},
    {.descriptor = {.id = 0x03FF0015}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x4A},
    {.descriptor = {.id = 0x03FF0016}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x4B},
    {.descriptor = {.id = 0x03FF0017}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x4C},
    {.descriptor = {.id = 0x03FF0018}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x4D},
    {.descriptor = {.id = 0x03FF0019}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x4E},
    {.descriptor = {.id = 0x03FF0050}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x32},
    {.descriptor = {.id = 0x03FF0090}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x14F},
    {.descriptor = {.id = 0x03FF0020}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x19F},
    {.descriptor = {.id = 0x03010011, .label = "BCLK Frequency", .flags = kItemFlagHost40, .defaultValue = 6000, .minimum = 0xFF009C40, .step = 10, .count = 49801}, .build = &Build2<C_OCMR_ITEM_BCLK>, .kind = RowKind::Public, .arg0 = 4, .arg1 = 1},
    {.descriptor = {.id = 0x03010060, .label = "CPU Graphics Frequency", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = 0x02000001, .step = 1, .count = 60}, .build = &Build<GT_RATIO_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x030600F0, .label = "Physical performance core select", .flags = kItemFlagHost40}, .build = &Build<C_CORE_SELECT_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x030600F5, .label = "Physical efficient core select", .flags = kItemFlagHost40}, .build = &Build<C_CORE_SELECT_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x030600F9, .label = "Default Performance Core Ratio", .flags = kItemFlagHost20, .defaultValue = 0, .minimum = 8, .step = 1, .count = 76}, .build = &Build<C_TURBO_RATIO_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x03060013, .label = "Performance Core Ratio", .flags = kItemFlagHost40, .defaultValue = 0, .minimum = 0, .step = 1, .count = 84}, .build = &Build<C_TURBO_RATIO_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x03060015, .label = "Efficient Core Ratio", .flags = kItemFlagHost40, .defaultValue = 0, .minimum = 0, .step = 1, .count = 84}, .build = &Build<C_TURBO_RATIO_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x030600FD, .label = "CPU Cache Ratio", .flags = 0, .defaultValue = 0, .minimum = 8, .step = 1, .count = 76}, .build = &Build<C_RING_RATIO_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x03060F0A, .label = "AVX Offset", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = 0, .step = 1, .count = 31}, .build = &Build<C_AVX_OFFSET_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x030D0012, .label = "Global Core SVID Voltage", .flags = kItemFlagHost08}, .build = &Build<C_GROUP3_CPU_INTERNAL_VOLTAGE>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x030D0022, .label = "CPU System Agent Voltage", .flags = kItemFlagHost08}, .build = &Build<C_GROUP3_CPU_INTERNAL_VOLTAGE>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x030D0026, .label = "CPU L2 Voltage", .flags = kItemFlagHost08}, .build = &Build<C_GROUP3_CPU_INTERNAL_VOLTAGE>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x030D0028, .label = "Cache SVID Voltage", .flags = kItemFlagHost08}, .build = &Build<C_GROUP3_CPU_INTERNAL_VOLTAGE>, .kind = RowKind::Public},
    // Board voltages: the VRM controller's rails, the board-rail regulator (0x20: its address in 8-bit form) and the pad-switched rails.
    {.descriptor = {.id = 0x03020027, .label = "Actual VRM Core Voltage", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = 0xEA60, .step = 500, .count = 221}, .build = &BuildVrmVoltage<0x1D, 0x1E, 0x14>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x14F},
    {.descriptor = {.id = 0x0302001B, .label = "DRAM Voltage", .flags = kItemFlagHost08, .defaultValue = 40, .minimum = 0xFE0186A0, .step = 500, .count = 161}, .build = &BuildMiscVoltage<0x20, 3>, .kind = RowKind::Public, .arg0 = 2, .arg1 = 0x193},
    {.descriptor = {.id = 0x03020034, .label = "CPU Input Voltage", .flags = kItemFlagHost08, .defaultValue = 30, .minimum = 0xFE0249F0, .step = 1000, .count = 61}, .build = &BuildMiscVoltage<0x20, 1>, .kind = RowKind::Public, .arg0 = 2, .arg1 = 0x17F},
    {.descriptor = {.id = 0x03020035, .label = "CPU 1.8V Small Rail", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = 0xFE02BF20, .step = 10000, .count = 2}, .build = &Build2<C_GPIO_VOLTAGE>, .kind = RowKind::Public, .arg0 = 2, .arg1 = 0x189},
    {.descriptor = {.id = 0x03020036, .label = "PLL Termination Voltage", .flags = kItemFlagHost08, .defaultValue = 25, .minimum = 0xFE013880, .step = 1000, .count = 101}, .build = &BuildMiscVoltage<0x20, 2>, .kind = RowKind::Public, .arg0 = 2, .arg1 = 0x18B},
    {.descriptor = {.id = 0x03020037, .label = "PCH Core Voltage", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = 0xFE014050, .step = 10000, .count = 2}, .build = &Build2<C_GPIO_VOLTAGE>, .kind = RowKind::Public, .arg0 = 2, .arg1 = 0x20A},
    {.descriptor = {.id = 0x03020038, .label = "PCH 1.05V Primary Voltage", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = 0xFE019A28, .step = 10000, .count = 2}, .build = &Build2<C_GPIO_VOLTAGE>, .kind = RowKind::Public, .arg0 = 2, .arg1 = 0x208},
    {.descriptor = {.id = 0x03020039, .label = "PCH 1.8V Primary Voltage", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = 0xFE02BF20, .step = 10000, .count = 2}, .build = &Build2<C_GPIO_VOLTAGE>, .kind = RowKind::Public, .arg0 = 2, .arg1 = 0x20C},
    {.descriptor = {.id = 0x03020061, .label = "CPU Graphics Voltage", .flags = kItemFlagHost08, .defaultValue = 0, .minimum = 0xEA60, .step = 500, .count = 221}, .build = &BuildVrmVoltage<0x39, 0x3A, 0x32>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x161},
};

}  // namespace

extern const ItemChain kCpuChain = MakeChain(kCpuRows);
