// Items on the overclocking settings variable that tune nothing themselves: the base
// clock (described to the host by its row alone), the P-core ratio mode offered as
// "customised ratio", and the overclocking mode that an active memory profile forces
// to "Manual".
#ifndef CPU_OVERCLOCKING_PROFILE_ITEMS_H
#define CPU_OVERCLOCKING_PROFILE_ITEMS_H

#include <stdint.h>

#include "firmware/variable_items.h"

// Base clock: answers ITEM_OK and touches neither the variable nor the host's value.
class C_OCMR_ITEM_BCLK : public C_OCMR_ITEM {
public:
    C_OCMR_ITEM_BCLK(const ItemDescriptor &descriptor, const VariableField &field);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

// The P-core ratio mode byte. Internal unless the processor allows programmable
// ratios (MSR 0xCE bit 28); always reads 2, and 255 stores nothing.
class C_CUSTOMIZED_RATIO_ITEM : public C_OCMR_ITEM {
public:
    C_CUSTOMIZED_RATIO_ITEM(const ItemDescriptor &descriptor, const VariableField &field);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

// The overclocking mode byte; reads "Manual" (1) while the memory-profile byte of the
// settings variable (item 0x03FF0090) is not 0.
class C_OVERCLOCKING_MODE_ITEM : public C_OCMR_ITEM {
public:
    C_OVERCLOCKING_MODE_ITEM(const ItemDescriptor &descriptor, const VariableField &field)
        : C_OCMR_ITEM(descriptor, field) {}
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

#endif
