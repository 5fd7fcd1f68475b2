// C_CORE_SELECT_ITEM and C_TURBO_RATIO_ITEM.
#include "cpu/core_ratio_items.h"

#include <cpuid.h>

#include "base/trace.h"
#include "cpu/ratio_msrs.h"
#include "cpu/vf_settings.h"
#include "hw/msr.h"
#include "items/item_rows.h"

// Reads and sets the turbo ratio limits of P-cores and E-cores, one core group at a time. A core
// select item holds the current group, and the ratio items fetch it through its slot on every
// call. Setting a ratio for a single group only collects it in these arrays; selecting kAllGroups
// and setting once more flushes the collected ratios, either to the ratio-limit MSR or to the
// settings variable for the next boot. The arrays are shared by all ratio items of one kind of
// cores.
uint8_t MsrPCoreRatios[8];
uint8_t MsrECoreRatios[8];
// In all four arrays 0 means that nothing was collected for the group, and a flush leaves such a
// group as it is.
uint8_t SetupPCoreRatios[8];
uint8_t SetupECoreRatios[8];
// Filled in by the constructor of the P-core select item. Until that has run it is 0, and
// ApplyCollected would count no group towards the highest ratio.
uint8_t PCoreCount;

namespace {

// The firmware's default P-core ratio of groups 0..7 (AP data, offsets 2..9).
constexpr uint32_t kDefaultPCoreRatioIds[8] = {0x0300FF13, 0x0300FF14, 0x0300FF15, 0x0300FF16,
                                               0x0300FF17, 0x0300FF19, 0x0300FF1A, 0x0300FF1B};

// What each kind of cores reaches: its items (through their slots), its ratio-limit
// MSR and the ratios collected for it.
struct CoreKindItems {
    uint32_t selectId;          // the core select item
    uint32_t countId;           // the AP data byte with the core count
    uint32_t baseRatioId;       // the AP data byte with the base ratio; 0: MSR 0xCE's
    uint32_t ratioModeId;       // the ratio mode field of the settings variable
    uint32_t groupRatioIds[8];  // the settings variable's ratio of groups 0..7
    uint32_t ratioLimitMsr;
    uint8_t *msrRatios;
    uint8_t *setupRatios;
};
constexpr CoreKindItems kPerformanceCores = {
    .selectId = 0x030600F0,
    .countId = 0x0300FF20,
    .baseRatioId = 0,
    .ratioModeId = 0x03FF0001,
    .groupRatioIds = {0x03FF0002, 0x03FF0003, 0x03FF0004, 0x03FF0005, 0x03FF0006, 0x03FF0007, 0x03FF0008, 0x03FF0009},
    .ratioLimitMsr = kPCoreRatioLimitMsr,
    .msrRatios = MsrPCoreRatios,
    .setupRatios = SetupPCoreRatios,
};
constexpr CoreKindItems kEfficientCores = {
    .selectId = 0x030600F5,
    .countId = 0x0300FF21,
    .baseRatioId = 0x0300FF23,
    .ratioModeId = 0x03FF0011,
    .groupRatioIds = {0x03FF0012, 0x03FF0013, 0x03FF0014, 0x03FF0015, 0x03FF0016, 0x03FF0017, 0x03FF0018, 0x03FF0019},
    .ratioLimitMsr = kECoreRatioLimitMsr,
    .msrRatios = MsrECoreRatios,
    .setupRatios = SetupECoreRatios,
};
// Anything other than Efficient gets the P-core set.
const CoreKindItems &ItemsOf(CoreKind cores) {
    return cores == CoreKind::Efficient ? kEfficientCores : kPerformanceCores;
}

constexpr uint32_t kRatioModeCustom = 2;

bool TurboDisabled() {
    uint64_t misc = 0;
    MsrRead(MiscEnableMsr::kIndex, &misc);
    return MiscEnableMsr::TurboDisable::IsSet(misc);
}

// Asks CPUID leaf 6, EAX bit 1. __get_cpuid returns 0 when the processor lacks the leaf, which
// counts as not available.
bool TurboLimitsAvailable() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(6, &eax, &ebx, &ecx, &edx)) return false;
    return (eax & 2) != 0;  // turbo boost technology
}

}  // namespace

// ---- C_CORE_SELECT_ITEM ---------------------------------------------------------

C_CORE_SELECT_ITEM::C_CORE_SELECT_ITEM(const ItemDescriptor &descriptor, const CoreSelectParams &params)
    : C_ITEM_BASE(descriptor), SelectedCore(0) {
    // The count comes from another item's slot, so that item has to be in place before this one is
    // constructed.
    const uint32_t cores = ItemSlotValue(ItemsOf(params.cores).countId);
    desc_.count = cores;
    if (params.cores == CoreKind::Performance) PCoreCount = uint8_t(cores);
}

void C_CORE_SELECT_ITEM::GetItem(ItemStatus *status) {
    status->value = SelectedCore;
    status->status = ITEM_OK;
}

