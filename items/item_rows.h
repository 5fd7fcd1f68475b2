// Catalogue rows and chains: constant tables read by the generic init code.
#ifndef ITEMS_ITEM_ROWS_H
#define ITEMS_ITEM_ROWS_H

#include <new>

#include "items/item_model.h"

enum class RowKind : uint8_t { Public, Hidden };

// Carves an object of the row's class from the arena and constructs it; null when
// the arena is exhausted.
using ItemBuilder = C_ITEM_BASE *(*)(const ItemDescriptor &descriptor, uint32_t arg0,
                                     uint32_t arg1);

// One catalogue row, written with designated initialisers on one line; members a
// row leaves out are 0.
struct ItemRow {
    ItemDescriptor descriptor;  // words the table does not set are 0
    ItemBuilder build = nullptr;
    RowKind kind = RowKind::Public;
    uint32_t arg0 = 0;  // further constructor arguments, when the class takes them
    uint32_t arg1 = 0;
};

struct ItemChain {
    const ItemRow *rows;  // null for an empty chain
    uint32_t count;
};

// A chain over a whole row table: `extern const ItemChain kXChain = MakeChain(kXRows);`
template <uint32_t N>
constexpr ItemChain MakeChain(const ItemRow (&rows)[N]) {
    return ItemChain{rows, N};
}

// Builders for the common constructor shapes.
template <class T>
C_ITEM_BASE *Build(const ItemDescriptor &d, uint32_t, uint32_t) {
    void *p = ArenaAllocate(sizeof(T));
    return p ? new (p) T(d) : nullptr;
}
template <class T>
C_ITEM_BASE *Build1(const ItemDescriptor &d, uint32_t a, uint32_t) {
    void *p = ArenaAllocate(sizeof(T));
    return p ? new (p) T(d, a) : nullptr;
}
template <class T>
C_ITEM_BASE *Build2(const ItemDescriptor &d, uint32_t a, uint32_t b) {
    void *p = ArenaAllocate(sizeof(T));
    return p ? new (p) T(d, a, b) : nullptr;
}

// The item in the slot of the row whose descriptor id is `id` (null if that row
// has not been created or its object could not be made).
C_ITEM_BASE *ItemSlot(uint32_t id);

// Another item's value, read through its slot as the registry would (the status
// preset to ITEM_NOT_SET); 0 when the slot is empty.
inline uint32_t ItemSlotValue(uint32_t id) {
    ItemStatus local = {};
    local.status = ITEM_NOT_SET;
    if (C_ITEM_BASE *item = ItemSlot(id)) item->GetItem(&local);
    return local.value;
}

// Another item's SetItem with the caller's status; nothing when the slot is empty.
inline void ItemSlotSet(uint32_t id, ItemStatus *status) {
    if (C_ITEM_BASE *item = ItemSlot(id)) item->SetItem(status);
}

#endif
