// Voltage/frequency encodings and the typed operations as the processor sees them.
#include <gtest/gtest.h>

#include "cpu/vf_settings.h"
#include "cpu_board.h"

using namespace cputest;

namespace {

// A target code is millivolts times 1.024, rounded to nearest in both directions: 1200 gives
// 1228.8, so 1229, which decodes from 1200.2 back to 1200. Truncating would turn code 1 (0.98 mV)
// into 0 and break the round trip.
TEST(VfEncoding, TargetRoundTrips) {
    struct Case {
        uint16_t mv;
        uint32_t code;
    } cases[] = {{1000, 0x400}, {1, 1}, {0, 0}, {1200, 1229}};
    for (const Case &c : cases) {
        EXPECT_EQ(EncodeVoltageTarget(c.mv), c.code) << c.mv;
        EXPECT_EQ(DecodeVoltageTarget(c.code), c.mv) << c.mv;
    }
}

// Offsets use the same scale in 11-bit two's complement: -100 gives -102, and 0x800 - 102 is
// 0x79A. The masks compare just those 11 bits. -1000 becomes -1024, the sign bit alone, so the
// lowest input does not survive the round trip.
TEST(VfEncoding, OffsetRoundTripsAndTheMostNegativeCodeReadsZero) {
    EXPECT_EQ(EncodeVoltageOffset(-100) & 0x7FF, 0x79Au);
    EXPECT_EQ(DecodeVoltageOffset(0x79A), -100);
    EXPECT_EQ(EncodeVoltageOffset(999), 0x3FFu);
    EXPECT_EQ(DecodeVoltageOffset(0x3FF), 999);
    EXPECT_EQ(EncodeVoltageOffset(-1000) & 0x7FF, 0x400u);
    EXPECT_EQ(DecodeVoltageOffset(0x400), 0);
    EXPECT_EQ(EncodeVoltageOffset(-5000) & 0x7FF, 0x400u) << "clamped to 1000 mV";
    EXPECT_EQ(EncodeVoltageOffset(0), 0u);
}

TEST(VfSettings, WriteSendsTheEncodedWordAndOnlyTheModesLowBit) {
    Fresh();
    VfItem vf = {};
    vf.DomainId = 2;
    vf.VfSettings = {40, 2, 1000, -100};
    uint32_t completion = 0;
    EXPECT_EQ(SetVfSettings(vf, &completion), 0u);
    const auto sets = CommandsOf(0x11);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].param1, 2u);
    // The ratio 40 sits in bits 0-7, the target code in 8-19, the mode in bit 20 and the offset in
    // 21-31.
    EXPECT_EQ(sets[0].data_in, 0x28u | 0x400u << 8 | 0x79Au << 21) << "mode 2 sends bit 20 = 0";
    const auto word = vboard::VfWord::decode(vboard::Board::get().processor().domain(2)->vf);
    EXPECT_EQ(word.target_mv(), 1000);
    EXPECT_EQ(word.offset_mv(), -100);
}

TEST(VfSettings, ReadDecodesAndAFailedReadLeavesTheRecord) {
    Fresh();
    vboard::Board::get().processor().set_domain_vf(0, vboard::VfWord::from_mv(57, 1200, true, -50).encode());
    VfItem vf = {};
    uint32_t completion = 0;
    ASSERT_EQ(GetVfSettings(&vf, &completion), 0u);
    EXPECT_EQ(vf.VfSettings.MaxOcRatio, 57);
    EXPECT_EQ(vf.VfSettings.VoltageTargetMode, 1);
    EXPECT_EQ(vf.VfSettings.VoltageTarget, 1200);
    EXPECT_EQ(vf.VfSettings.VoltageOffset, -50);

    VfItem other = {};
    other.DomainId = 9;
    other.VfSettings.MaxOcRatio = 3;
    // The return value stays 0 when the processor refuses the domain; the refusal shows in the
    // completion code alone, so it is cleared before the call.
    completion = 0;
    EXPECT_EQ(GetVfSettings(&other, &completion), 0u);
    EXPECT_NE(completion, 0u) << "no domain 9";
    EXPECT_EQ(other.VfSettings.MaxOcRatio, 3);
}

TEST(VfSettings, FivrDataWords) {
    Fresh();
    uint32_t completion = 0;
    SetFivrConfig({1, 1}, &completion);
    SetFivrConfig({1, 0}, &completion);
    const auto sets = CommandsOf(0x15);
    ASSERT_EQ(sets.size(), 2u);
    // ConfigBit2 is worth 4 and ConfigBit3 is worth 8, so {1, 1} makes 0x0C.
    EXPECT_EQ(sets[0].data_in, 0x0Cu);
    EXPECT_EQ(sets[1].data_in, 0x04u);
    FivrConfig read = {};
    GetFivrConfig(&read, &completion);
    EXPECT_EQ(read.ConfigBit2, 1);
    EXPECT_EQ(read.ConfigBit3, 0);
}

TEST(VfSettings, CapabilitiesOfADomain) {
    Fresh(R"({"cpu": {"ring": {"overclocking": false}}})");
    OcCapabilities caps = {};
    caps.DomainId = 0;
    uint32_t completion = 0;
    GetOcCapabilities(&caps, &completion);
    EXPECT_EQ(caps.MaxOcRatioLimit, 85);
    EXPECT_EQ(caps.RatioOcSupported, 1);
    OcCapabilities ring = {};
    ring.DomainId = 2;
    GetOcCapabilities(&ring, &completion);
    EXPECT_EQ(ring.RatioOcSupported, 0);
    // The domain travels in param1.
    EXPECT_EQ(CommandsOf(0x01).back().param1, 2u);
}

}  // namespace
