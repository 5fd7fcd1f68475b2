// C_LED_SWITCH_ITEM: one byte of "SetupLedData" holds this item's switch and a
// companion switch, encoded as one of four states.
#include "firmware/global_lock.h"
#include "firmware/variable_items.h"

namespace {

constexpr uint32_t kLockAttempts = 3000;

// The four states of the stored byte.
struct LedState {
    uint32_t value;      // the item's switch
    uint32_t companion;  // the switch kept alongside
};
constexpr LedState kLedStates[] = {
    {.value = 1, .companion = 1},  // state 0
    {.value = 0, .companion = 0},  // state 1
    {.value = 1, .companion = 0},  // state 2
    {.value = 0, .companion = 1},  // state 3
};
constexpr uint32_t kLedStateCount = sizeof(kLedStates) / sizeof(kLedStates[0]);
// The state for a new value whose pair is not one of the first three states.
constexpr uint32_t kLedFallbackState = 3;

uint32_t StateFor(uint32_t value, uint32_t companion) {
    for (uint32_t s = 0; s < kLedFallbackState; ++s)
        if (kLedStates[s].value == value && kLedStates[s].companion == companion) return s;
    return kLedFallbackState;
}

}  // namespace

C_LED_SWITCH_ITEM::C_LED_SWITCH_ITEM(const ItemDescriptor &descriptor, const VariableField &field)
    : C_VARIABLE_ITEM(descriptor, kLedDataVariable, field), state_(0), companion_(0) {
    ItemStatus read = {};
    C_CACHED_ITEM::GetItem(&read);
    state_ = read.value;
    companion_ = state_ < kLedStateCount ? kLedStates[state_].companion : 0;
}

void C_LED_SWITCH_ITEM::GetItem(ItemStatus *status) {
    if (state_ < kLedStateCount) {
        status->value = kLedStates[state_].value;
        companion_ = kLedStates[state_].companion;
    }
    status->status = ITEM_OK;
}

void C_LED_SWITCH_ITEM::SetItem(ItemStatus *status) {
    const uint32_t state = StateFor(status->value & 0xFF, companion_);
    // Without the lock nothing is written and the status is left for the caller.
    if (!AcquireGlobalLock(kLockAttempts)) return;
    WriteValue(state);
    ReleaseGlobalLock();
    state_ = state;
    status->status = ITEM_OK;
}
