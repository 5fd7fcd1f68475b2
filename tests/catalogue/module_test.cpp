// libBrindle.so loaded on the virtual board, as a host loads it: what it registers,
// what it traces, and how its general items answer through the registry.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/module_host.h"
#include "vboard/board.h"
#include "winapi.h"

using vboard::Board;

namespace {

// Expected answers for one general item. A null label means descriptor word 1 must be zero. The
// value column is what a get must leave in status word 2 and plays no part in the descriptor
// checks.
struct GeneralRow {
    uint32_t id;
    const char *label;
    uint32_t step, count;
    uint32_t value;
};

// Order matters: row i is compared with registry entry i and with the i-th pair of trace lines. It
// is not sorted by id, since 0x00070005 stands before 0x0006000C, so a new row belongs where the
// module registers it.
const GeneralRow kGeneralRows[] = {
    {0x000600A0, nullptr, 0, 0, 0},
    {0x00060001, "Item flag", 0, 0, 0x40},
    {0x00060008, "Item capability", 0, 0, 0},
    {0x00060009, "Item control", 0, 0, 0},
    {0x00070005, "New CPU Installed", 1, 2, 0},
    {0x0006000C, nullptr, 0, 0, 0},
};
constexpr size_t kGeneralCount = sizeof(kGeneralRows) / sizeof(kGeneralRows[0]);

// The board is renewed before the module is opened, so what the module registers and traces while
// loading lands on the board the test then inspects. The handle can be null, which is why the
// tests assert on it first.
void *Load() {
    testsupport::Fresh();
    return testsupport::OpenBrindle();
}

// The general group's chain runs first, so its items are the first registered.
TEST(ModuleAttach, RegistersTheGeneralItemsFirstInTableOrder) {
    Board &b = Board::get();
    ASSERT_NE(Load(), nullptr);
    ASSERT_GE(b.registry.size(), kGeneralCount);

    std::set<void *> callbacks;
    for (size_t i = 0; i < kGeneralCount; ++i) {
        const GeneralRow &row = kGeneralRows[i];
        uint32_t d[10];
        // The fill makes the zero checks below meaningful: a word the info callback left alone
        // would read 0xCCCCCCCC, not 0.
        std::memset(d, 0xCC, sizeof d);
        b.registry.info(i, d);
        EXPECT_EQ(d[0], row.id) << i;
        // Word 1 carries the label's address in 32 bits, so it is widened to a pointer and the
        // text is compared, not the address.
        if (row.label)
            EXPECT_STREQ(reinterpret_cast<const char *>(uintptr_t(d[1])), row.label);
        else
            EXPECT_EQ(d[1], 0u);
        EXPECT_EQ(d[2], 0x40000000u);
        EXPECT_EQ(d[3], 0u);
        EXPECT_EQ(d[4], 0u);
        EXPECT_EQ(d[5], row.step);
        EXPECT_EQ(d[6], row.count);
        EXPECT_EQ(d[7], 0u);
        EXPECT_EQ(d[8], 0u);
        EXPECT_EQ(d[9], 0u);
        const auto &item = b.registry.items()[i];
        // The set drops repeated pointers. A callback shared between two items, or between two
        // roles of one item, would leave fewer than the 3 * 6 = 18 entries expected after the
        // loop.
        callbacks.insert(reinterpret_cast<void *>(item.info));
        callbacks.insert(reinterpret_cast<void *>(item.get));
        callbacks.insert(reinterpret_cast<void *>(item.set));
    }
    EXPECT_EQ(callbacks.size(), 3 * kGeneralCount) << "each item has its own three callbacks";

    // Across the whole catalogue, no two registrations share a callback.
    callbacks.clear();
    for (const auto &item : b.registry.items()) {
        callbacks.insert(reinterpret_cast<void *>(item.info));
        callbacks.insert(reinterpret_cast<void *>(item.get));
        callbacks.insert(reinterpret_cast<void *>(item.set));
    }
    EXPECT_EQ(callbacks.size(), 3 * b.registry.size());
}

// Each row gives two neighbouring lines, created then registered, before the next row starts. A
// module that created all rows first and registered them afterwards would fail here although the
// same lines were present.
TEST(ModuleAttach, TracesEachGeneralRowAsItIsCreatedAndRegistered) {
    Board &b = Board::get();
    ASSERT_NE(Load(), nullptr);
    std::vector<std::string> expected;
    for (const GeneralRow &row : kGeneralRows) {
        char line[64];
        std::snprintf(line, sizeof line, "to initialize item %08X\r\n", row.id);
        expected.push_back(line);
        std::snprintf(line, sizeof line, "register item %08X\r\n", row.id);
        expected.push_back(line);
    }
    const std::vector<std::string> &lines = b.debug.lines();
    // Asserted before the comparison because begin() + expected.size() would run past the end of a
    // shorter trace. Only the leading lines are compared, as the later groups trace after these.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(ModuleItems, GeneralItemsAreReadOnlyConstants) {
    Board &b = Board::get();
    ASSERT_NE(Load(), nullptr);
    // Drops the lines traced while loading, so the empty check at the end covers the gets and sets
    // alone.
    b.debug.reset(false);
    for (const GeneralRow &row : kGeneralRows) {
        const long i = b.registry.find(row.id);
        ASSERT_GE(i, 0);
        // Word 3 goes in as 0 and the others as 0xEEEEEEEE. After the get, words 0 and 2 hold the
        // answer and the other six must still hold what they went in with.
        uint32_t s[8] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0, 0xEEEEEEEE, 0xEEEEEEEE,
                         0xEEEEEEEE, 0xEEEEEEEE};
        b.registry.get(size_t(i), s);
        EXPECT_EQ(s[0], 1u) << std::hex << row.id;
        EXPECT_EQ(s[2], row.value) << std::hex << row.id;
        for (int w : {1, 3, 4, 5, 6, 7}) EXPECT_EQ(s[w], w == 3 ? 0u : 0xEEEEEEEEu);
        EXPECT_EQ(b.memory.live_mappings(), 0u);

        // No operation code makes these items writable: each of the three gives status 2 and
        // leaves the requested value 1 in the record.
        for (uint32_t operation : {1u, 2u, 3u}) {
            uint32_t t[8] = {0, 0, 1, operation, 0, 0, 0, 0};
            b.registry.set(size_t(i), t);
            EXPECT_EQ(t[0], 2u) << std::hex << row.id;
            EXPECT_EQ(t[2], 1u);
            EXPECT_EQ(b.memory.live_mappings(), 0u);
        }
        uint32_t again[8] = {};
        b.registry.get(size_t(i), again);
        EXPECT_EQ(again[2], row.value) << "a set changed nothing";
    }
    EXPECT_TRUE(b.debug.lines().empty()) << b.debug.text();
}

