// Per-row init functions, the item slots and the callback trios handed to the host.
#include "items/registration.h"

#include <stddef.h>
#include <utility>

#include "base/trace.h"
#include "tavrel.h"

namespace {

C_ITEM_BASE *gSlots[kMaxItemSlots];

// Register passes no context, so every slot has its own three callbacks, each a
// distinct instance bound to its slot number.
template <size_t N>
void CDECLCALL InfoCallback(uint32_t descriptor[10]) {
    if (gSlots[N] && descriptor) gSlots[N]->GetInfo(reinterpret_cast<ItemDescriptor *>(descriptor));
}
template <size_t N>
void CDECLCALL GetCallback(uint32_t status[8]) {
    GetWrapper(gSlots[N], reinterpret_cast<ItemStatus *>(status));
}
template <size_t N>
void CDECLCALL SetCallback(uint32_t status[8]) {
    SetWrapper(gSlots[N], reinterpret_cast<ItemStatus *>(status));
}

struct CallbackTrio {
    ItemInfoCallback info;
    ItemStatusCallback get;
    ItemStatusCallback set;
};

struct CallbackTable {
    CallbackTrio trio[kMaxItemSlots];
};

template <size_t... N>
constexpr CallbackTable MakeCallbackTable(std::index_sequence<N...>) {
    return CallbackTable{{CallbackTrio{&InfoCallback<N>, &GetCallback<N>, &SetCallback<N>}...}};
}

constexpr CallbackTable kCallbacks = MakeCallbackTable(std::make_index_sequence<kMaxItemSlots>{});

void CallChecked(C_ITEM_BASE *item, ItemStatus *status, bool set) {
    if (!item || !status) return;
    status->status = ITEM_NOT_SET;
    if (set)
        item->SetItem(status);
    else
        item->GetItem(status);
    if (status->status == ITEM_NOT_SET) {
        ItemDescriptor d;
        item->GetInfo(&d);
        Trace(set ? "item %08X SetItem function return invalid status\n"
                  : "item %08X GetItem function return invalid status\n",
              d.id);
    }
}

}  // namespace

void GetWrapper(C_ITEM_BASE *item, ItemStatus *status) { CallChecked(item, status, false); }

void SetWrapper(C_ITEM_BASE *item, ItemStatus *status) { CallChecked(item, status, true); }

C_ITEM_BASE *SlotItem(uint32_t slot) { return slot < kMaxItemSlots ? gSlots[slot] : nullptr; }

void InitRow(const ItemRow &row, uint32_t slot) {
    if (slot >= kMaxItemSlots) return;
    ItemDescriptor d = row.descriptor;
    const uint32_t id = d.id;

    if (row.kind == RowKind::Hidden) {
        gSlots[slot] = row.item.build ? row.item.build(d, row.item.params) : nullptr;
        return;
    }

    Trace("to initialize item %08X\n", id);
    C_ITEM_BASE *item = row.item.build ? row.item.build(d, row.item.params) : nullptr;
    gSlots[slot] = item;
    // An object that could not be made is never called and never registered.
    if (!item) return;

    item->GetInfo(&d);  // as the constructor left it
    if (d.flags & ITEM_FLAG_INTERNAL) {
        Trace("register internal item %08X\n", id);
        return;
    }
    Trace("register item %08X\n", id);
    const CallbackTrio &trio = kCallbacks.trio[slot];
    Register(trio.info, trio.get, trio.set);
}
