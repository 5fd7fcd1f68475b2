// C_GROUP3_CPU_INTERNAL_VOLTAGE.
#include "cpu/internal_voltage_item.h"

#include <string.h>

#include "base/le_bytes.h"
#include "base/trace.h"
#include "cpu/ratio_msrs.h"
#include "cpu/vf_settings.h"
#include "hw/msr.h"
#include "items/item_rows.h"

namespace {

constexpr uint32_t kECoreCountId = 0x0300FF21;
constexpr uint32_t kPairBytes = 8;

// Builds a row at position 0 with a step of 1, so one position is one millivolt in the two voltage
// rows. The minimum is packed as signed 24 bits: -500 becomes 0x00FFFE0C.
VoltageSubItem SubItem(uint32_t subId, const SubItemRange &range) {
    return {subId, 0, kItemFlagHost08, range.defaultValue, ScaledMinimum(0, range.minimum), 1, range.count};
}

// The labels must be in the order mode, target, ratio, offset. The offset is widened with its sign
// before the cast, so -50 is traced as 0xFFFFFFCE.
void TraceFields(const char *const labels[4], const VfSettingsRecord &s) {
    Trace(labels[0], uint32_t(s.VoltageTargetMode));
    Trace(labels[1], uint32_t(s.VoltageTarget));
    Trace(labels[2], uint32_t(s.MaxOcRatio));
    Trace(labels[3], uint32_t(int32_t(s.VoltageOffset)));
}

const char *const kCurrentLabels[4] = {
    "CurrentVfItem.VfSettings.VoltageTargetMode  = 0x%X\n", "CurrentVfItem.VfSettings.VoltageTarget  = 0x%X\n",
    "CurrentVfItem.VfSettings.MaxOcRatio  = 0x%X\n", "CurrentVfItem.VfSettings.VoltageOffset  = 0x%X\n"};
const char *const kNewLabels[4] = {
    "VfItem.VfSettings.VoltageTargetMode  = 0x%X\n", "VfItem.VfSettings.VoltageTarget  = 0x%X\n",
    "VfItem.VfSettings.MaxOcRatio  = 0x%X\n", "VfItem.VfSettings.VoltageOffset  = 0x%X\n"};

// Bytes of the host's pair list up to and including the terminator word, or 0 when
// no terminator lies within the `length` bytes the host gave.
uint32_t TerminatedListBytes(const ItemStatus *status) {
    if (!status->data) return 0;
    const uint8_t *list = static_cast<const uint8_t *>(status->data);
    // Checks the sub-id words alone, so a position of 0xFFFFFFFF does not end the list. The test
    // for 4 bytes comes first because length - 4 would wrap for a shorter buffer. With two pairs
    // and a terminator in 20 bytes, the terminator is found at 16 and the result is 20.
    for (uint32_t at = 0; status->length >= 4 && at <= status->length - 4; at += kPairBytes) {
        if (LoadLe32(list + at) == kSubItemListEnd) return at + 4;
        if (status->length - at < kPairBytes) break;  // a pair cut short
    }
    return 0;
}

}  // namespace

