// Item slots, per-row init and the host callbacks bound to each slot.
#ifndef ITEMS_REGISTRATION_H
#define ITEMS_REGISTRATION_H

#include "items/item_rows.h"

// One slot per catalogue row.
constexpr uint32_t kMaxItemSlots = 140;

// Runs a row's init function: builds its object into slot `slot` and, for a public
// row whose item is not internal, registers the slot's callbacks with the host.
void InitRow(const ItemRow &row, uint32_t slot);

// The object in slot `slot` (null when the slot is empty or out of range).
C_ITEM_BASE *SlotItem(uint32_t slot);

// The host-side wrappers behind every get/set callback: preset the status, call
// the item, trace an item that left the status untouched.
void GetWrapper(C_ITEM_BASE *item, ItemStatus *status);
void SetWrapper(C_ITEM_BASE *item, ItemStatus *status);

#endif
