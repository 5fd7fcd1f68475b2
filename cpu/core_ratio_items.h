// Core ratio items: the P-core and E-core group selects, the turbo ratio limits of
// the selected group (live into the ratio-limit MSRs, or for the next boot into the
// firmware's overclocking settings), and the firmware's default P-core ratios.
#ifndef CPU_CORE_RATIO_ITEMS_H
#define CPU_CORE_RATIO_ITEMS_H

#include <stdint.h>

#include "items/item_model.h"

// The two kinds of cores, each with its own select item, ratio-limit MSR and fields
// of the settings variable.
enum class CoreKind : uint8_t { Performance, Efficient };

struct CoreSelectParams {
    CoreKind cores;
};

struct TurboRatioParams {
    CoreKind cores;
    // The firmware's default ratios (AP data): read only, the row gives the range.
    bool firmwareDefault;
};

// Collected ratios, one absolute ratio per core group; 0: not set.
extern uint8_t MsrPCoreRatios[8];
extern uint8_t MsrECoreRatios[8];
extern uint8_t SetupPCoreRatios[8];
extern uint8_t SetupECoreRatios[8];
// P-cores of the processor, learnt by the P-core select item.
extern uint8_t PCoreCount;

// Selected core group: 0-7, or 255 for all groups (a flush of the collected ratios).
class C_CORE_SELECT_ITEM : public C_ITEM_BASE {
public:
    static constexpr uint8_t kAllGroups = 255;
    using Params = CoreSelectParams;
    C_CORE_SELECT_ITEM(const ItemDescriptor &descriptor, const CoreSelectParams &params);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    uint8_t SelectedCore;
};

class C_TURBO_RATIO_ITEM : public C_ITEM_BASE {
public:
    using Params = TurboRatioParams;
    C_TURBO_RATIO_ITEM(const ItemDescriptor &descriptor, const TurboRatioParams &params);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

private:
    bool IsECore() const { return params_.cores == CoreKind::Efficient; }
    uint32_t SelectedGroup() const;
    // The flush with OPERATION_APPLY and no pending save: collected ratios into the
    // ratio-limit MSR (and, for P-cores, the highest into MaxOcRatio). False when the
    // voltage/frequency step failed (status already ITEM_FAILED).
    bool ApplyCollected(ItemStatus *status);
    // Collected next-boot ratios into the settings variable's group fields.
    void SaveCollected(ItemStatus *status);

    const TurboRatioParams &params_;
    uint8_t SwPatchFlag;
};

#endif
