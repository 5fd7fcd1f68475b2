// C_RING_RATIO_ITEM, GT_RATIO_ITEM and C_AVX_OFFSET_ITEM.
#include "cpu/frequency_items.h"

#include "base/trace.h"
#include "cpu/oc_mailbox.h"
#include "cpu/ratio_msrs.h"
#include "cpu/vf_settings.h"
#include "hw/igd.h"
#include "hw/msr.h"
#include "hw/phys_memory.h"
#include "items/item_rows.h"

namespace {

// Ratio of position 0: the constructor puts it in desc_.minimum, and GetItem and SetItem convert
// between ratio and position with that field.
constexpr uint32_t kRingMinimumRatio = 8;
constexpr uint16_t kIntelVendorId = 0x8086;

// A byte of the graphics MMIO; 0 when it cannot be read.
uint8_t ReadGtByte(uint32_t address) {
    uint8_t value = 0;
    PhysRead8(address, &value);
    return value;
}

}  // namespace

// ---- C_RING_RATIO_ITEM ----------------------------------------------------------

C_RING_RATIO_ITEM::C_RING_RATIO_ITEM(const ItemDescriptor &descriptor) : C_ITEM_BASE(descriptor) {
    Trace("C_RING_RATIO_ITEM::Constructor Start...\n");
    OcCapabilities caps = {};
    // The structure starts zeroed with just the domain filled in, so a capability query that fills
    // in nothing reads as "not supported" and makes the item internal.
    caps.DomainId = kDomainRing;
    uint32_t completion = 0;
    GetOcCapabilities(&caps, &completion);
    if (!caps.RatioOcSupported) {
        desc_.flags |= ITEM_FLAG_INTERNAL;
        return;
    }
    desc_.minimum = kRingMinimumRatio;
    uint64_t flex = 0;
    MsrRead(FlexRatioMsr::kIndex, &flex);
    uint32_t highest;
    // The top of the range has two sources. With the bins field at its unlimited value, the
    // capability limit applies; otherwise it is the maximum ratio that the ring MSR holds while
    // this object is built, and later writes to that MSR do not change the row.
    if (FlexRatioMsr::OcBins::Get(flex) == FlexRatioMsr::kUnlimitedBins) {
        highest = caps.MaxOcRatioLimit;
    } else {
        uint64_t ring = 0;
        MsrRead(RingRatioMsr::kIndex, &ring);
        highest = uint32_t(RingRatioMsr::MaxRatio::Get(ring));
    }
    desc_.count = RatioCount(kRingMinimumRatio, highest);
    Trace("C_RING_RATIO_ITEM::Constructor End...\n");
}

void C_RING_RATIO_ITEM::GetItem(ItemStatus *status) {
    uint64_t ring = 0;
    MsrRead(RingRatioMsr::kIndex, &ring);
    status->value = uint32_t(RingRatioMsr::MaxRatio::Get(ring)) - desc_.minimum;
    status->status = ITEM_OK;
}

// Sets the ratio in two places, first the ring MSR and then the ring domain's voltage/frequency
// settings. With the minimum of 8, position 34 becomes ratio 42.
void C_RING_RATIO_ITEM::SetItem(ItemStatus *status) {
    const uint8_t ratio = uint8_t(status->value + desc_.minimum);
    uint64_t ring = 0;
    MsrRead(RingRatioMsr::kIndex, &ring);
    // Maximum and minimum get the same ratio, which leaves the ring no range to move in. The other
    // bits of the register go back as they were read.
    ring = RingRatioMsr::MaxRatio::With(ring, ratio);
    ring = RingRatioMsr::MinRatio::With(ring, ratio);
    MsrWrite(RingRatioMsr::kIndex, ring);

    // From here on the MSR already holds the new ratio, and the failure returns below do not
    // restore the old one.
    VfItem vf = {};
    vf.DomainId = kDomainRing;
    uint32_t completion = 0;
    // The current settings are read first because SetVfSettings takes the whole record: the
    // voltage fields must go back unchanged, with MaxOcRatio alone replaced.
    if (GetVfSettings(&vf, &completion) != 0) {
        Trace("[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n",
              completion);
        status->status = ITEM_FAILED;
        return;
    }
    vf.VfSettings.MaxOcRatio = ratio;
    completion = 0;
    if (SetVfSettings(vf, &completion) != 0) {
        Trace("[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n",
              completion);
        status->status = ITEM_FAILED;
        return;
    }
    status->status = ITEM_OK;
}

// ---- GT_RATIO_ITEM --------------------------------------------------------------

