// Group 0x10: boot options kept in the firmware's "Setup" variable, and the request
// to open the setup screen at the next boot.
#include "firmware/variable_items.h"
#include "catalogue/chains.h"

namespace {

const char *const kFastBootOptions[] = {"Disabled", "Auto"};
const char *const kBootAfterG3Options[] = {"Normal Boot", "Fast Boot"};

constexpr ItemRow kBootRows[] = {
    {.descriptor = {.id = 0x100600A0, .flags = kItemFlagHost40, .defaultValue = 0}, .item = Item<C_FIXED_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x10070002, .label = "Enter Bios Setting", .step = 1, .count = 2}, .item = Item<C_ENTER_SETUP_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x10080003, .label = "Fast Boot", .count = 2, .options = kFastBootOptions}, .item = Item<C_SETUP_ITEM>(Field<1, 0x02>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x10080004, .label = "Boot mode afer G3", .count = 2, .options = kBootAfterG3Options}, .item = Item<C_SETUP_ITEM>(Field<1, 0xD16>), .kind = RowKind::Public},
};

}  // namespace

extern const ItemChain kBootChain = MakeChain(kBootRows);
