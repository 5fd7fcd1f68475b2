// Group 0x04: fan control. The fan speed targets are firmware settings; the other
// rows drive the fan headers' modes, switches and temperature sources. The sixteen
// source lists are hidden rows the multi-source switch keeps its lists in.
#include "board/fan_items.h"
#include "catalogue/chains.h"
#include "firmware/variable_items.h"

namespace {

#define SOURCE_LIST(n) {.descriptor = {.id = C_FAN_SOURCE_LIST::kFirstId + n}, .build = &Build<C_FAN_SOURCE_LIST>, .kind = RowKind::Hidden}

const ItemRow kFanRows[] = {
    {.descriptor = {.id = 0x040600A0, .flags = kItemFlagHost40, .defaultValue = 23}, .build = &Build<C_FIXED_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x04070010, .label = "CPU Fan", .step = 1, .count = 2}, .build = &Build2<C_FAN_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x00},
    {.descriptor = {.id = 0x04070070, .label = "SYS Fan", .step = 1, .count = 2}, .build = &Build2<C_FAN_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x18},
    {.descriptor = {.id = 0x04070060, .label = "AUX1 Fan", .step = 1, .count = 2}, .build = &Build2<C_FAN_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x30},
    {.descriptor = {.id = 0x04060018, .label = "CPU fan PWM-DC", .flags = kItemFlagHost08}, .build = &Build<C_FAN_AUTO_DETECT_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x04070078, .label = "SYS fan PWM-DC", .flags = kItemFlagHost08}, .build = &Build<C_FAN_AUTO_DETECT_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x04070068, .label = "AUX1 fan PWM-DC", .flags = kItemFlagHost08}, .build = &Build<C_FAN_AUTO_DETECT_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x040D007D, .label = "SYS Fan Low Speed Control Switch", .flags = kItemFlagHost08}, .build = &Build<C_FAN_EQ_MODE_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x040D006D, .label = "AUX1 Fan Low Speed Control Switch", .flags = kItemFlagHost08}, .build = &Build<C_FAN_EQ_MODE_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x04060022, .label = "SIO Fan Source", .flags = kItemFlagHost08}, .build = &Build<C_SIO_FAN_SOURCE_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x040D002B, .label = "VEER FAN Multi Source Switch", .flags = kItemFlagHost08}, .build = &Build<C_FAN_MULTI_SOURCE_SWITCH>, .kind = RowKind::Public},
    SOURCE_LIST(0x0), SOURCE_LIST(0x1), SOURCE_LIST(0x2), SOURCE_LIST(0x3),
    SOURCE_LIST(0x4), SOURCE_LIST(0x5), SOURCE_LIST(0x6), SOURCE_LIST(0x7),
    SOURCE_LIST(0x8), SOURCE_LIST(0x9), SOURCE_LIST(0xA), SOURCE_LIST(0xB),
    SOURCE_LIST(0xC), SOURCE_LIST(0xD), SOURCE_LIST(0xE), SOURCE_LIST(0xF),
    {.descriptor = {.id = 0x0406002C, .label = "GPU Temperature", .flags = kItemFlagHost08}, .build = &Build<C_GPU_TEMPERATURE_ITEM>, .kind = RowKind::Public},
};

#undef SOURCE_LIST

static_assert(sizeof(kFanRows) / sizeof(kFanRows[0]) == 28, "28 rows in group 0x04");

}  // namespace

extern const ItemChain kFanChain = MakeChain(kFanRows);