// Whatever an item reaches behind a host call, it gives every mapping back before
// the call returns.
TEST(ModuleItems, NoMappingOutlivesACallback) {
    Board &b = Board::get();
    ASSERT_NE(Load(), nullptr);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
    // The board is not renewed between items, so each item runs on a board that already took the
    // writes of the items before it.
    for (size_t i = 0; i < b.registry.size(); ++i) {
        uint32_t d[10] = {};
        b.registry.info(i, d);
        EXPECT_EQ(b.memory.live_mappings(), 0u) << std::hex << d[0];
        uint32_t s[8] = {};
        b.registry.get(i, s);
        EXPECT_EQ(b.memory.live_mappings(), 0u) << std::hex << d[0];
        // The record goes in with status 0, so all ones here could only have been put there during
        // the get.
        EXPECT_NE(s[0], 0xFFFFFFFFu) << std::hex << d[0];
        // Save and apply the value just read: the whole write path of the item.
        uint32_t t[8] = {0, 0, s[2], 3, 0, 0, 0, 0};
        b.registry.set(i, t);
        EXPECT_EQ(b.memory.live_mappings(), 0u) << std::hex << d[0];
    }
}

// The line must start with the prefix. For "register item 00060001" the 14 prefix characters are
// skipped and the rest is read as hex, giving 0x00060001; parsing stops at the carriage return. A
// line without digits there makes stoul throw, which fails the test.
uint32_t TracedId(const std::string &line, const char *prefix) {
    return uint32_t(std::stoul(line.substr(std::strlen(prefix)), nullptr, 16));
}

