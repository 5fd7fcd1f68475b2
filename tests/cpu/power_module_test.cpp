// Group 0x0B through the host's callbacks: the header, registration and traces of
// the rows, the power-management switches on their variables, system performance
// and the power-save C-state switch as the variable mailbox sees it.
#include "profile_module.h"

using namespace profiletest;

namespace {

TEST_F(ProfileModule, PowerHeaderReadsThree) {
    Load();
    Status s = Get(kPowerHeader, 9);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), 3u);
}

TEST_F(ProfileModule, TurboProfileIsBuiltButNotRegisteredAndHiddenRowsLeaveNoTrace) {
    Board &b = Load();
    EXPECT_FALSE(Registered(kTurboProfile));
    // Registration order: the header, system performance, then the switches.
    const long header = b.registry.find(kPowerHeader);
    ASSERT_GE(header, 0);
    EXPECT_EQ(b.registry.find(kSystemPerformance), header + 1);
    EXPECT_EQ(b.registry.find(0x0B070060), header + 2);
    EXPECT_EQ(b.registry.find(0x0B070075), header + 17);
    EXPECT_EQ(b.registry.find(kPowerSave), header + 18);

    const std::string t = b.debug.text();
    const std::string expected =
        "to initialize item 0B0600A0\r\n"
        "register item 0B0600A0\r\n"
        "to initialize item 0B060001\r\n"
        "register item 0B060001\r\n"
        "to initialize item 0B060024\r\n"
        "C_TURBO_PROFILE::C_TURBO_PROFILE\r\n"
        "register internal item 0B060024\r\n"
        "to initialize item 0B070060\r\n";
    EXPECT_NE(t.find(expected), std::string::npos) << t;
    EXPECT_EQ(t.find("0B24FF"), std::string::npos) << "hidden rows trace nothing";
}

// Every switch of the group, on its variable and byte.
struct SwitchRow {
    uint32_t id;
    const char *label;
    const char *variable;
    uint32_t offset;
};
const SwitchRow kSwitches[] = {
    {0x0B070060, "Intel(R) SpeedStep(tm)", "CpuSetup", 0x0A},
    {0x0B070061, "CPU C states", "CpuSetup", 0x15},
    {0x0B070062, "Package C State Limit", "CpuSetup", 0x4C},
    {0x0B070063, "PCI Express Native Power Management", "Setup", 0x50},
    {0x0B070064, "Native ASPM", "Setup", 0x51},
    {0x0B070065, "PCH DMI ASPM", "PchSetup", 0x518},
    {0x0B070066, "ASPM", "PchSetup", 0x11C},
    {0x0B070067, "DMI ASPM", "SaSetup", 0xAE},
    {0x0B070068, "DMI Gen3 ASPM", "SaSetup", 0xAD},
    {0x0B070069, "PEG - ASPM", "SaSetup", 0x37B},
    {0x0B070070, "Hot Plug 1", "PchSetup", 0x53},
    {0x0B070071, "Hot Plug 2", "PchSetup", 0x54},
    {0x0B070072, "Hot Plug 3", "PchSetup", 0x55},
    {0x0B070073, "Hot Plug 4", "PchSetup", 0x56},
    {0x0B070074, "Hot Plug 5", "PchSetup", 0x57},
    {0x0B070075, "Hot Plug 6", "PchSetup", 0x58},
};

const vboard::Guid &GuidOf(const std::string &variable) {
    static const std::map<std::string, vboard::Guid> guids = {
        {"Setup", vboard::parse_guid("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9")},
        {"CpuSetup", vboard::parse_guid("B08F97FF-E6E8-4193-A997-5E9E9B0ADB32")},
        {"PchSetup", vboard::parse_guid("4570B7F1-ADE8-4943-8DC3-406472842384")},
        {"SaSetup", vboard::parse_guid("72C5E28C-7783-43A1-8767-FAD73FCCAFA4")},
    };
    return guids.at(variable);
}

TEST_F(ProfileModule, EachSwitchReadsAndWritesItsOwnByte) {
    // Distinct stored bytes, so a switch on a neighbour's byte shows up.
    Json p;
    for (size_t i = 0; i < std::size(kSwitches); ++i) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%X", kSwitches[i].offset);
        p["variables"]["store"][kSwitches[i].variable]["bytes"][offset] = 0x40 + i;
    }
    Board &b = Load(p);
    for (size_t i = 0; i < std::size(kSwitches); ++i) {
        const SwitchRow &row = kSwitches[i];
        SCOPED_TRACE(row.label);
        uint32_t d[10];
        b.registry.info(b.registry.find(row.id), d);
        EXPECT_STREQ(reinterpret_cast<const char *>(uintptr_t(d[1])), row.label);
        for (int w = 2; w < 10; ++w) EXPECT_EQ(d[w], 0u) << "word " << w + 1;

        Status s = Get(row.id);
        EXPECT_EQ(s.value(), 0x40 + i);
        const size_t before = vboard::Board::get().variables().requests.size();
        EXPECT_EQ(Set(row.id, 0x90 + i).status(), kOk);
        const auto requests = RequestsSince(before);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].command, kWriteField);
        EXPECT_EQ(vboard::VariableStore::narrow(requests[0].name), row.variable);
        EXPECT_EQ(requests[0].guid, GuidOf(row.variable));
        EXPECT_EQ(requests[0].offset, row.offset);
        EXPECT_EQ(requests[0].width, 1u);
        EXPECT_EQ(vboard::Board::get().variables().read(row.variable, row.offset), 0x90 + i);
    }
}

