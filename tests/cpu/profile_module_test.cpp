// Group 0x09 through the host's callbacks: the header, "Customized ratio setting"
// offered only when MSR 0xCE allows programmable ratios, and "Lumen Overclocking".
#include "profile_module.h"

using namespace profiletest;

namespace {

Json WithMsrCe(const char *value) {
    Json p;
    p["msr"]["0xCE"] = value;
    return p;
}

TEST_F(ProfileModule, GroupHeaderReadsOne) {
    Load(WithMsrCe(kProgrammableRatios));
    Status s = Get(kOcProfileHeader, 9);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), 1u);
    const Board &b = Board::get();
    EXPECT_EQ(b.registry.find(kCustomizedRatio), b.registry.find(kOcProfileHeader) + 1);
    EXPECT_EQ(b.registry.find(kLumenOverclocking), b.registry.find(kOcProfileHeader) + 2);
}

TEST_F(ProfileModule, DescriptorsOfTheProfileRows) {
    Load(WithMsrCe(kProgrammableRatios));
    const Board &b = Board::get();
    uint32_t d[10];
    b.registry.info(b.registry.find(kCustomizedRatio), d);
    EXPECT_STREQ(reinterpret_cast<const char *>(uintptr_t(d[1])), "Customized ratio setting");
    const uint32_t ratio[10] = {kCustomizedRatio, d[1], 0x40000000, 0, 0, 0, 4, 0, 0, 0};
    for (int w = 0; w < 10; ++w) EXPECT_EQ(d[w], ratio[w]) << "word " << w + 1;

    b.registry.info(b.registry.find(kLumenOverclocking), d);
    EXPECT_STREQ(reinterpret_cast<const char *>(uintptr_t(d[1])), "Lumen Overclocking");
    EXPECT_EQ(d[2], 0u);
    EXPECT_EQ(d[3], 0u);
    EXPECT_EQ(d[6], 6u);
    const char *const *options = reinterpret_cast<const char *const *>(uintptr_t(d[7]));
    ASSERT_NE(options, nullptr);
    const char *expected[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};
    for (int i = 0; i < 6; ++i) {
        if (expected[i])
            EXPECT_STREQ(options[i], expected[i]) << i;
        else
            EXPECT_EQ(options[i], nullptr) << "position " << i << " has no label";
    }
}

// Whether the item is offered follows bit 28 of MSR 0xCE alone.
struct RatioMsrCase {
    const char *name;
    const char *msr;  // null: the processor model's own register
    bool offered;
};
class CustomizedRatioOffer : public ProfileModule, public ::testing::WithParamInterface<RatioMsrCase> {};

TEST_P(CustomizedRatioOffer, FollowsBit28OfMsrCe) {
    const RatioMsrCase c = GetParam();
    Board &b = Load(c.msr ? WithMsrCe(c.msr) : Json::parse(R"({"cpu": {"customized_ratio": false}})"));
    EXPECT_EQ(Registered(kCustomizedRatio), c.offered);
    const std::string trace = b.debug.text();
    EXPECT_NE(trace.find(c.offered ? "register item 09060001" : "register internal item 09060001"),
              std::string::npos);
    unsigned reads = 0;
    for (const auto &a : b.msrs.log()) reads += !a.write && a.index == 0xCE;
    // Other items of the catalogue read the register too; this one reads it while it is
    // built, never again on a call.
    EXPECT_GE(reads, 1u);
    const size_t before = b.msrs.log().size();
    if (c.offered) Get(kCustomizedRatio, 9);
    for (size_t i = before; i < b.msrs.log().size(); ++i) EXPECT_NE(b.msrs.log()[i].index, 0xCEu);
    EXPECT_TRUE(Registered(kLumenOverclocking));
}

INSTANTIATE_TEST_SUITE_P(MsrCe, CustomizedRatioOffer,
                         ::testing::Values(RatioMsrCase{"Bit28", kProgrammableRatios, true},
                                           RatioMsrCase{"AllBits", "0xFFFFFFFFFFFFFFFF", true},
                                           RatioMsrCase{"AllButBit28", "0xFFFFFFFFEFFFFFFF", false},
                                           RatioMsrCase{"Zero", "0x0", false},
                                           RatioMsrCase{"ModelWithoutCustomRatios", nullptr, false}),
                         [](const auto &info) { return std::string(info.param.name); });