// The chains run group by group in the order 0x00, 0x03, 0x04, 0x06, 0x09, 0x0B,
// 0x0E, 0x10, 0x11, 0x13, which is rising; every row is created once, and the
// host's registry receives exactly the rows traced as registered, in that order.
TEST(ModuleAttach, ChainsRunInGroupOrderAndRegisterWhatTheyTrace) {
    Board &b = Board::get();
    ASSERT_NE(Load(), nullptr);
    // The group is the top byte of the id, so 0x0B060024 belongs to 0x0B and 0x00070005 to 0x00.
    const std::set<uint32_t> kGroups = {0x00, 0x03, 0x04, 0x06, 0x09, 0x0B, 0x0E, 0x10, 0x11, 0x13};
    const char kInit[] = "to initialize item ", kRegister[] = "register item ";
    std::vector<uint32_t> created, registered;
    for (const std::string &line : b.debug.lines()) {
        if (line.rfind(kInit, 0) == 0) created.push_back(TracedId(line, kInit));
        // The match is anchored at the start of the line. "register internal item" does not begin
        // with this prefix, so internal rows count as created but not as registered.
        if (line.rfind(kRegister, 0) == 0) registered.push_back(TracedId(line, kRegister));
    }
    ASSERT_GE(created.size(), kGeneralCount);
    std::set<uint32_t> seen;
    for (size_t i = 0; i < created.size(); ++i) {
        EXPECT_TRUE(seen.insert(created[i]).second) << std::hex << created[i] << " created twice";
        EXPECT_EQ(kGroups.count(created[i] >> 24), 1u) << std::hex << created[i];
        // Equal groups are allowed because one group holds several rows; only a step back to a
        // lower group fails.
        if (i > 0) EXPECT_LE(created[i - 1] >> 24, created[i] >> 24) << std::hex << created[i];
    }
    // Equal sizes are required before the loop, which uses one index for both the registry and the
    // traced ids.
    ASSERT_EQ(b.registry.size(), registered.size());
    for (size_t i = 0; i < registered.size(); ++i) {
        uint32_t d[10] = {};
        b.registry.info(i, d);
        EXPECT_EQ(d[0], registered[i]) << i;
    }
}

TEST(ModuleEntry, OtherNotificationsCreateAndRegisterNothing) {
    Board &b = Board::get();
    void *module = Load();
    ASSERT_NE(module, nullptr);
    using EntryFn = int(WINAPI *)(void *, uint32_t, void *);
    auto entry = reinterpret_cast<EntryFn>(dlsym(module, "DllMain"));
    ASSERT_NE(entry, nullptr);
    // The counts are taken after loading, so they already include the work done on attach and any
    // later growth comes from the direct calls below.
    const size_t registered = b.registry.size();
    const size_t lines = b.debug.lines().size();
    const size_t ports = b.ports.log().size(), msrs = b.msrs.log().size();
    const size_t maps = b.memory.map_log().size(), smis = b.smi.log().size();
    // Reason 1, process attach, is left out because it is the notification that does the work. The
    // rest, even the undefined 4 and 0xFFFFFFFF, must return 1 and add nothing.
    for (uint32_t reason : {0u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
        EXPECT_EQ(entry(module, reason, nullptr), 1) << reason;
        EXPECT_EQ(b.registry.size(), registered) << reason;
        EXPECT_EQ(b.debug.lines().size(), lines) << reason;
    }
    EXPECT_EQ(b.ports.log().size(), ports);
    EXPECT_EQ(b.msrs.log().size(), msrs);
    EXPECT_EQ(b.memory.map_log().size(), maps);
    EXPECT_EQ(b.smi.log().size(), smis);
}

}  // namespace
