// Core ratio, cache ratio, graphics ratio and AVX offset items of libBrindle.so
// through the host's callbacks, on the board's processor.
#include "cpu_host.h"
#include "vboard/firmware/variable_store.h"

using namespace cputest;

namespace {

constexpr uint32_t kPSelect = 0x030600F0, kESelect = 0x030600F5, kDefaultP = 0x030600F9;
constexpr uint32_t kPRatio = 0x03060013, kERatio = 0x03060015;
constexpr uint32_t kCache = 0x030600FD, kGraphics = 0x03010060, kAvx = 0x03060F0A;
constexpr uint32_t kSave = 1, kApply = 2;
const char kSettings[] = "VARSTORE_OCMR_SETTINGS_NAME";

TEST_F(CpuModule, RatiosReadAsPositionsOverTheBase) {
    Load(R"({"cpu": {"max_non_turbo_ratio": "0x1C"}, "msr": {"0x1AD": "0x372D"}})");
    EXPECT_EQ(Get(kPRatio).value(), 0x11u) << "0x2D over 0x1C";
    Set(kPSelect, 1, 0);
    EXPECT_EQ(Get(kPRatio).value(), 0x37u - 0x1Cu);
    Set(kPSelect, 2, 0);
    EXPECT_EQ(Get(kPRatio).value(), 0u) << "a zero byte is below the base";
    Set(kPSelect, 255, 0);
    Status s = Get(kPRatio, 0x4242);
    EXPECT_EQ(s.value(), 0x4242u) << "all groups: the host's value comes back";
    EXPECT_EQ(s.status(), 1u);
    // E-cores: over the AP data's E-core base ratio; the default ratios over 8.
    EXPECT_EQ(Get(kERatio).value(), 43u - 22u);
    Set(kPSelect, 2, 0);
    EXPECT_EQ(Get(kDefaultP).value(), 55u - 8u);
}

TEST_F(CpuModule, TurboDisabledReadsZeroForEveryGroup) {
    Load(R"({"cpu": {"turbo": false}})");
    for (uint32_t g = 0; g < 8; ++g) {
        Set(kPSelect, g, 0);
        Set(kESelect, g, 0);
        EXPECT_EQ(Get(kPRatio, 7).value(), 0u) << g;
        EXPECT_EQ(Get(kERatio, 7).value(), 0u) << g;
        EXPECT_EQ(Get(kDefaultP, 7).value(), 0u) << g;
    }
}

TEST_F(CpuModule, GetInfoShowsTheConstructorsRange) {
    Load();
    uint32_t d[10];
    Info(kPRatio, d);
    EXPECT_EQ(d[4], 30u) << "the maximum non-turbo ratio";
    EXPECT_EQ(d[6], 85u - 30u + 1u) << "up to the mailbox's limit with bins 7";
    Info(kERatio, d);
    EXPECT_EQ(d[4], 22u);
    EXPECT_EQ(d[6], 85u - 22u + 1u);
    Info(kPSelect, d);
    EXPECT_EQ(d[6], 8u);
    Info(kESelect, d);
    EXPECT_EQ(d[6], 16u);
}

// A highest ratio below the base leaves no position: count 0, never a count that
// wraps round to about four billion. The highest ratio is the mailbox's limit with
// full bins, else the ratio-limit MSR's group 0 (P-cores over base 30, E-cores over
// 22) or MSR 0x620 (the cache ratio, over 8).
struct CountCase {
    const char *name;
    const char *profile;
    uint32_t pCount, eCount, cacheCount;
};
void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }
class RatioCounts : public CpuModule, public ::testing::WithParamInterface<CountCase> {};