C_GROUP3_CPU_INTERNAL_VOLTAGE::C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemDescriptor &descriptor,
                                                             const InternalVoltageParams &params)
    : C_ITEM_BASE(descriptor), params_(params) {
    // The count is read once, here, so its slot must already hold the E-core count when this
    // object is built; 0 makes the item internal.
    if (params_.needsECores && ItemSlotValue(kECoreCountId) == 0) desc_.flags |= ITEM_FLAG_INTERNAL;
    memset(&SubItemList, 0, sizeof SubItemList);
    // GetInternalVoltage fills in positions by index, so the order offset, target, mode must stay
    // the same in both places. The mode row has two positions, 0 and 1.
    SubItemList.items[0] = SubItem(kSubItemOffset, params_.offset);
    SubItemList.items[1] = SubItem(kSubItemTarget, params_.target);
    SubItemList.items[2] = SubItem(kSubItemMode, {0, 0, 2});
    SubItemList.terminator = kSubItemListEnd;
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem(ItemStatus *status) {
    GetInternalVoltage(status, params_.domain);
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x%08X\n", desc_.id);
    status->status = ITEM_OK;
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem(ItemStatus *status) {
    SetInternalVoltage(status, params_.domain);
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x%08X\n", desc_.id);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage(ItemStatus *status, uint8_t domain) {
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage\n");
    VfItem vf;
    uint32_t completion = 0;
    if (!ReadDomainVf(domain, &vf, &completion)) {
        Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", completion);
        return;
    }
    const VfSettingsRecord &s = vf.VfSettings;
    const uint32_t base = TargetBase();
    // Turns millivolts into positions. With an offset minimum of -500 the bias is 500, so an
    // offset of -50 is position 450.
    SubItemList.items[0].position = uint32_t(int32_t(s.VoltageOffset) + OffsetBias());
    // A target at or below the base becomes position 0, "none", instead of wrapping around in the
    // unsigned subtraction. With a base of 600, a target of 1100 is position 500.
    SubItemList.items[1].position = s.VoltageTarget > base ? s.VoltageTarget - base : 0;
    SubItemList.items[2].position = s.VoltageTargetMode;
    // The list is copied whole or not at all: a null or too small buffer gets nothing and its
    // length stays as the host gave it.
    if (status->length >= sizeof SubItemList && status->data) {
        memcpy(status->data, &SubItemList, sizeof SubItemList);
        status->length = sizeof SubItemList;
    }
    TraceFields(kCurrentLabels, s);
}

// Lays the host's pairs over the domain's current settings and writes the record back in one call.
// Sub-items missing from the list keep their current values, unknown sub-ids are skipped, and of
// two pairs with the same sub-id the later one wins.
void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage(ItemStatus *status, uint8_t domain) {
    Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage\n");
    // The host's pairs must end with the terminator inside the buffer it described;
    // a list that does not is refused before anything reaches the processor.
    const uint32_t listBytes = TerminatedListBytes(status);
    // A list with nothing but the terminator gives 4, not 0, and is accepted as a list without
    // changes.
    if (listBytes == 0) {
        Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage list without terminator in %d bytes\n",
              status->length);
        status->status = ITEM_FAILED;
        return;
    }

    // This step comes before the domain's settings are touched. A completion code from either call
    // is traced and does not stop the voltage change.
    FivrConfig fivr = {};
    uint32_t completion = 0;
    GetFivrConfig(&fivr, &completion);
    if (completion != 0) Trace("GetFivrConfig error!!! error code:0x%x \n", completion);
    fivr.ConfigBit3 = 0;
    completion = 0;
    SetFivrConfig(fivr, &completion);
    if (completion != 0) Trace("SetFivrConfig error!!! error code:0x%x \n", completion);

    VfItem vf;
    if (!ReadDomainVf(domain, &vf, &completion)) {
        Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", completion);
        status->status = ITEM_FAILED;
        return;
    }

    VfSettingsRecord &s = vf.VfSettings;
    const uint32_t base = TargetBase();
    const uint8_t *list = static_cast<const uint8_t *>(status->data);
    // The bound leaves out the terminator: with 20 list bytes the pairs at 0 and 8 are taken and
    // 16 ends the loop; with 4 bytes no pair is read.
    for (uint32_t at = 0; at + 4 < listBytes; at += kPairBytes) {
        const uint32_t subId = LoadLe32(list + at);
        const uint32_t position = LoadLe32(list + at + 4);
        Trace(params_.pairTrace, subId, position);
        // The reverse of the conversion in GetInternalVoltage: position 450 with a bias of 500 is
        // -50 millivolts. A target position of 0 is stored as 0, not as the base, because 0 means
        // no target.
        if (subId == kSubItemOffset)
            s.VoltageOffset = int16_t(int32_t(position) - OffsetBias());
        else if (subId == kSubItemTarget)
            s.VoltageTarget = uint16_t(position != 0 ? position + base : 0);
        else if (subId == kSubItemMode)
            s.VoltageTargetMode = uint8_t(position);
    }
    // Traced before the check below, so the target shown here can differ from the one that is
    // sent.
    TraceFields(kNewLabels, s);

    uint64_t flex = 0;
    MsrRead(FlexRatioMsr::kIndex, &flex);
    // Unless the bins field has its unlimited value, a target given with mode 0 is dropped; the
    // offset is still sent.
    if (FlexRatioMsr::OcBins::Get(flex) != FlexRatioMsr::kUnlimitedBins && s.VoltageTargetMode == 0)
        s.VoltageTarget = 0;

    // Cleared so that a code left by an earlier call cannot be taken for this write's and reported
    // as ITEM_FAILED.
    completion = 0;
    SetVfSettings(vf, &completion);
    if (completion != 0) {
        Trace("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n", completion);
        status->status = ITEM_FAILED;
    } else {
        status->status = ITEM_OK;
    }
}