GT_RATIO_ITEM::GT_RATIO_ITEM(const ItemDescriptor &descriptor) : C_ITEM_BASE(descriptor) {
    Trace("GT_RATIO_ITEM::Constructor Start...\n");
    IsIgdEnabled(&IgdEnabled);
    uint16_t vendor = 0;
    GetIgdVendorId(&vendor);
    // The vendor stays 0 when no id is delivered, so that case also ends as an internal item, with
    // the descriptor's default and without the extra flag set below.
    if (vendor != kIntelVendorId) {
        desc_.flags |= ITEM_FLAG_INTERNAL;
        return;
    }
    // Positions count from ratio 1, so the position is the ratio minus 1: a maximum byte of 24
    // gives default 23.
    desc_.defaultValue = uint32_t(ReadGtByte(kGtMaxRatioAddress)) - 1;
    OcCapabilities caps = {};
    caps.DomainId = kDomainGraphics;
    uint32_t completion = 0;
    GetOcCapabilities(&caps, &completion);
    desc_.flags |= kItemFlagHost40;
    Trace("GT_RATIO_ITEM::Constructor End...\n");
}

// Takes the ratio from the first source that has one: the domain's MaxOcRatio, then the limit byte
// if that is 0, then the maximum byte if the limit byte is 0xFF. For example, MaxOcRatio 0, limit
// 0xFF and maximum 24 end in position 23.
void GT_RATIO_ITEM::GetItem(ItemStatus *status) {
    VfItem vf;
    uint32_t completion = 0;
    if (!ReadDomainVf(kDomainGraphics, &vf, &completion)) {
        Trace("[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n",
              completion);
        status->status = ITEM_FAILED;
        return;
    }
    uint32_t ratio = vf.VfSettings.MaxOcRatio;
    if (ratio == 0) {
        ratio = ReadGtByte(kGtRatioLimitAddress);
        if (ratio == 0xFF) ratio = ReadGtByte(kGtMaxRatioAddress);
    }
    Trace("[GT_RATIO_ITEM::GetItem]pStatus->value = %d \n", ratio);
    status->value = ratio - 1;
    status->status = ITEM_OK;
}

// Applies the ratio now through the mailbox settings and the limit byte, then hands it to the
// settings-variable item for the next boot.
void GT_RATIO_ITEM::SetItem(ItemStatus *status) {
    const uint32_t ratio = status->value + 1;
    VfItem vf;
    uint32_t completion = 0;
    if (!ReadDomainVf(kDomainGraphics, &vf, &completion)) {
        Trace("[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n",
              completion);
        status->status = ITEM_FAILED;
        return;
    }
    vf.VfSettings.MaxOcRatio = uint8_t(ratio);
    completion = 0;
    const uint32_t result = SetVfSettings(vf, &completion);
    // Stricter than the ring item: a completion code other than 0 counts as failure even when the
    // call itself succeeded.
    if (result != 0 || completion != 0) {
        Trace("[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n",
              completion);
        status->status = ITEM_FAILED;
        return;
    }
    // Written after the settings were accepted, so a refused ratio never reaches the limit byte
    // that GetItem falls back to.
    PhysWrite8(kGtRatioLimitAddress, uint8_t(ratio));
    // The caller's status doubles as the argument for the settings item. That item gets the ratio
    // itself, not the position, so position 23 is passed as 24 and turned back into 23 afterwards.
    // The OPERATION_APPLY bit added here is not removed again.
    status->operation |= OPERATION_APPLY;
    status->value = uint8_t(ratio);
    ItemSlotSet(kGtRatioSettingId, status);
    status->value = status->value - 1;
    Trace("[GT_RATIO_ITEM::SetItem]pStatus->value = %X \n", status->value);
    status->status = ITEM_OK;
}

// ---- C_AVX_OFFSET_ITEM ----------------------------------------------------------

C_AVX_OFFSET_ITEM::C_AVX_OFFSET_ITEM(const ItemDescriptor &descriptor) : C_ITEM_BASE(descriptor) {
    uint32_t data = 0, completion = 0;
    // The call result tells whether the mailbox exchange worked, the completion code whether the
    // processor accepted the command. Both must be 0, or the descriptor's own default stays. The
    // data word starts at 0 because OcMailboxRead also sends it as input.
    if (OcMailboxRead(kOcMailboxKind, kOcCmdAvxOffset, &data, &completion) == 0 && completion == 0)
        desc_.defaultValue = AvxOffsetWord::Offset::Get(data);
}

void C_AVX_OFFSET_ITEM::GetItem(ItemStatus *status) {
    Trace("C_AVX_OFFSET_ITEM::GetItem\n");
    uint32_t data = 0, completion = 0;
    if (OcMailboxRead(kOcMailboxKind, kOcCmdAvxOffset, &data, &completion) == 0 && completion == 0)
        status->value = AvxOffsetWord::Offset::Get(data);
    status->status = ITEM_OK;
}

// Read, change, write: the word is fetched first so that bits outside 9:5 go back as they were.
// Offset 3 is placed in the word as 0x60. Without a good read nothing is written.
void C_AVX_OFFSET_ITEM::SetItem(ItemStatus *status) {
    Trace("C_AVX_OFFSET_ITEM::SetItem\n");
    uint32_t data = 0, completion = 0;
    if (OcMailboxRead(kOcMailboxKind, kOcCmdAvxOffset, &data, &completion) == 0 && completion == 0) {
        data = AvxOffsetWord::Offset::With(data, status->value);
        completion = 0;
        OcMailboxWrite(kOcMailboxKind, kOcCmdAvxOffset, data, &completion);
    }
    status->status = ITEM_OK;
}
