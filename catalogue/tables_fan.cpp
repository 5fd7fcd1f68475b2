// Group 0x04: fan control. The fan speed targets are firmware settings; the other
// rows drive the fan headers' modes, switches and temperature sources. The sixteen
// source lists are hidden rows the multi-source switch keeps its lists in.
#include "board/fan_items.h"
#include "catalogue/chains.h"
#include "firmware/variable_items.h"

namespace {

// Where each header's PWM/DC mode is kept; the CPU header answers one lower.
constexpr FanModeParams kCpuFanMode = {.featuresOffset = 0, .dataOffset = 0x00, .zeroBased = true};
// The data offsets step by 0x18 from header to header (0x00, 0x18, 0x30) and match the Field
// offsets of the three fan setup rows below, so a header's two entries have to be changed
// together.
constexpr FanModeParams kSysFanMode = {.featuresOffset = 1, .dataOffset = 0x18, .zeroBased = false};
// The features offset is 3, not 2: the data blocks follow one another without a gap but the
// features offsets do not, so neither can be worked out from the other.
constexpr FanModeParams kAux1FanMode = {.featuresOffset = 3, .dataOffset = 0x30, .zeroBased = false};
// The headers the low-speed switches drive.
constexpr FanSwitchParams kSysFanSwitch = {.channel = 1, .headerBit = 0x01, .clearsAux = false};
// The bit is spelled out because the channel does not give it: here 1 << 3 is 0x08, yet channel 1
// above uses 0x01.
constexpr FanSwitchParams kAux1FanSwitch = {.channel = 3, .headerBit = 0x08, .clearsAux = true};

// Builds one hidden row whose id is kFirstId plus n; the descriptor fields it leaves out keep
// their defaults. The sixteen uses must cover 0x0 to 0xF once each, or two rows would share an id.
#define SOURCE_LIST(n) {.descriptor = {.id = C_FAN_SOURCE_LIST::kFirstId + n}, .item = Item<C_FAN_SOURCE_LIST>(), .kind = RowKind::Hidden}

// The three setup rows have a count of 2 with step 1, and each names one byte of its variable
// through Field.
constexpr ItemRow kFanRows[] = {
    {.descriptor = {.id = 0x040600A0, .flags = kItemFlagHost40, .defaultValue = 23}, .item = Item<C_FIXED_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x04070010, .label = "CPU Fan", .step = 1, .count = 2}, .item = Item<C_FAN_SETUP_ITEM>(Field<1, 0x00>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x04070070, .label = "SYS Fan", .step = 1, .count = 2}, .item = Item<C_FAN_SETUP_ITEM>(Field<1, 0x18>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x04070060, .label = "AUX1 Fan", .step = 1, .count = 2}, .item = Item<C_FAN_SETUP_ITEM>(Field<1, 0x30>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x04060018, .label = "CPU fan PWM-DC", .flags = kItemFlagHost08}, .item = Item<C_FAN_AUTO_DETECT_ITEM>(kCpuFanMode), .kind = RowKind::Public},
    {.descriptor = {.id = 0x04070078, .label = "SYS fan PWM-DC", .flags = kItemFlagHost08}, .item = Item<C_FAN_AUTO_DETECT_ITEM>(kSysFanMode), .kind = RowKind::Public},
    {.descriptor = {.id = 0x04070068, .label = "AUX1 fan PWM-DC", .flags = kItemFlagHost08}, .item = Item<C_FAN_AUTO_DETECT_ITEM>(kAux1FanMode), .kind = RowKind::Public},
    {.descriptor = {.id = 0x040D007D, .label = "SYS Fan Low Speed Control Switch", .flags = kItemFlagHost08}, .item = Item<C_FAN_EQ_MODE_ITEM>(kSysFanSwitch), .kind = RowKind::Public},
    {.descriptor = {.id = 0x040D006D, .label = "AUX1 Fan Low Speed Control Switch", .flags = kItemFlagHost08}, .item = Item<C_FAN_EQ_MODE_ITEM>(kAux1FanSwitch), .kind = RowKind::Public},
    {.descriptor = {.id = 0x04060022, .label = "SIO Fan Source", .flags = kItemFlagHost08}, .item = Item<C_SIO_FAN_SOURCE_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x040D002B, .label = "VEER FAN Multi Source Switch", .flags = kItemFlagHost08}, .item = Item<C_FAN_MULTI_SOURCE_SWITCH>(), .kind = RowKind::Public},
    SOURCE_LIST(0x0), SOURCE_LIST(0x1), SOURCE_LIST(0x2), SOURCE_LIST(0x3),
    SOURCE_LIST(0x4), SOURCE_LIST(0x5), SOURCE_LIST(0x6), SOURCE_LIST(0x7),
    SOURCE_LIST(0x8), SOURCE_LIST(0x9), SOURCE_LIST(0xA), SOURCE_LIST(0xB),
    SOURCE_LIST(0xC), SOURCE_LIST(0xD), SOURCE_LIST(0xE), SOURCE_LIST(0xF),
    {.descriptor = {.id = 0x0406002C, .label = "GPU Temperature", .flags = kItemFlagHost08}, .item = Item<C_GPU_TEMPERATURE_ITEM>(), .kind = RowKind::Public},
};

#undef SOURCE_LIST

// Eleven rows stand before the source lists, sixteen are lists and one follows: 11 + 16 + 1 = 28.
// Adding or dropping a row stops the build until this number is changed too.
static_assert(sizeof(kFanRows) / sizeof(kFanRows[0]) == 28, "28 rows in group 0x04");

}  // namespace

// A const object at namespace scope is local to its file by default; extern lets other files link
// to the chain while the rows stay private.
extern const ItemChain kFanChain = MakeChain(kFanRows);
