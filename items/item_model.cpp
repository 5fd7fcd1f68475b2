// The base item classes and the pool every item object is carved from.
#include "items/item_model.h"

// ---- C_ITEM_BASE ----------------------------------------------------------------

void C_ITEM_BASE::GetInfo(ItemDescriptor *out) { *out = desc_; }

void C_ITEM_BASE::GetItem(ItemStatus *status) { status->status = ITEM_UNSUPPORTED; }

void C_ITEM_BASE::SetItem(ItemStatus *status) { status->status = ITEM_UNSUPPORTED; }

// ---- C_FIXED_ITEM / C_PRESET_ITEM -----------------------------------------------

void C_FIXED_ITEM::GetItem(ItemStatus *status) {
    status->value = desc_.defaultValue;
    status->status = ITEM_OK;
}

void C_PRESET_ITEM::GetItem(ItemStatus *status) {
    status->value = preset_;
    status->status = ITEM_OK;
}

// ---- C_CACHED_ITEM --------------------------------------------------------------

void C_CACHED_ITEM::GetItem(ItemStatus *status) {
    if (cache_ == kUnread) {
        ReadValue(&status->value);
        cache_ = status->value;
    }
    status->value = cache_;
    status->status = ITEM_OK;
    if (cache_ == desc_.defaultValue) status->status |= ITEM_AT_DEFAULT;
}

void C_CACHED_ITEM::SetItem(ItemStatus *status) {
    if (status->operation & OPERATION_SAVE) {
        cache_ = status->value;
        WriteValue(status->value);
    }
    status->status = ITEM_OK;
}

void C_CACHED_ITEM::ReadValue(uint32_t *out) { *out = kUnread; }

void C_CACHED_ITEM::WriteValue(uint32_t) {}

// ---- ItemArena ------------------------------------------------------------------

namespace {

// Zero-initialised: every object's bytes are zero before its constructor runs.
alignas(16) uint8_t gItemArena[kItemArenaSize];
uint32_t gArenaOffset;

}  // namespace

void *ArenaAllocate(uint32_t size) {
    const uint32_t start = gArenaOffset;
    // The offset moves on even when the request fails, so once the pool has run out
    // every later request fails too. It saturates instead of wrapping round to a
    // small value, which would hand out memory past the pool.
    gArenaOffset = (size > 0xFFFFFFFFu - start) ? 0xFFFFFFFFu : start + size;
    if (gArenaOffset > kItemArenaSize) return nullptr;
    return gItemArena + start;
}