TEST_P(RatioCounts, NeverWrap) {
    const CountCase c = GetParam();
    Load(c.profile);
    uint32_t d[10];
    Info(kPRatio, d);
    EXPECT_EQ(d[4], 30u);
    EXPECT_EQ(d[6], c.pCount);
    Info(kERatio, d);
    EXPECT_EQ(d[4], 22u);
    EXPECT_EQ(d[6], c.eCount);
    Info(kCache, d);
    EXPECT_EQ(d[4], 8u);
    EXPECT_EQ(d[6], c.cacheCount);
    // A flush still writes the base plus the position collected.
    Board &b = Board::get();
    Set(kPSelect, 0, 0);
    Set(kPRatio, 1, kApply);
    b.msrs.clear_log();
    Set(kPSelect, 255, 0);
    Set(kPRatio, 0, kApply);
    const auto writes = AccessesOf(b, 0x1AD, true);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value & 0xFF, 31u);
}
INSTANTIATE_TEST_SUITE_P(
    Limits, RatioCounts,
    ::testing::Values(
        CountCase{"LimitFarBelow", R"({"cpu": {"domains": {"0": {"ratio_limit": 3}, "2": {"ratio_limit": 3}}}})", 0, 0, 0},
        CountCase{"LimitOneBelow", R"({"cpu": {"domains": {"0": {"ratio_limit": 21}, "2": {"ratio_limit": 7}}}})", 0, 0, 0},
        CountCase{"LimitAtTheBase", R"({"cpu": {"domains": {"0": {"ratio_limit": 22}, "2": {"ratio_limit": 8}}}})", 0, 1, 1},
        CountCase{"MsrsBelow", R"({"cpu": {"oc_bins": 3}, "msr": {"0x1AD": "0x05", "0x650": "0x06", "0x620": "0x03"}})", 0, 0, 0},
        CountCase{"MsrsAtTheBase", R"({"cpu": {"oc_bins": 3}, "msr": {"0x1AD": "0x1E", "0x650": "0x16", "0x620": "0x08"}})", 1, 1, 1}),
    [](const ::testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

TEST_F(CpuModule, FlexRatioIsTheBaseAndGroupZeroTheTopWithoutFullBins) {
    Load(R"({"cpu": {"oc_bins": 3, "flex_ratio": 33}})");
    uint32_t d[10];
    Info(kPRatio, d);
    EXPECT_EQ(d[4], 33u) << "the flex ratio is the base";
    EXPECT_EQ(d[6], 57u - 33u + 1u) << "up to group 0's limit";
}

TEST_F(CpuModule, LiveFlushMergesOnlyCollectedBytesAndTakesMaxOcRatioFromThePCores) {
    Board &b = Load(R"({"cpu": {"p_cores": {"count": 2}}})");
    Set(kPSelect, 1, 0);
    EXPECT_EQ(Set(kPRatio, 40 - 30, kApply).status(), 1u);
    Set(kPSelect, 3, 0);
    Set(kPRatio, 70 - 30, kApply);  // beyond the P-core count: not in MaxOcRatio
    b.msrs.clear_log();
    vboard::Board::get().processor().clear_commands();
    EXPECT_TRUE(AccessesOf(b, 0x1AD, true).empty());
    Set(kPSelect, 255, 0);
    EXPECT_EQ(Set(kPRatio, 0, kApply).status(), 1u);
    const auto writes = AccessesOf(b, 0x1AD, true);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 0x3737373746372839ull) << "bytes 1 and 3 replaced, the rest kept";
    const auto sets = CommandsOf(0x11);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].param1, 0u);
    EXPECT_EQ(sets[0].data_in & 0xFF, 40u) << "highest of groups 0 and 1";
    EXPECT_TRUE(vboard::Board::get().variables().requests.empty() ||
                vboard::Board::get().variables().requests.back().command != 0x80000007u);
}

TEST_F(CpuModule, ECoreLiveFlushHasNoVoltageFrequencyStep) {
    Board &b = Load();
    Set(kESelect, 0, 0);
    Set(kERatio, 45 - 22, kApply);
    Set(kESelect, 255, 0);
    vboard::Board::get().processor().clear_commands();
    Set(kERatio, 0, kApply);
    const auto writes = AccessesOf(b, 0x650, true);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 0x2B2B2B2B2B2B2B2Dull);
    EXPECT_TRUE(vboard::Board::get().processor().commands().empty());
}

