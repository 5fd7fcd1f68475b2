// The processor's internal voltage items: one domain's voltage offset, target and
// mode, exchanged with the host as a list of sub-items through length/data.
#ifndef CPU_INTERNAL_VOLTAGE_ITEM_H
#define CPU_INTERNAL_VOLTAGE_ITEM_H

#include <stdint.h>

#include "items/item_model.h"

// Sub-item ids.
constexpr uint32_t kSubItemOffset = 0;
constexpr uint32_t kSubItemTarget = 1;
constexpr uint32_t kSubItemMode = 2;
constexpr uint32_t kSubItemListEnd = 0xFFFFFFFF;

#pragma pack(push, 1)
struct VoltageSubItem {
    uint32_t subId;
    uint32_t position;
    uint32_t flags;
    uint32_t defaultValue;
    uint32_t minimum;  // signed 24-bit millivolts, top byte 0
    uint32_t step;
    uint32_t count;
};
struct VoltageSubItemList {
    VoltageSubItem items[3];
    uint32_t terminator;
};
#pragma pack(pop)
static_assert(sizeof(VoltageSubItemList) == 88, "sub-item list is 22 words");

// The range a sub-item offers: its default position, its smallest value (signed
// millivolts) and its number of positions.
struct SubItemRange {
    uint32_t defaultValue;
    int32_t minimum;
    uint32_t count;
};

// One overclocking domain's voltages.
struct InternalVoltageParams {
    uint8_t domain;          // the mailbox's domain number
    SubItemRange offset;     // position p: an offset of minimum + p millivolts
    SubItemRange target;     // position p: a target of minimum + p millivolts; 0: none
    const char *pairTrace;   // SetItem's trace of each sub-item pair (sub-id, position)
    bool needsECores;        // internal on a processor without E-cores
};

class C_GROUP3_CPU_INTERNAL_VOLTAGE : public C_ITEM_BASE {
public:
    using Params = InternalVoltageParams;
    C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemDescriptor &descriptor, const InternalVoltageParams &params);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
    void GetInternalVoltage(ItemStatus *status, uint8_t domain);
    void SetInternalVoltage(ItemStatus *status, uint8_t domain);

private:
    // The millivolts of position 0 of each sub-item.
    int32_t OffsetBias() const { return -params_.offset.minimum; }
    uint32_t TargetBase() const { return uint32_t(params_.target.minimum); }

    const InternalVoltageParams &params_;
    VoltageSubItemList SubItemList;
};

#endif
