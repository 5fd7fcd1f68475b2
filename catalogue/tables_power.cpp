// Group 0x0B: power management. Switches in the firmware's setup variables, the
// two turbo profile bytes of the overclocking settings variable, and the profile
// items that drive them through their slots.
#include "catalogue/chains.h"
#include "cpu/power_profile_items.h"
#include "firmware/variable_items.h"

namespace {

const ItemRow kPowerRows[] = {
    {.descriptor = {.id = 0x0B0600A0, .flags = kItemFlagHost40, .defaultValue = 3}, .build = &Build<C_FIXED_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B24FF00}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x2F},
    {.descriptor = {.id = 0x0B24FF16}, .build = &Build2<C_OCMR_ITEM>, .kind = RowKind::Hidden, .arg0 = 1, .arg1 = 0x30},
    {.descriptor = {.id = 0x0B060001, .label = "System Performance", .flags = kItemFlagHost08}, .build = &Build<C_SYSTEM_PERFORMANCE_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B060024, .label = "Set Turbo Profile", .step = 1, .count = 3}, .build = &Build<C_TURBO_PROFILE>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x0B070060, .label = "Intel(R) SpeedStep(tm)"}, .build = &Build2<C_CPU_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x0A},
    {.descriptor = {.id = 0x0B070061, .label = "CPU C states"}, .build = &Build2<C_CPU_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x15},
    {.descriptor = {.id = 0x0B070062, .label = "Package C State Limit"}, .build = &Build2<C_CPU_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x4C},
    {.descriptor = {.id = 0x0B070063, .label = "PCI Express Native Power Management"}, .build = &Build2<C_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x50},
    {.descriptor = {.id = 0x0B070064, .label = "Native ASPM"}, .build = &Build2<C_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x51},
    {.descriptor = {.id = 0x0B070065, .label = "PCH DMI ASPM"}, .build = &Build2<C_PCH_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x518},
    {.descriptor = {.id = 0x0B070066, .label = "ASPM"}, .build = &Build2<C_PCH_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x11C},
    {.descriptor = {.id = 0x0B070067, .label = "DMI ASPM"}, .build = &Build2<C_SA_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0xAE},
    {.descriptor = {.id = 0x0B070068, .label = "DMI Gen3 ASPM"}, .build = &Build2<C_SA_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0xAD},
    {.descriptor = {.id = 0x0B070069, .label = "PEG - ASPM"}, .build = &Build2<C_SA_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x37B},
    {.descriptor = {.id = 0x0B070070, .label = "Hot Plug 1"}, .build = &Build2<C_PCH_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x53},
    {.descriptor = {.id = 0x0B070071, .label = "Hot Plug 2"}, .build = &Build2<C_PCH_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x54},
    {.descriptor = {.id = 0x0B070072, .label = "Hot Plug 3"}, .build = &Build2<C_PCH_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x55},
    {.descriptor = {.id = 0x0B070073, .label = "Hot Plug 4"}, .build = &Build2<C_PCH_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x56},
    {.descriptor = {.id = 0x0B070074, .label = "Hot Plug 5"}, .build = &Build2<C_PCH_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x57},
    {.descriptor = {.id = 0x0B070075, .label = "Hot Plug 6"}, .build = &Build2<C_PCH_SETUP_ITEM>, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x58},
    {.descriptor = {.id = 0x0B060055, .label = "Set Power Save C-state", .flags = kItemFlagHost08}, .build = &Build<C_POWER_SAVE_C_STATE>, .kind = RowKind::Public},
};
static_assert(sizeof(kPowerRows) / sizeof(kPowerRows[0]) == 22, "group 0x0B has 22 rows");

}  // namespace

extern const ItemChain kPowerChain = MakeChain(kPowerRows);