TEST_F(CpuModule, NextBootFlushWritesOnlySetGroupsThenModeTwo) {
    Board &b = Load();
    Set(kPSelect, 2, 0);
    Set(kPRatio, 50 - 30, kSave);
    Set(kPSelect, 5, 0);
    Set(kPRatio, 48 - 30, kSave);
    vboard::Board::get().variables().requests.clear();
    Set(kPSelect, 255, 0);
    Status flush = Set(kPRatio, 0, kSave);
    EXPECT_EQ(flush.status(), 1u);
    EXPECT_EQ(flush.value(), 48u) << "the record keeps the last ratio written";
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const auto &r : vboard::Board::get().variables().requests)
        if (r.command == 0x80000007u) writes.emplace_back(r.offset, r.value);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x37, 50}, {0x3A, 48}, {0x34, 2}};
    EXPECT_EQ(writes, expected);
    EXPECT_TRUE(AccessesOf(b, 0x1AD, true).empty()) << "nothing goes live";
}

TEST_F(CpuModule, NextBootFlushWithNothingCollectedStillSetsTheMode) {
    Load();
    vboard::Board::get().variables().requests.clear();
    Set(kESelect, 255, 0);
    Set(kERatio, 0, kSave);
    ASSERT_EQ(vboard::Board::get().variables().requests.size(), 2u) << "mode read, mode written";
    EXPECT_EQ(vboard::Board::get().variables().requests[1].offset, 0x46u);
    EXPECT_EQ(vboard::Board::get().variables().read(kSettings, 0x46), 2u);
}

TEST_F(CpuModule, ApplyFlushAfterSavesStoresTheSetupTablesWithoutTheMode) {
    Board &b = Load();
    Set(kPSelect, 0, 0);
    Set(kPRatio, 52 - 30, kSave);
    vboard::Board::get().variables().requests.clear();
    Set(kPSelect, 255, 0);
    Set(kPRatio, 0, kApply);
    ASSERT_EQ(vboard::Board::get().variables().requests.size(), 1u);
    EXPECT_EQ(vboard::Board::get().variables().requests[0].offset, 0x35u);
    EXPECT_EQ(vboard::Board::get().variables().requests[0].value, 52u);
    EXPECT_EQ(vboard::Board::get().variables().read(kSettings, 0x34), 0u);
    EXPECT_TRUE(AccessesOf(b, 0x1AD, true).empty());
}

TEST_F(CpuModule, GroupOutOfRangeFailsAndDefaultRatioIgnoresSets) {
    Board &b = Load();
    Set(kPSelect, 8, 0);
    EXPECT_EQ(Set(kPRatio, 3, kApply).status(), 0u);
    EXPECT_EQ(Set(kPRatio, 3, kSave).status(), 0u);
    b.msrs.clear_log();
    vboard::Board::get().variables().requests.clear();
    EXPECT_EQ(Set(kDefaultP, 3, kSave | kApply).status(), 1u);
    EXPECT_TRUE(b.msrs.log().empty());
    EXPECT_TRUE(vboard::Board::get().variables().requests.empty());
}

TEST_F(CpuModule, CacheRatioWritesBothRingFieldsAndTheRingMaxOcRatio) {
    Board &b = Load(R"({"msr": {"0x620": "0x1234567800000830"}})");
    vboard::Board::get().processor().clear_commands();
    EXPECT_EQ(Set(kCache, 32, 0).status(), 1u) << "every set writes";
    const auto writes = AccessesOf(b, 0x620, true);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 0x1234567800002828ull);
    const auto sets = CommandsOf(0x11);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].param1, 2u);
    EXPECT_EQ(sets[0].data_in & 0xFF, 40u);
    EXPECT_EQ(Get(kCache).value(), 32u);
    uint32_t d[10];
    Info(kCache, d);
    EXPECT_EQ(d[4], 8u);
    EXPECT_EQ(d[6], 83u - 8u + 1u);
}

