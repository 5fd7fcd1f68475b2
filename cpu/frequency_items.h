// Live frequency items: the ring (cache) ratio, the processor graphics ratio and
// the AVX ratio offset.
#ifndef CPU_FREQUENCY_ITEMS_H
#define CPU_FREQUENCY_ITEMS_H

#include <stdint.h>

#include "base/reg_field.h"
#include "items/item_model.h"

// Processor graphics ratio bytes (MMIO).
constexpr uint32_t kGtRatioLimitAddress = 0xFEDC5994;  // written by SetItem; 0xFF: none
constexpr uint32_t kGtMaxRatioAddress = 0xFEDC5998;    // read only
// Settings-variable field that keeps the graphics ratio for the next boot.
constexpr uint32_t kGtRatioSettingId = 0x03FF0050;

// Mailbox command 0x1A: AVX ratio offset in data bits 9:5.
constexpr uint32_t kOcCmdAvxOffset = 0x1A;
struct AvxOffsetWord {
    using Offset = RegField<uint32_t, 5, 9>;
};

class C_RING_RATIO_ITEM : public C_ITEM_BASE {
public:
    explicit C_RING_RATIO_ITEM(const ItemDescriptor &descriptor);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

class GT_RATIO_ITEM : public C_ITEM_BASE {
public:
    explicit GT_RATIO_ITEM(const ItemDescriptor &descriptor);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

class C_AVX_OFFSET_ITEM : public C_ITEM_BASE {
public:
    explicit C_AVX_OFFSET_ITEM(const ItemDescriptor &descriptor);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

#endif
