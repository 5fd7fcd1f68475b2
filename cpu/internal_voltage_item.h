// The processor's internal voltage items: one domain's voltage offset, target and
// mode, exchanged with the host as a list of sub-items through length/data.
#ifndef CPU_INTERNAL_VOLTAGE_ITEM_H
#define CPU_INTERNAL_VOLTAGE_ITEM_H

#include <stdint.h>

#include "items/item_model.h"

constexpr uint32_t kCoreVoltageId = 0x030D0012;
constexpr uint32_t kSystemAgentVoltageId = 0x030D0022;
constexpr uint32_t kL2VoltageId = 0x030D0026;
constexpr uint32_t kCacheVoltageId = 0x030D0028;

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

class C_GROUP3_CPU_INTERNAL_VOLTAGE : public C_ITEM_BASE {
public:
    explicit C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemDescriptor &descriptor);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
    void GetInternalVoltage(ItemStatus *status, uint8_t domain);
    void SetInternalVoltage(ItemStatus *status, uint8_t domain);

private:
    bool IsSystemAgent() const { return desc_.id == kSystemAgentVoltageId; }
    uint32_t TargetBase() const;

    VoltageSubItemList SubItemList;
};

#endif