TEST_F(ProfileModule, SystemPerformanceKeepsTheLowByteInMemoryOnly) {
    Load();
    const size_t before = vboard::Board::get().variables().requests.size();
    EXPECT_EQ(Get(kSystemPerformance, 9).value(), 0u);
    EXPECT_EQ(Set(kSystemPerformance, 0x1234, 0).status(), kOk) << "whatever operation says";
    Status s = Get(kSystemPerformance);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), 0x34u);
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before) << "no variable behind it";
}

// The switch reads on only for C states 1 with package limit 6.
struct PowerSaveRead {
    uint32_t c_states, package_limit, shown;
};
class PowerSaveGet : public ProfileModule, public ::testing::WithParamInterface<PowerSaveRead> {};

TEST_P(PowerSaveGet, OnOnlyForCStates1AndPackageLimit6) {
    const PowerSaveRead c = GetParam();
    Json p;
    p["variables"]["store"]["CpuSetup"]["bytes"]["0x15"] = c.c_states;
    p["variables"]["store"]["CpuSetup"]["bytes"]["0x4C"] = c.package_limit;
    Board &b = Load(p);
    Status s = Get(kPowerSave, 0x77);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), c.shown);
    char line[64];
    std::snprintf(line, sizeof line, "C_POWER_SAVE_C_STATE get =0x%X\r\n", c.package_limit);
    EXPECT_NE(b.debug.text().find(line), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Bytes, PowerSaveGet,
                         ::testing::Values(PowerSaveRead{1, 6, 1}, PowerSaveRead{0, 6, 0},
                                           PowerSaveRead{1, 7, 0}, PowerSaveRead{6, 1, 0},
                                           PowerSaveRead{255, 255, 0}, PowerSaveRead{2, 6, 0}));

// A set writes one column, row by row in the table's order, whatever was stored.
struct PowerSaveWrite {
    uint32_t value;
    uint32_t on;  // 0 or 1
};
class PowerSaveSet : public ProfileModule, public ::testing::WithParamInterface<PowerSaveWrite> {};

TEST_P(PowerSaveSet, WritesTheWholeColumnInOrder) {
    const PowerSaveWrite c = GetParam();
    const uint32_t on[] = {1, 1, 6, 1, 1, 2, 2, 2, 2, 3, 0, 0, 0, 0, 0, 0};
    const uint32_t off[] = {1, 255, 255, 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The opposite column is stored first, so every write must change something.
    Json p;
    for (size_t i = 0; i < std::size(kSwitches); ++i) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%X", kSwitches[i].offset);
        p["variables"]["store"][kSwitches[i].variable]["bytes"][offset] = c.on ? off[i] : on[i];
    }
    Board &b = Load(p);
    const size_t before = vboard::Board::get().variables().requests.size();
    Status s = Set(kPowerSave, c.value, 0);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_NE(b.debug.text().find("C_POWER_SAVE_C_STATE set =" + std::to_string(c.value) + "\r\n"),
              std::string::npos);
    const auto requests = RequestsSince(before);
    ASSERT_EQ(requests.size(), std::size(kSwitches)) << "one request per row, nothing read";
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(kSwitches[i].label);
        EXPECT_EQ(requests[i].command, kWriteField);
        EXPECT_EQ(vboard::VariableStore::narrow(requests[i].name), kSwitches[i].variable);
        EXPECT_EQ(requests[i].offset, kSwitches[i].offset);
        EXPECT_EQ(requests[i].width, 1u);
        EXPECT_EQ(requests[i].value, c.on ? on[i] : off[i]);
        EXPECT_EQ(vboard::Board::get().variables().read(kSwitches[i].variable, kSwitches[i].offset),
                  c.on ? on[i] : off[i]);
    }
    EXPECT_EQ(Get(kPowerSave).value(), c.on ? 1u : 0u) << "read back";
    EXPECT_EQ(Get(0x0B070061).value(), c.on ? 1u : 255u);
}

INSTANTIATE_TEST_SUITE_P(Values, PowerSaveSet,
                         ::testing::Values(PowerSaveWrite{1, 1}, PowerSaveWrite{7, 1},
                                           PowerSaveWrite{0x100, 1}, PowerSaveWrite{0, 0}));

TEST_F(ProfileModule, PowerSaveOffThenOnReadsBack) {
    Load(R"({"variables": {"store": {"CpuSetup": {"bytes": {"0x15": 1, "0x4C": 6}}}}})");
    EXPECT_EQ(Get(kPowerSave).value(), 1u);
    Set(kPowerSave, 0);
    EXPECT_EQ(Get(kPowerSave).value(), 0u);
    Set(kPowerSave, 1);
    EXPECT_EQ(Get(kPowerSave).value(), 1u);
}

}  // namespace
