// Group 0x11: the Super I/O's watchdog timer.
#include "board/watchdog_item.h"
#include "catalogue/chains.h"

namespace {

// Lists the group's header item and its one C_WATCHDOG_ITEM row, and publishes both as
// kWatchdogChain.
constexpr ItemRow kWatchdogRows[] = {
    {.descriptor = {.id = 0x110600A0, .flags = kItemFlagHost40, .defaultValue = 0}, .item = Item<C_FIXED_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x11060007, .label = "Watch Dog Timer", .flags = kItemFlagHost08}, .item = Item<C_WATCHDOG_ITEM>(), .kind = RowKind::Public},
};

}  // namespace

// The extern gives this const chain external linkage.
extern const ItemChain kWatchdogChain = MakeChain(kWatchdogRows);
