// The processor's ratio and power registers the tuning items read and write.
//
// Board counterpart: vboard/include/vboard/processor.h (the same registers as the
// processor model builds them).
#ifndef CPU_RATIO_MSRS_H
#define CPU_RATIO_MSRS_H

#include <stdint.h>

#include "base/reg_field.h"

// MSR 0xCE, platform information.
struct PlatformInfoMsr {
    static constexpr uint32_t kIndex = 0xCE;
    using MaxNonTurboRatio = RegField<uint64_t, 8, 15>;
    using RatioLimitsProgrammable = RegBit<uint64_t, 28>;
};

// MSR 0x194, flex ratio and overclocking bins.
struct FlexRatioMsr {
    static constexpr uint32_t kIndex = 0x194;
    using FlexRatio = RegField<uint64_t, 8, 15>;
    using OcBins = RegField<uint64_t, 17, 19>;
    // Bins 7: the ratio is bounded only by the mailbox's MaxOcRatioLimit.
    static constexpr uint64_t kUnlimitedBins = 7;
};

// MSR 0x1A0, miscellaneous enables.
struct MiscEnableMsr {
    static constexpr uint32_t kIndex = 0x1A0;
    using TurboDisable = RegBit<uint64_t, 38>;
};

// MSR 0x1AD (P-cores) and 0x650 (E-cores): one ratio limit byte per core group.
constexpr uint32_t kPCoreRatioLimitMsr = 0x1AD;
constexpr uint32_t kECoreRatioLimitMsr = 0x650;
constexpr uint32_t kCoreGroups = 8;
inline uint8_t GroupRatio(uint64_t reg, uint32_t group) { return RegByte(reg, group); }
inline uint64_t WithGroupRatio(uint64_t reg, uint32_t group, uint8_t ratio) {
    return WithRegByte(reg, group, ratio);
}

// The ratios from `lowest` to `highest`, both included: a ratio item's `count`. A
// highest ratio below the lowest leaves none (rather than wrapping round).
constexpr uint32_t RatioCount(uint32_t lowest, uint32_t highest) {
    return highest >= lowest ? highest - lowest + 1 : 0;
}

// MSR 0x620, ring ratio limits.
struct RingRatioMsr {
    static constexpr uint32_t kIndex = 0x620;
    using MaxRatio = RegField<uint64_t, 0, 6>;
    using MinRatio = RegField<uint64_t, 8, 14>;
};

#endif