TEST_F(CpuModule, CacheRatioIsInternalWithoutRingOverclocking) {
    Load(R"({"cpu": {"ring": {"overclocking": false}}})");
    EXPECT_FALSE(Registered(kCache));
    EXPECT_TRUE(Traced("register internal item 030600FD"));
    EXPECT_FALSE(Traced("C_RING_RATIO_ITEM::Constructor End"));
}

TEST_F(CpuModule, GraphicsFrequencyInternalWithoutProcessorGraphics) {
    Load(R"({"cpu": {"graphics": {"present": false}}})");
    EXPECT_FALSE(Registered(kGraphics));
    EXPECT_TRUE(Traced("register internal item 03010060"));
    EXPECT_TRUE(Registered(kAvx)) << "the rows after it go on";
}

TEST_F(CpuModule, GraphicsFrequencyFallsBackToTheLimitThenTheMaximumByte) {
    Board &b = Load(R"({"cpu": {"graphics": {"ratio_limit": "0x20", "max_ratio": 33}}})");
    uint32_t d[10];
    Info(kGraphics, d);
    EXPECT_EQ(d[3], 32u) << "default: the maximum ratio less 1";
    EXPECT_EQ(Get(kGraphics).value(), 0x1Fu) << "MaxOcRatio 0: the limit byte";
    const uint8_t none = 0xFF;
    b.memory.write(0xFEDC5994, &none, 1);
    EXPECT_EQ(Get(kGraphics).value(), 32u) << "no limit: the maximum byte";
    vboard::Board::get().processor().set_domain_vf(1, 45);
    EXPECT_EQ(Get(kGraphics).value(), 44u);
    vboard::Board::get().processor().fail_command(0x10, 0x0A, 1);
    EXPECT_EQ(Get(kGraphics).status(), 0u);
    EXPECT_TRUE(Traced("[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0xA \r\n"));
}

TEST_F(CpuModule, GraphicsFrequencySetLeavesTheHostScaleAndApplyInTheRecord) {
    Board &b = Load();
    Status s = Set(kGraphics, 34, kSave);
    EXPECT_EQ(s.status(), 1u);
    EXPECT_EQ(s.value(), 34u);
    EXPECT_EQ(s.operation(), kSave | kApply);
    uint8_t limit = 0;
    b.memory.read(0xFEDC5994, &limit, 1);
    EXPECT_EQ(limit, 35u);
    EXPECT_EQ(vboard::Board::get().variables().read(kSettings, 0x32), 35u);
    EXPECT_EQ(vboard::VfWord::decode(vboard::Board::get().processor().domain(1)->vf).max_ratio, 35u);

    vboard::Board::get().processor().fail_command(0x11, 0x03, 1);
    limit = 0x11;
    b.memory.write(0xFEDC5994, &limit, 1);
    EXPECT_EQ(Set(kGraphics, 20, kSave).status(), 0u);
    b.memory.read(0xFEDC5994, &limit, 1);
    EXPECT_EQ(limit, 0x11u) << "nothing written after a failed mailbox step";
    EXPECT_EQ(vboard::Board::get().variables().read(kSettings, 0x32), 35u);
}

TEST_F(CpuModule, AvxOffsetKeepsTheOtherBitsOfTheWord) {
    Load(R"({"cpu": {"avx": "0x3E5"}})");
    uint32_t d[10];
    Info(kAvx, d);
    EXPECT_EQ(d[3], 31u);
    vboard::Board::get().processor().clear_commands();
    EXPECT_EQ(Set(kAvx, 3, 0).status(), 1u);
    const auto avx = CommandsOf(0x1A);
    ASSERT_EQ(avx.size(), 2u);
    EXPECT_EQ(avx[0].data_in, 0u);
    EXPECT_EQ(avx[1].data_in, 0x65u);
    EXPECT_EQ(Get(kAvx).value(), 3u);
    vboard::Board::get().processor().fail_command(0x1A, 0x01);
    EXPECT_EQ(Set(kAvx, 5, 0).status(), 1u) << "failures are not reported";
    EXPECT_EQ(Get(kAvx, 9).value(), 9u);
}

}  // namespace
