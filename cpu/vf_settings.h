// Typed operations on the processor's overclocking domains over the mailbox:
// capabilities, voltage/frequency settings and the FIVR configuration bits, with the
// fixed-point voltage encodings of the voltage/frequency data word.
//
// Board counterpart: vboard/include/vboard/processor.h (VfWord, the domain state).
#ifndef CPU_VF_SETTINGS_H
#define CPU_VF_SETTINGS_H

#include <stdint.h>

#include "base/reg_field.h"

// Overclocking domains (param1 of the commands).
constexpr uint8_t kDomainCores = 0;
constexpr uint8_t kDomainGraphics = 1;
constexpr uint8_t kDomainRing = 2;
constexpr uint8_t kDomainSystemAgent = 4;
constexpr uint8_t kDomainL2 = 5;

// Mailbox commands.
constexpr uint32_t kOcCmdGetCapabilities = 0x01;
constexpr uint32_t kOcCmdGetVf = 0x10;
constexpr uint32_t kOcCmdSetVf = 0x11;
constexpr uint32_t kOcCmdGetFivr = 0x14;
constexpr uint32_t kOcCmdSetFivr = 0x15;

#pragma pack(push, 1)
struct VfSettingsRecord {
    uint8_t MaxOcRatio;
    uint8_t VoltageTargetMode;
    uint16_t VoltageTarget;  // mV, 0: none
    int16_t VoltageOffset;   // mV
};
struct VfItem {
    VfSettingsRecord VfSettings;
    uint8_t Param2;
    uint8_t DomainId;
};
struct OcCapabilities {
    uint8_t MaxOcRatioLimit;
    uint8_t RatioOcSupported;
    uint8_t VoltageOverridesSupported;
    uint8_t VoltageOffsetSupported;
    uint8_t DomainId;
};
struct FivrConfig {
    uint8_t ConfigBit2;
    uint8_t ConfigBit3;
};
#pragma pack(pop)
static_assert(sizeof(VfItem) == 8, "VfItem is 8 bytes");
static_assert(sizeof(OcCapabilities) == 5, "OcCapabilities is 5 bytes");
static_assert(sizeof(FivrConfig) == 2, "FivrConfig is 2 bytes");

// Data word of commands 0x10 / 0x11.
struct VfDataWord {
    using MaxOcRatio = RegField<uint32_t, 0, 7>;
    using VoltageTarget = RegField<uint32_t, 8, 19>;  // 1/1024 V
    using VoltageTargetMode = RegBit<uint32_t, 20>;
    using VoltageOffset = RegField<uint32_t, 21, 31>;  // signed, 1/1024 V
};

// Data word of command 0x01.
struct OcCapabilitiesWord {
    using MaxOcRatioLimit = RegField<uint32_t, 0, 7>;
    using RatioOcSupported = RegBit<uint32_t, 8>;
    using VoltageOverridesSupported = RegBit<uint32_t, 9>;
    using VoltageOffsetSupported = RegBit<uint32_t, 10>;
};

// Data word of commands 0x14 / 0x15.
struct FivrWord {
    using ConfigBit2 = RegBit<uint32_t, 2>;
    using ConfigBit3 = RegBit<uint32_t, 3>;
};

// Millivolts <-> field codes (unmasked; the data word cuts them to their fields).
uint32_t EncodeVoltageTarget(uint16_t millivolts);
uint16_t DecodeVoltageTarget(uint32_t code);
uint32_t EncodeVoltageOffset(int16_t millivolts);
int16_t DecodeVoltageOffset(uint32_t code);
uint32_t EncodeVfData(const VfSettingsRecord &settings);
void DecodeVfData(uint32_t data, VfSettingsRecord *settings);

// All use mailbox kind 2 and return the mailbox result; *completion (preset to 0 by
// the caller) receives the completion code. A failed read leaves the record as it was.
uint32_t GetOcCapabilities(OcCapabilities *record, uint32_t *completion);
uint32_t GetVfSettings(VfItem *record, uint32_t *completion);
uint32_t SetVfSettings(VfItem record, uint32_t *completion);
// The settings of `domain` (param2 0) into *record, which starts cleared; true when
// both the mailbox and the processor answered success.
bool ReadDomainVf(uint8_t domain, VfItem *record, uint32_t *completion);
uint32_t GetFivrConfig(FivrConfig *record, uint32_t *completion);
uint32_t SetFivrConfig(FivrConfig record, uint32_t *completion);

#endif