void C_CORE_SELECT_ITEM::SetItem(ItemStatus *status) {
    // Takes the value unchecked against the count because kAllGroups has to pass as well as a
    // group number; the ratio items sort out the rest.
    SelectedCore = uint8_t(status->value);
    status->status = ITEM_OK;
}

// ---- C_TURBO_RATIO_ITEM ---------------------------------------------------------

C_TURBO_RATIO_ITEM::C_TURBO_RATIO_ITEM(const ItemDescriptor &descriptor, const TurboRatioParams &params)
    : C_ITEM_BASE(descriptor), params_(params), SwPatchFlag(0) {
    if (params_.firmwareDefault) return;  // the row gives its range
    const CoreKindItems &kind = ItemsOf(params_.cores);
    uint64_t platformInfo = 0, flex = 0;
    MsrRead(PlatformInfoMsr::kIndex, &platformInfo);
    MsrRead(FlexRatioMsr::kIndex, &flex);
    const uint32_t defaultBase = kind.baseRatioId != 0
                                     ? ItemSlotValue(kind.baseRatioId)
                                     : uint32_t(PlatformInfoMsr::MaxNonTurboRatio::Get(platformInfo));
    uint32_t base = defaultBase;
    // A flex ratio replaces the default base only if the limits are programmable, turbo is on and
    // the field is not zero.
    if (!PlatformInfoMsr::RatioLimitsProgrammable::IsSet(platformInfo))
        desc_.flags |= kItemFlagHost40;
    else if (!TurboDisabled() && FlexRatioMsr::FlexRatio::Get(flex) != 0)
        base = uint32_t(FlexRatioMsr::FlexRatio::Get(flex));
    // Item values are offsets from this base: with a base of 36, value 9 means ratio 45, both in
    // GetItem and in SetItem.
    desc_.minimum = base;
    if (!TurboLimitsAvailable()) desc_.flags |= kItemFlagHost40;

    OcCapabilities caps = {};
    caps.DomainId = kDomainCores;
    uint32_t completion = 0;
    GetOcCapabilities(&caps, &completion);
    // On a failed query the row's own count stays, while the minimum and flags set so far remain.
    if (completion != 0) return;
    if (!caps.RatioOcSupported) desc_.flags |= kItemFlagHost40;
    uint32_t highest;
    // With unlimited bins the ceiling is the reported overclocking limit; otherwise it is the
    // ratio group 0 has in the MSR now.
    if (FlexRatioMsr::OcBins::Get(flex) == FlexRatioMsr::kUnlimitedBins) {
        highest = caps.MaxOcRatioLimit;
    } else {
        uint64_t limits = 0;
        MsrRead(kind.ratioLimitMsr, &limits);
        highest = GroupRatio(limits, 0);
    }
    desc_.count = RatioCount(base, highest);
}

uint32_t C_TURBO_RATIO_ITEM::SelectedGroup() const {
    return ItemSlotValue(ItemsOf(params_.cores).selectId);
}

void C_TURBO_RATIO_ITEM::GetItem(ItemStatus *status) {
    const uint32_t g = SelectedGroup();
    Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X, ItemStatus.value = 0x%X\n", desc_.id, g);
    // For a selection that is no single group, such as kAllGroups, the caller's value is left
    // untouched and the status is still ITEM_OK.
    if (g < kCoreGroups) {
        if (TurboDisabled()) {
            status->value = 0;
        } else {
            uint32_t ratio;
            if (params_.firmwareDefault) {
                ratio = ItemSlotValue(kDefaultPCoreRatioIds[g]);
            } else {
                uint64_t limits = 0;
                MsrRead(ItemsOf(params_.cores).ratioLimitMsr, &limits);
                ratio = GroupRatio(limits, g);
            }
            // The subtraction is unsigned, so a ratio below the minimum is reported as 0 instead
            // of wrapping to a huge number.
            status->value = ratio > desc_.minimum ? ratio - desc_.minimum : 0;
        }
        Trace("C_TURBO_RATIO_ITEM::GetItem  = 0x%X\n", status->value);
    }
    status->status = ITEM_OK;
}

