// "Watch Dog Timer": arms the Super I/O's watchdog with a count, or turns it off with
// 0. Reads answer ITEM_UNSUPPORTED.
#ifndef BOARD_WATCHDOG_ITEM_H
#define BOARD_WATCHDOG_ITEM_H

#include "items/item_model.h"

class C_WATCHDOG_ITEM : public C_ITEM_BASE {
public:
    explicit C_WATCHDOG_ITEM(const ItemDescriptor &d) : C_ITEM_BASE(d) {}
    void SetItem(ItemStatus *status) override;
};

#endif
