// The chains in the order the module creates them, and lookup of an item by id.
#include "catalogue/chains.h"

#include "items/registration.h"

namespace {

// Null entries are the two chains that create nothing.
const ItemChain *const kChainOrder[] = {
    &kGeneralChain,
    &kCpuChain,
    &kFanChain,
    nullptr,
    &kHwMonChain,
    &kOcProfileChain,
    &kPowerChain,
    &kVrmChain,
    &kBootChain,
    &kWatchdogChain,
    &kLightingChain,
    nullptr,
};
static_assert(sizeof(kChainOrder) / sizeof(kChainOrder[0]) == 12, "twelve chains");

}  // namespace

void RunChains() {
    uint32_t slot = 0;
    for (const ItemChain *chain : kChainOrder) {
        if (!chain || !chain->rows) continue;
        for (uint32_t i = 0; i < chain->count; ++i) InitRow(chain->rows[i], slot++);
    }
}

C_ITEM_BASE *ItemSlot(uint32_t id) {
    uint32_t slot = 0;
    for (const ItemChain *chain : kChainOrder) {
        if (!chain || !chain->rows) continue;
        for (uint32_t i = 0; i < chain->count; ++i, ++slot)
            if (chain->rows[i].descriptor.id == id) return SlotItem(slot);
    }
    return nullptr;
}
