// The whole catalogue of libBrindle.so, loaded as a host loads it, on the default
// board and on the reduced ones: what is registered and traced, the range the
// "Performance Core Ratio" constructor computes, and what every callback of every
// item leaves behind.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue_rows.h"
#include "support/module_host.h"
#include "vboard/board.h"
#include "vboard/firmware/firmware_lock_holder.h"
#include "vboard/devices/smbus_controller.h"

using catalogue_rows::kRows;
using vboard::Board;
using vboard::Json;

namespace {

void *Load(const Json &profile) {
    testsupport::Fresh(profile);
    return testsupport::OpenBrindle();
}

std::string Line(const char *format, uint32_t id) {
    char line[64];
    std::snprintf(line, sizeof line, format, id);
    return line;
}

bool ModuleHoldsGlobalLock() {
    return vboard::FirmwareLock::LockWord::Owned::IsSet(vboard::Board::get().global_lock().word()) &&
           !vboard::Board::get().global_lock().owns();
}

class WholeCatalogue : public ::testing::TestWithParam<catalogue_rows::Board> {};

// The registry gets the rows the table marks registered on this board, in chain
// order; every public row traces its creation and then its registration line, and
// hidden rows trace neither.
TEST_P(WholeCatalogue, RegistersAndTracesExactlyTheTablesRows) {
    const catalogue_rows::Board board = GetParam();
    Board &b = Board::get();
    ASSERT_NE(Load(Json::parse(catalogue_rows::BoardProfile(board))), nullptr);

    std::vector<uint32_t> expectedIds;
    std::vector<std::string> expectedTrace;
    size_t publicRows = 0;
    for (const catalogue_rows::Row &row : kRows) {
        if (row.RegisteredOn(board)) expectedIds.push_back(row.id);
        if (row.kind != catalogue_rows::kPublic) continue;
        ++publicRows;
        expectedTrace.push_back(Line("to initialize item %08X\r\n", row.id));
        expectedTrace.push_back(Line(row.RegisteredOn(board) ? "register item %08X\r\n"
                                                             : "register internal item %08X\r\n",
                                     row.id));
    }
    ASSERT_EQ(catalogue_rows::kRowCount, 140u);
    EXPECT_EQ(publicRows, 89u);

    std::vector<uint32_t> registered;
    for (size_t i = 0; i < b.registry.size(); ++i) {
        uint32_t d[10] = {};
        b.registry.info(i, d);
        registered.push_back(d[0]);
        EXPECT_EQ(d[2] & 0x04000000u, 0u) << std::hex << d[0] << " registered as internal";
    }
    EXPECT_EQ(registered, expectedIds);

    std::vector<std::string> trace;
    for (const std::string &line : b.debug.lines())
        if (line.rfind("to initialize item ", 0) == 0 || line.rfind("register ", 0) == 0)
            trace.push_back(line);
    EXPECT_EQ(trace, expectedTrace);

    EXPECT_EQ(b.memory.live_mappings(), 0u);
    EXPECT_FALSE(vboard::Board::get().smbus().semaphore_taken());
    EXPECT_FALSE(ModuleHoldsGlobalLock());
}

std::string BoardName(const ::testing::TestParamInfo<catalogue_rows::Board> &info) {
    static const char *const names[] = {"Default", "NoProcessorGraphics", "NoECores", "NoRingOverclocking"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Boards, WholeCatalogue,
                         ::testing::Values(catalogue_rows::kDefaultBoard, catalogue_rows::kNoGraphicsBoard,
                                           catalogue_rows::kNoECoresBoard, catalogue_rows::kNoRingBoard),
                         BoardName);

// The board's processor: base ratio 30 (MSR 0xCE, no flex ratio), overclocking bins
// unlimited and a domain 0 limit of 85, so ratios 30 to 85.
TEST(CatalogueInfo, PerformanceCoreRatioShowsTheComputedRange) {
    Board &b = Board::get();
    ASSERT_NE(Load(Json::object()), nullptr);
    const long i = b.registry.find(0x03060013);
    ASSERT_GE(i, 0);
    uint32_t d[10];
    std::memset(d, 0xCC, sizeof d);
    b.registry.info(size_t(i), d);
    EXPECT_STREQ(reinterpret_cast<const char *>(uintptr_t(d[1])), "Performance Core Ratio");
    EXPECT_EQ(d[4], 30u) << "minimum";
    EXPECT_EQ(d[5], 1u) << "step";
    EXPECT_EQ(d[6], 85u - 30u + 1u) << "count";
}

// One sweep over the catalogue: after attach and after every callback of every item
// no physical mapping is live, the SMBus semaphore is free and the module does not
// hold the Global Lock.
TEST(CatalogueSweep, EveryCallbackOfEveryItemLeavesNothingTaken) {
    Board &b = Board::get();
    ASSERT_NE(Load(Json::object()), nullptr);
    auto check = [&](const char *what, uint32_t id) {
        EXPECT_EQ(b.memory.live_mappings(), 0u) << what << " " << std::hex << id;
        EXPECT_FALSE(vboard::Board::get().smbus().semaphore_taken()) << what << " " << std::hex << id;
        EXPECT_FALSE(ModuleHoldsGlobalLock()) << what << " " << std::hex << id;
    };
    check("attach", 0);
    ASSERT_EQ(b.registry.size(), 88u);
    for (size_t i = 0; i < b.registry.size(); ++i) {
        uint32_t d[10] = {};
        b.registry.info(i, d);
        check("info", d[0]);
        uint32_t s[8] = {};
        b.registry.get(i, s);
        check("get", d[0]);
        for (uint32_t operation : {1u, 2u, 3u}) {
            uint32_t t[8] = {0, 0, s[2], operation, 0, 0, 0, 0};
            b.registry.set(i, t);
            check(operation == 1 ? "save" : operation == 2 ? "apply" : "save and apply", d[0]);
        }
    }
}

// While the firmware holds the ACPI Global Lock, the items that take it around their
// VRM controller accesses answer nothing (the callback's ITEM_NOT_SET) and put no
// transaction on the bus; the board voltage items take no lock and go ahead.
TEST(CatalogueLock, WhileTheFirmwareHoldsTheGlobalLock) {
    Board &b = Board::get();
    ASSERT_NE(Load(Json::parse(R"({"global_lock": {"holds": [{"from": 0}]}})")), nullptr);
    struct Case {
        uint32_t id;
        bool set;
        uint32_t value;
        uint32_t status;  // the host sees
        bool traffic;     // SMBus transactions
    } cases[] = {
        {0x0E080020, false, 0, 0xFFFFFFFF, false},  // "CPU Load-line Calibration"
        {0x0E080020, true, 2, 0xFFFFFFFF, false},
        {0x0E080026, false, 0, 0xFFFFFFFF, false},  // "CPU Power Phase Control"
        {0x0E080026, true, 1, 0xFFFFFFFF, false},
        {0x0E08002A, false, 0, 0xFFFFFFFF, false},  // "CPU Graphics Load-line Calibration"
        {0x0E08002A, true, 5, 0xFFFFFFFF, false},
        {0x03020027, false, 0, 1, true},            // "Actual VRM Core Voltage"
        {0x03020027, true, 130, 1, true},
        {0x03020061, false, 0, 1, true},            // "CPU Graphics Voltage"
        {0x0302001B, false, 0, 1, true},            // "DRAM Voltage"
        {0x0302001B, true, 41, 1, true},
        {0x03020034, false, 0, 1, true},            // "CPU Input Voltage"
        {0x03020036, true, 26, 1, true},            // "PLL Termination Voltage"
        {0x03020035, true, 1, 1, false},            // "CPU 1.8V Small Rail": a pad
    };
    for (const Case &c : cases) {
        const long i = b.registry.find(c.id);
        ASSERT_GE(i, 0) << std::hex << c.id;
        vboard::Board::get().smbus().log.clear();
        uint32_t s[8] = {0x5A5A5A5A, 0, c.value, 2, 0, 0, 0, 0};
        if (c.set)
            b.registry.set(size_t(i), s);
        else
            b.registry.get(size_t(i), s);
        EXPECT_EQ(s[0], c.status) << std::hex << c.id << (c.set ? " set" : " get");
        EXPECT_EQ(!vboard::Board::get().smbus().log.empty(), c.traffic) << std::hex << c.id << (c.set ? " set" : " get");
        EXPECT_FALSE(vboard::Board::get().smbus().semaphore_taken());
        EXPECT_FALSE(ModuleHoldsGlobalLock());
    }
}

}  // namespace
