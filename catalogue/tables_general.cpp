// Group 0x00: the general constants every host reads first.
#include "catalogue/chains.h"

namespace {

// Defines the six constant rows of group 0x00 and publishes them as kGeneralChain, all under the
// one flag named here.
constexpr uint32_t kConstantFlags = kItemFlagHost40;

// The C_FIXED_ITEM rows carry their number in the descriptor's defaultValue, the C_PRESET_ITEM
// rows in the Preset argument, such as 0x40 for "Item flag".
constexpr ItemRow kGeneralRows[] = {
    {.descriptor = {.id = 0x000600A0, .flags = kConstantFlags, .defaultValue = 0}, .item = Item<C_FIXED_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x00060001, .label = "Item flag", .flags = kConstantFlags}, .item = Item<C_PRESET_ITEM>(Preset<0x40>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x00060008, .label = "Item capability", .flags = kConstantFlags}, .item = Item<C_PRESET_ITEM>(Preset<0>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x00060009, .label = "Item control", .flags = kConstantFlags}, .item = Item<C_PRESET_ITEM>(Preset<0>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x00070005, .label = "New CPU Installed", .flags = kConstantFlags, .step = 1, .count = 2}, .item = Item<C_PRESET_ITEM>(Preset<0>), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0006000C, .flags = kConstantFlags, .defaultValue = 0}, .item = Item<C_FIXED_ITEM>(), .kind = RowKind::Public},
};

}  // namespace

// Needs extern, since a const at namespace scope is otherwise local to its file.
extern const ItemChain kGeneralChain = MakeChain(kGeneralRows);