class CustomizedRatioByte : public ProfileModule, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CustomizedRatioByte, ReadsTwoWhateverItsByte) {
    Json p = WithMsrCe(kProgrammableRatios);
    p["variables"]["store"]["VARSTORE_OCMR_SETTINGS_NAME"]["bytes"]["0x34"] = GetParam();
    Load(p);
    const size_t before = vboard::Board::get().variables().requests.size();
    Status s = Get(kCustomizedRatio, 0x77);
    EXPECT_EQ(s.status(), kOk) << "never marked as at its default";
    EXPECT_EQ(s.value(), 2u);
    const auto requests = RequestsSince(before);
    ASSERT_EQ(requests.size(), 1u) << "the byte is read once into the cache";
    EXPECT_EQ(requests[0].command, kReadField);
    EXPECT_EQ(requests[0].name, u"VARSTORE_OCMR_SETTINGS_NAME");
    EXPECT_EQ(requests[0].offset, 0x34u);
    EXPECT_EQ(requests[0].width, 1u);
    EXPECT_EQ(Get(kCustomizedRatio).value(), 2u);
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(StoredByte, CustomizedRatioByte, ::testing::Values(0u, 1u, 2u, 3u, 0xFFu));

TEST_F(ProfileModule, CustomizedRatio255WritesNothingEvenWithSave) {
    Json p = WithMsrCe(kProgrammableRatios);
    p["variables"]["store"]["VARSTORE_OCMR_SETTINGS_NAME"]["bytes"]["0x34"] = 1;
    Load(p);
    size_t before = vboard::Board::get().variables().requests.size();
    for (uint32_t operation : {1u, 3u, 0u}) {
        Status s = Set(kCustomizedRatio, 255, operation);
        EXPECT_EQ(s.status(), kOk);
    }
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before) << "no mailbox request at all";
    EXPECT_EQ(vboard::Board::get().variables().read("VARSTORE_OCMR_SETTINGS_NAME", 0x34), 1u);

    // Any other value is stored with OPERATION_SAVE, and only then.
    EXPECT_EQ(Set(kCustomizedRatio, 3, 2).status(), kOk);
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before);
    EXPECT_EQ(Set(kCustomizedRatio, 3, 1).status(), kOk);
    const auto requests = RequestsSince(before);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, kWriteField);
    EXPECT_EQ(requests[0].offset, 0x34u);
    EXPECT_EQ(requests[0].width, 1u);
    EXPECT_EQ(vboard::Board::get().variables().read("VARSTORE_OCMR_SETTINGS_NAME", 0x34), 3u);
    EXPECT_EQ(Get(kCustomizedRatio).value(), 2u) << "still shown as customised";
}

// Without a memory profile the mode is its own byte.
class LumenOwnByte : public ProfileModule, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LumenOwnByte, ReadsItsByteWhileNoProfileIsActive) {
    Json p;
    p["variables"]["store"]["VARSTORE_OCMR_SETTINGS_NAME"]["bytes"]["0x00"] = GetParam();
    p["variables"]["store"]["VARSTORE_OCMR_SETTINGS_NAME"]["bytes"]["0x14F"] = 0;
    Load(p);
    Status s = Get(kLumenOverclocking, 0x77);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(StoredByte, LumenOwnByte, ::testing::Values(0u, 1u, 2u, 3u, 5u));

// The memory-profile byte is a hidden row of the CPU tuning group; a module without
// that group has nothing to look at.
struct LumenProfileCase {
    uint32_t mode, profile, shown;
};
class LumenProfile : public ProfileModule, public ::testing::WithParamInterface<LumenProfileCase> {};

TEST_P(LumenProfile, ReadsManualWhileTheProfileByteIsSet) {
    const LumenProfileCase c = GetParam();
    Json p;
    p["variables"]["store"]["VARSTORE_OCMR_SETTINGS_NAME"]["bytes"]["0x00"] = c.mode;
    p["variables"]["store"]["VARSTORE_OCMR_SETTINGS_NAME"]["bytes"]["0x14F"] = c.profile;
    Load(p);
    ASSERT_TRUE(Registered(kCpuHeader)) << "the CPU tuning group is registered";
    Status s = Get(kLumenOverclocking, 0x77);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), c.shown);
    bool read_profile = false;
    for (const auto &r : vboard::Board::get().variables().requests)
        read_profile |= r.command == kReadField && r.name == u"VARSTORE_OCMR_SETTINGS_NAME" &&
                        r.offset == 0x14F && r.width == 1;
    EXPECT_TRUE(read_profile);
}

INSTANTIATE_TEST_SUITE_P(Bytes, LumenProfile,
                         ::testing::Values(LumenProfileCase{0, 1, 1}, LumenProfileCase{3, 2, 1},
                                           LumenProfileCase{5, 0xFF, 1}, LumenProfileCase{0, 0, 0},
                                           LumenProfileCase{5, 0, 5}));

TEST_F(ProfileModule, LumenStoresItsPositionWithSaveOnly) {
    Load();
    const size_t before = vboard::Board::get().variables().requests.size();
    EXPECT_EQ(Set(kLumenOverclocking, 3, 0).status(), kOk);
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before);
    EXPECT_EQ(Set(kLumenOverclocking, 3, 1).status(), kOk);
    const auto requests = RequestsSince(before);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, kWriteField);
    EXPECT_EQ(requests[0].offset, 0u);
    EXPECT_EQ(requests[0].value, 3u);
    EXPECT_EQ(Get(kLumenOverclocking).value(), 3u);
}

}  // namespace
