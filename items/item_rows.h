// Catalogue rows and chains: constant tables read by the generic init code.
#ifndef ITEMS_ITEM_ROWS_H
#define ITEMS_ITEM_ROWS_H

#include <new>

#include "items/item_model.h"

enum class RowKind : uint8_t { Public, Hidden };

// Carves an object of the row's class from the arena and constructs it from the
// row's descriptor and, for a class that takes them, the row's parameters; null when
// the arena is exhausted.
using ItemBuilder = C_ITEM_BASE *(*)(const ItemDescriptor &descriptor, const void *params);

// A row's class: how its object is built and, for a class with parameters, the
// row's constant struct of the class's `Params` type. Written as Item<Class>() or
// Item<Class>(params).
struct ItemClass {
    ItemBuilder build = nullptr;
    const void *params = nullptr;  // a `const Class::Params *`, or null
};

// One catalogue row, written with designated initialisers on one line; members a
// row leaves out are 0.
struct ItemRow {
    ItemDescriptor descriptor;  // words the table does not set are 0
    ItemClass item;
    RowKind kind = RowKind::Public;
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

template <class T>
C_ITEM_BASE *BuildItem(const ItemDescriptor &d, const void *) {
    void *p = ArenaAllocate(sizeof(T));
    return p ? new (p) T(d) : nullptr;
}
template <class T>
C_ITEM_BASE *BuildItemWith(const ItemDescriptor &d, const void *params) {
    void *p = ArenaAllocate(sizeof(T));
    return p ? new (p) T(d, *static_cast<const typename T::Params *>(params)) : nullptr;
}

// A class constructed from the descriptor alone.
template <class T>
constexpr ItemClass Item() {
    return ItemClass{&BuildItem<T>, nullptr};
}
// A class constructed from the descriptor and its parameters, which must outlive the
// row: a named constant (the row tables are constexpr, so anything else is refused).
template <class T>
constexpr ItemClass Item(const typename T::Params &params) {
    return ItemClass{&BuildItemWith<T>, &params};
}
template <class T>
ItemClass Item(const typename T::Params &&params) = delete;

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
