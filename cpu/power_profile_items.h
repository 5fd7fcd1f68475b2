// Items that switch bundles of other items: the host's system-performance choice
// (kept in memory only), the turbo profile (two bytes of the settings variable) and
// the power-save C-state switch over the power-management items of group 0x0B.
#ifndef CPU_POWER_PROFILE_ITEMS_H
#define CPU_POWER_PROFILE_ITEMS_H

#include <stdint.h>

#include "items/item_model.h"

// 1 for the life of the module: the turbo profile is never offered to the host.
extern uint8_t HideTurboProfile;

// Remembers the host's level while the module is loaded; nothing else reads it.
class C_SYSTEM_PERFORMANCE_ITEM : public C_ITEM_BASE {
public:
    explicit C_SYSTEM_PERFORMANCE_ITEM(const ItemDescriptor &descriptor)
        : C_ITEM_BASE(descriptor), Level(0) {}
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    uint8_t Level;
};

// Writes the profile number and its "no profile" companion into the two turbo
// profile bytes (items 0x0B24FF00 and 0x0B24FF16).
class C_TURBO_PROFILE : public C_ITEM_BASE {
public:
    explicit C_TURBO_PROFILE(const ItemDescriptor &descriptor);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

// On when the C-states switch is 1 and the package C-state limit 6; a set writes a
// whole column of power-management settings.
class C_POWER_SAVE_C_STATE : public C_ITEM_BASE {
public:
    explicit C_POWER_SAVE_C_STATE(const ItemDescriptor &descriptor) : C_ITEM_BASE(descriptor) {}
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

#endif