// Writes the collected ratios to the MSR and, for P-cores with unlimited bins, raises or lowers
// the domain's MaxOcRatio to match. It returns false with ITEM_FAILED if that second step fails;
// the MSR has been written by then.
bool C_TURBO_RATIO_ITEM::ApplyCollected(ItemStatus *status) {
    const uint8_t *collected = ItemsOf(params_.cores).msrRatios;
    const uint32_t msr = ItemsOf(params_.cores).ratioLimitMsr;
    uint64_t limits = 0;
    // Starts from the current limits so that groups without a collected ratio keep theirs.
    MsrRead(msr, &limits);
    for (uint32_t i = 0; i < kCoreGroups; ++i)
        if (collected[i]) limits = WithGroupRatio(limits, i, collected[i]);
    MsrWrite(msr, limits);
    if (IsECore()) return true;

    // The P-core groups past the last core do not count (and there are only eight).
    const uint32_t groups = PCoreCount < kCoreGroups ? PCoreCount : kCoreGroups;
    uint8_t highest = 0;
    for (uint32_t i = 0; i < groups; ++i)
        if (collected[i] > highest) highest = collected[i];
    uint64_t flex = 0;
    MsrRead(FlexRatioMsr::kIndex, &flex);
    if (FlexRatioMsr::OcBins::Get(flex) != FlexRatioMsr::kUnlimitedBins) return true;

    VfItem vf;
    uint32_t completion = 0;
    // The whole setting is read first because SetVfSettings takes it whole: only MaxOcRatio
    // changes, and the voltage fields go back as they were.
    if (!ReadDomainVf(kDomainCores, &vf, &completion)) {
        Trace("[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n",
              completion);
        status->status = ITEM_FAILED;
        return false;
    }
    vf.VfSettings.MaxOcRatio = highest;
    Trace("VfItem.VfSettings.VoltageTargetMode  = 0x%X\n", uint32_t(vf.VfSettings.VoltageTargetMode));
    Trace("VfItem.VfSettings.VoltageTarget  = 0x%X\n", uint32_t(vf.VfSettings.VoltageTarget));
    Trace("VfItem.VfSettings.MaxOcRatio  = 0x%X\n", uint32_t(vf.VfSettings.MaxOcRatio));
    Trace("VfItem.VfSettings.VoltageOffset  = 0x%X\n", uint32_t(int32_t(vf.VfSettings.VoltageOffset)));
    completion = 0;
    SetVfSettings(vf, &completion);
    if (completion != 0) {
        Trace("[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n",
              completion);
        status->status = ITEM_FAILED;
        return false;
    }
    return true;
}

void C_TURBO_RATIO_ITEM::SaveCollected(ItemStatus *status) {
    const uint8_t *collected = ItemsOf(params_.cores).setupRatios;
    const uint32_t *ids = ItemsOf(params_.cores).groupRatioIds;
    for (uint32_t i = 0; i < kCoreGroups; ++i) {
        if (!collected[i]) continue;
        // The caller's status is reused, so its operation bits reach each field item and its value
        // ends up as the last ratio stored.
        status->value = collected[i];
        ItemSlotSet(ids[i], status);
    }
}

void C_TURBO_RATIO_ITEM::SetItem(ItemStatus *status) {
    if (params_.firmwareDefault) {
        status->status = ITEM_OK;
        return;
    }
    Trace("C_TURBO_RATIO_ITEM::SetItem 0x%X, pStatus->value = 0x%X, pStatus->operation = 0x%X\n", desc_.id,
          status->value, status->operation);
    const uint32_t g = SelectedGroup();
    Trace("C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x%X, SwPatchFlag = 0x%X\n", g, uint32_t(SwPatchFlag));
    status->status = ITEM_OK;
    const CoreKindItems &kind = ItemsOf(params_.cores);
    uint8_t *msrRatios = kind.msrRatios;
    uint8_t *setupRatios = kind.setupRatios;
    // Turns the offset back into a ratio. It is used only when a single group is selected; a flush
    // ignores the value passed in.
    const uint8_t ratio = uint8_t(status->value + desc_.minimum);

    // Apply is tested first, so it wins when both operation bits are set.
    if (status->operation & OPERATION_APPLY) {
        // Example: group 0 set with save fills setupRatios[0] and sets the flag to 1; kAllGroups
        // with apply then lands here and stores the ratio instead of writing the MSR.
        if (g == C_CORE_SELECT_ITEM::kAllGroups && SwPatchFlag == 1) {
            // A flush of next-boot ratios made with the apply bit: stored, mode kept.
            for (uint32_t i = 0; i < kCoreGroups; ++i) {
                if (!setupRatios[i]) continue;
                status->value = setupRatios[i];
                // Forced to save, since the field items would otherwise be handed the apply
                // request.
                status->operation = OPERATION_SAVE;
                ItemSlotSet(kind.groupRatioIds[i], status);
            }
        } else if (g == C_CORE_SELECT_ITEM::kAllGroups) {
            if (!ApplyCollected(status)) return;
        } else if (g < kCoreGroups) {
            msrRatios[g] = ratio;
        } else {
            status->status = ITEM_FAILED;
        }
        SwPatchFlag = 0;
    } else if (status->operation & OPERATION_SAVE) {
        if (g == C_CORE_SELECT_ITEM::kAllGroups) {
            SaveCollected(status);
            ItemStatus mode = {};
            mode.status = ITEM_NOT_SET;
            // The stored ratios are followed by switching the mode field to custom. A separate
            // status keeps this from changing the caller's, and an empty slot is skipped.
            if (C_ITEM_BASE *item = ItemSlot(kind.ratioModeId)) {
                item->GetItem(&mode);
                mode.value = kRatioModeCustom;
                mode.operation = OPERATION_SAVE;
                item->SetItem(&mode);
            }
        } else if (g < kCoreGroups) {
            setupRatios[g] = ratio;
        } else {
            status->status = ITEM_FAILED;
        }
        // Remembers that the latest request was a save; the next apply checks this and then resets
        // it.
        SwPatchFlag = 1;
    }
}
