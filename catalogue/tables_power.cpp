// Group 0x0B: power management. Switches in the firmware's setup variables, the
// two turbo profile bytes of the overclocking settings variable, and the profile
// items that drive them through their slots.
#include "catalogue/chains.h"
#include "cpu/power_profile_items.h"
#include "firmware/variable_items.h"

namespace {

// Lists the power rows and binds each plain switch to one byte of a firmware variable. The item
// class chooses the variable and Field gives the size and offset, so equal offsets under different
// classes are different settings. The two C_OCMR_ITEM rows are hidden: they exist so that the
// profile items, which take no Field of their own, can reach bytes 0x2F and 0x30 by id. Changing
// one of those ids therefore means changing the code that looks it up as well. Rows that give no
// step or count rely on the descriptor's defaults.
constexpr ItemRow kPowerRows[] = {
    {.descriptor = {.id = 0x0B0600A0, .flags = kItemFlagHost40, .defaultValue = 3}, .item = Item<C_FIXED_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B24FF00}, .item = Item<C_OCMR_ITEM>(Field<1, 0x2F>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0B24FF16}, .item = Item<C_OCMR_ITEM>(Field<1, 0x30>), .kind = RowKind::Hidden},
    {.descriptor = {.id = 0x0B060001, .label = "System Performance", .flags = kItemFlagHost08}, .item = Item<C_SYSTEM_PERFORMANCE_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B060024, .label = "Set Turbo Profile", .step = 1, .count = 3}, .item = Item<C_TURBO_PROFILE>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070060, .label = "Intel(R) SpeedStep(tm)"}, .item = Item<C_CPU_SETUP_ITEM>(Field<1, 0x0A>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070061, .label = "CPU C states"}, .item = Item<C_CPU_SETUP_ITEM>(Field<1, 0x15>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070062, .label = "Package C State Limit"}, .item = Item<C_CPU_SETUP_ITEM>(Field<1, 0x4C>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070063, .label = "PCI Express Native Power Management"}, .item = Item<C_SETUP_ITEM>(Field<1, 0x50>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070064, .label = "Native ASPM"}, .item = Item<C_SETUP_ITEM>(Field<1, 0x51>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070065, .label = "PCH DMI ASPM"}, .item = Item<C_PCH_SETUP_ITEM>(Field<1, 0x518>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070066, .label = "ASPM"}, .item = Item<C_PCH_SETUP_ITEM>(Field<1, 0x11C>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070067, .label = "DMI ASPM"}, .item = Item<C_SA_SETUP_ITEM>(Field<1, 0xAE>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070068, .label = "DMI Gen3 ASPM"}, .item = Item<C_SA_SETUP_ITEM>(Field<1, 0xAD>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070069, .label = "PEG - ASPM"}, .item = Item<C_SA_SETUP_ITEM>(Field<1, 0x37B>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070070, .label = "Hot Plug 1"}, .item = Item<C_PCH_SETUP_ITEM>(Field<1, 0x53>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070071, .label = "Hot Plug 2"}, .item = Item<C_PCH_SETUP_ITEM>(Field<1, 0x54>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070072, .label = "Hot Plug 3"}, .item = Item<C_PCH_SETUP_ITEM>(Field<1, 0x55>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070073, .label = "Hot Plug 4"}, .item = Item<C_PCH_SETUP_ITEM>(Field<1, 0x56>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070074, .label = "Hot Plug 5"}, .item = Item<C_PCH_SETUP_ITEM>(Field<1, 0x57>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070075, .label = "Hot Plug 6"}, .item = Item<C_PCH_SETUP_ITEM>(Field<1, 0x58>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B060055, .label = "Set Power Save C-state", .flags = kItemFlagHost08}, .item = Item<C_POWER_SAVE_C_STATE>(), .kind = RowKind::Public},
};
// The sum is one header row, two hidden bytes, two profile rows, ten switches from 0x0B070060 to
// 0x0B070069, six hot plug rows and the C-state row: 1 + 2 + 2 + 10 + 6 + 1 = 22. The ids are
// hexadecimal but skip 0x6A to 0x6F, so counting by id range would give too many.
static_assert(sizeof(kPowerRows) / sizeof(kPowerRows[0]) == 22, "group 0x0B has 22 rows");

}  // namespace

// Made extern because a const at namespace scope would otherwise be invisible to other files,
// while the rows themselves stay in the unnamed namespace.
extern const ItemChain kPowerChain = MakeChain(kPowerRows);
