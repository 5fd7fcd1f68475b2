// Voltage/frequency settings over the overclocking mailbox.
#include "cpu/vf_settings.h"

#include "cpu/oc_mailbox.h"

namespace {

constexpr uint32_t kMaxTargetMv = 4095;
constexpr uint32_t kMaxOffsetMv = 1000;

// Adding 500 before dividing by 1000 rounds to the nearest code: 50 mV gives 51700 / 1000 = 51. A
// code step is a little under 1 mV, so ToMillivolts returns the same whole millivolts: 51512 /
// 1024 = 50.
uint32_t Round(uint32_t millivolts) { return (millivolts * 1024 + 500) / 1000; }
uint32_t ToMillivolts(uint32_t code) { return (code * 1000 + 512) / 1024; }

}  // namespace

uint32_t EncodeVoltageTarget(uint16_t millivolts) {
    if (millivolts == 0) return 0;
    const uint32_t mv = millivolts > kMaxTargetMv ? kMaxTargetMv : millivolts;
    return Round(mv);
}

uint16_t DecodeVoltageTarget(uint32_t code) {
    if (code == 0) return 0;
    return uint16_t(ToMillivolts(code));
}

// The sign is set aside so that rounding works on the magnitude and is symmetric about zero. A
// negative result is a full 32-bit two's complement value: -50 mV becomes 0xFFFFFFCD, which the
// offset field keeps as 0x7CD.
uint32_t EncodeVoltageOffset(int16_t millivolts) {
    if (millivolts == 0) return 0;
    const bool negative = millivolts < 0;
    uint32_t magnitude = negative ? (uint32_t(-int32_t(millivolts)) & 0x7FFF) : uint32_t(millivolts);
    if (magnitude > kMaxOffsetMv) magnitude = kMaxOffsetMv;
    const uint32_t code = Round(magnitude);
    return negative ? uint32_t(0) - code : code;
}

int16_t DecodeVoltageOffset(uint32_t code) {
    // Masking first lets a sign-extended 32-bit code and the bare field value decode alike.
    code &= VfDataWord::VoltageOffset::kValueMask;
    if (code == 0) return 0;
    // Bit 10 is the sign of the 11-bit field. For 0x7CD, negating and keeping the low ten bits
    // gives 51, hence -50 mV.
    const bool negative = (code & 0x400) != 0;
    const uint32_t magnitude = negative ? ((uint32_t(0) - code) & 0x3FF) : code;
    const int32_t mv = int32_t(ToMillivolts(magnitude));
    return int16_t(negative ? -mv : mv);
}

// Builds the word from zero, so bits come only from the record. Ratio 50 with a -50 mV offset and
// the rest 0 gives 0xF9A00032.
uint32_t EncodeVfData(const VfSettingsRecord &s) {
    uint32_t data = VfDataWord::MaxOcRatio::Make(s.MaxOcRatio);
    data = VfDataWord::VoltageTarget::With(data, EncodeVoltageTarget(s.VoltageTarget));
    data = VfDataWord::VoltageTargetMode::With(data, s.VoltageTargetMode & 1);
    data = VfDataWord::VoltageOffset::With(data, EncodeVoltageOffset(s.VoltageOffset));
    return data;
}

void DecodeVfData(uint32_t data, VfSettingsRecord *s) {
    s->MaxOcRatio = uint8_t(VfDataWord::MaxOcRatio::Get(data));
    s->VoltageTargetMode = uint8_t(VfDataWord::VoltageTargetMode::Get(data));
    s->VoltageTarget = DecodeVoltageTarget(VfDataWord::VoltageTarget::Get(data));
    s->VoltageOffset = DecodeVoltageOffset(VfDataWord::VoltageOffset::Get(data));
}

uint32_t GetOcCapabilities(OcCapabilities *record, uint32_t *completion) {
    uint32_t data = 0;
    const uint32_t result = OcMailboxRead(
        kOcMailboxKind, OcCommandWord::Make(kOcCmdGetCapabilities, record->DomainId, 0), &data, completion);
    // The mailbox result and the completion code fail independently, so data is decoded only when
    // both are 0. The caller must check both too, as only the first is returned.
    if (result == 0 && *completion == 0) {
        record->MaxOcRatioLimit = uint8_t(OcCapabilitiesWord::MaxOcRatioLimit::Get(data));
        record->RatioOcSupported = uint8_t(OcCapabilitiesWord::RatioOcSupported::Get(data));
        record->VoltageOverridesSupported = uint8_t(OcCapabilitiesWord::VoltageOverridesSupported::Get(data));
        record->VoltageOffsetSupported = uint8_t(OcCapabilitiesWord::VoltageOffsetSupported::Get(data));
    }
    return result;
}

// DomainId and Param2 are inputs that select what is read; only VfSettings is replaced.
uint32_t GetVfSettings(VfItem *record, uint32_t *completion) {
    uint32_t data = 0;
    const uint32_t result = OcMailboxRead(
        kOcMailboxKind, OcCommandWord::Make(kOcCmdGetVf, record->DomainId, record->Param2), &data, completion);
    if (result == 0 && *completion == 0) DecodeVfData(data, &record->VfSettings);
    return result;
}

bool ReadDomainVf(uint8_t domain, VfItem *record, uint32_t *completion) {
    *record = VfItem{};
    // Set after the clearing, which would otherwise wipe the domain. After a failed read the
    // record holds just this and zeros.
    record->DomainId = domain;
    record->Param2 = 0;
    *completion = 0;
    return GetVfSettings(record, completion) == 0 && *completion == 0;
}

// One word carries all four settings, so to change one, start from a record just read; fields left
// at 0 are sent as 0.
uint32_t SetVfSettings(VfItem record, uint32_t *completion) {
    return OcMailboxWrite(kOcMailboxKind, OcCommandWord::Make(kOcCmdSetVf, record.DomainId, record.Param2),
                          EncodeVfData(record.VfSettings), completion);
}

uint32_t GetFivrConfig(FivrConfig *record, uint32_t *completion) {
    uint32_t data = 0;
    const uint32_t result =
        OcMailboxRead(kOcMailboxKind, OcCommandWord::Make(kOcCmdGetFivr, 0, 0), &data, completion);
    if (result == 0 && *completion == 0) {
        record->ConfigBit2 = uint8_t(FivrWord::ConfigBit2::Get(data));
        record->ConfigBit3 = uint8_t(FivrWord::ConfigBit3::Get(data));
    }
    return result;
}

uint32_t SetFivrConfig(FivrConfig record, uint32_t *completion) {
    // Both bits are sent on every write: 1 and 0 give 0x4, 1 and 1 give 0xC.
    uint32_t data = FivrWord::ConfigBit2::Make(record.ConfigBit2 & 1);
    data = FivrWord::ConfigBit3::With(data, record.ConfigBit3 & 1);
    return OcMailboxWrite(kOcMailboxKind, OcCommandWord::Make(kOcCmdSetFivr, 0, 0), data, completion);
}
