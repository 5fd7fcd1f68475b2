// Brindle's cached ACPI facts: the PM1a event block and the mailbox buffer.
#include <gtest/gtest.h>

#include <algorithm>

#include "acpi_zero_page_dsdt.h"
#include "firmware/acpi_facts.h"
#include "firmware_board.h"

using namespace fwtest;

namespace {

TEST(GetPm1aEventBlock, ReadsTheFadtThroughTheSystemService) {
    // A port other than the default board's 0x1800, so the answer must come from this board's
    // FADT.
    Board &b = Fresh(R"({"pm1": {"port": "0x0400"}})");
    EXPECT_EQ(GetPm1aEventBlock(), 0x0400);
    EXPECT_EQ(GetPm1aEventBlock(), 0x0400);
    EXPECT_EQ(vboard::Board::get().acpi().provider_calls.size(), 1u) << "cached after the first success";
    EXPECT_EQ(Maps(b), 0u);
}

TEST(GetPm1aEventBlock, WalksMemoryWithoutTheSystemService) {
    // With the system's table service off, the lookup has to map the tables itself, and it must
    // release each mapping before it returns.
    Board &b = Fresh(R"({"firmware_table_api": false})");
    EXPECT_EQ(GetPm1aEventBlock(), 0x1800);
    EXPECT_TRUE(vboard::Board::get().acpi().provider_calls.empty());
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(GetPm1aEventBlock, UnknownWhileTheFadtCannotBeReadThenLearnt) {
    Board &b = Fresh(R"({"firmware_table_api": false, "acpi": {"rsdp": false}})");
    // 0 stands for "not known" and is not cached; otherwise the second call could not learn the
    // port once the service can supply the table.
    EXPECT_EQ(GetPm1aEventBlock(), 0);
    // The firmware's tables appear (as after a fix of the board): the next call learns them.
    b.firmware_table_api = true;
    EXPECT_EQ(GetPm1aEventBlock(), 0x1800);
}

TEST(FindRambAddress, ReturnsTheDsdtValueAndThenMapsNothing) {
    Board &b = Fresh();
    const uint32_t mailbox = vboard::Board::get().variables().mailbox;
    EXPECT_EQ(FindRambAddress(), mailbox);
    // One lookup yields two facts, the mailbox address and the SMI command port, and leaves the
    // port in a global.
    EXPECT_EQ(SmiCommandPort, b.smi.port());
    EXPECT_EQ(b.memory.live_mappings(), 0u);
    // From here the log shows just the repeated calls, which must be answered from the cache.
    b.memory.clear_log();
    EXPECT_EQ(FindRambAddress(), mailbox);
    EXPECT_EQ(FindRambAddress(), mailbox);
    EXPECT_EQ(Maps(b), 0u);
}

TEST(FindRambAddress, MapsTheFadtThenTheDsdtHeaderThenTheWholeDsdt) {
    Board &b = Fresh();
    const auto &t = vboard::Board::get().acpi();
    ASSERT_EQ(FindRambAddress(), vboard::Board::get().variables().mailbox);
    // An ACPI table holds its own length at offset 4. The lookup maps a short piece of the DSDT to
    // learn it, then maps the table again in full.
    const uint32_t dsdtLength = b.memory.read32(t.dsdt + 4);
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {
        {0xE0000, 0x20000}, {t.rsdt, 1060}, {t.fadt, 36}, {t.fadt, 127}, {t.dsdt, 44}, {t.dsdt, dsdtLength}};
    EXPECT_EQ(MappedRanges(b), expected) << "the RSDT walk, whatever the system offers";
}

TEST(FindRambAddress, WithSmiPortZeroTheTablesAreReadAgain) {
    Board &b = Fresh(R"({"smi_command_port": 0})");
    const uint32_t mailbox = vboard::Board::get().variables().mailbox;
    EXPECT_EQ(FindRambAddress(), mailbox);
    EXPECT_EQ(SmiCommandPort, 0u);
    // Counts relative to the first lookup, so the test does not depend on how often one lookup
    // maps the FADT.
    const unsigned first = MapsOf(b, vboard::Board::get().acpi().fadt);
    EXPECT_EQ(FindRambAddress(), mailbox);
    // A port of 0 looks the same as one not yet learnt, so each call walks the tables again,
    // though the address is right both times.
    EXPECT_EQ(MapsOf(b, vboard::Board::get().acpi().fadt), 2 * first) << "the cache needs both facts";
}

TEST(FindRambAddress, WithoutTheNameFailsAndSearchesAgain) {
    Board &b = Fresh(R"({"acpi": {"dsdt_omit": ["RAMB"]}})");
    EXPECT_EQ(FindRambAddress(), 0xFFFFFFFFu);
    const unsigned first = MapsOf(b, vboard::Board::get().acpi().dsdt);
    EXPECT_EQ(FindRambAddress(), 0xFFFFFFFFu);
    // A failure is not remembered either: the second call costs as many DSDT mappings as the
    // first.
    EXPECT_EQ(MapsOf(b, vboard::Board::get().acpi().dsdt), 2 * first) << "the DSDT is searched again";
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

// A hardware-reduced FADT names its DSDT in the 64-bit field alone; the 32-bit one
// holds 0, which is no table.
TEST(FindRambAddress, ADsdtFieldOfZeroIsNoDsdtAndNothingIsMappedAtZero) {
    Board &b = Fresh(R"({"acpi": {"hardware_reduced": true}})");
    PlantDsdtAtZero(b);
    EXPECT_EQ(FindRambAddress(), 0xFFFFFFFFu);
    EXPECT_EQ(SmiCommandPort, 0u);
    const auto &log = b.memory.map_log();
    // Refused attempts are logged too, so a count of 0 means that physical address 0 was never
    // even asked for.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto &e) { return e.physical == 0; }), 0)
        << "not mapped, not even refused";
    EXPECT_EQ(b.memory.live_mappings(), 0u);
    EXPECT_EQ(FindRambAddress(), 0xFFFFFFFFu) << "looked for again, as for any missing name";
    EXPECT_EQ(MapsOf(b, 0), 0u);
}

TEST(FindRambAddress, AZeroValueIsNotAnAddress) {
    Board &b = Fresh();
    const auto &names = vboard::Board::get().acpi().dsdt_names;
    uint32_t at = 0;
    for (const auto &[name, offset] : names)
        if (name == "RAMB") at = offset;
    // An offset of 0 would mean the name was not listed, and the write below would then hit the
    // table's signature and make the lookup fail for another reason.
    ASSERT_NE(at, 0u);
    // Done before the first lookup, since a cached address would hide the change.
    b.memory.write32(vboard::Board::get().acpi().dsdt + at, 0);
    EXPECT_EQ(FindRambAddress(), 0xFFFFFFFFu);
}

TEST(FindRambAddress, ADsdtLongerThanTheMappingCanCoverFailsCleanly) {
    // The header can be mapped and gives this length, but the mapping of the whole table is
    // refused. The header's mapping must be released on that path as well.
    Board &b = Fresh(R"({"acpi": {"dsdt_length": "0x7FFFFFF0"}})");
    EXPECT_EQ(FindRambAddress(), 0xFFFFFFFFu);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
    bool refused = false;
    for (const auto &e : b.memory.map_log())
        if (e.kind == vboard::MapEvent::MapFailed && e.physical == vboard::Board::get().acpi().dsdt) refused = true;
    // Shows that the failure came from the refused mapping and not from an earlier step.
    EXPECT_TRUE(refused);
}

TEST(FindRambAddress, ANameAtTheVeryEndWithoutRoomForItsValueIsAbsent) {
    Board &b = Fresh(R"({"acpi": {"dsdt_omit": ["RAMB"]}})");
    // Put the four characters as the DSDT's last bytes.
    const uint32_t dsdt = vboard::Board::get().acpi().dsdt;
    const uint32_t length = b.memory.read32(dsdt + 4);
    // The real name is left out of this table, so these four bytes are the one match. Its value
    // would start at `length`, past the end of the mapping, so the search has to leave room for
    // the value as well as the name.
    b.memory.write(dsdt + length - 4, "RAMB", 4);
    EXPECT_EQ(FindRambAddress(), 0xFFFFFFFFu);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

}  // namespace
