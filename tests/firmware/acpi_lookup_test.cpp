// The ACPI table lookup shared by Brindle and the update module, on the board's
// tables: the RSDP scan, the RSDT walk and its FADT fallback, and both copy paths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "acpi_zero_page_dsdt.h"
#include "firmware/acpi_tables.h"
#include "firmware_board.h"

using namespace fwtest;

namespace {

// On the default board the walk meets the FADT as RSDT entry 0, the APIC as entry 1 and the HPET
// as entry 2. The tests that check where a walk stops depend on that order.
constexpr uint32_t kFacp = AcpiSignature("FACP");
constexpr uint32_t kApic = AcpiSignature("APIC");

// The board without the operating system's table service: lookups walk memory.
Board &WalkingBoard(Json overrides = Json::object()) {
    // Set last, so it wins over a firmware_table_api the caller passed in; the parameter is a
    // copy, so the caller's JSON stays as it was.
    overrides["firmware_table_api"] = false;
    return Fresh(overrides);
}

TEST(FindPattern, ComparesLowBytesAtAnyOffset) {
    // RAMB starts at offset 1 and RAMC at offset 5. A search for RAMC matches three letters at
    // offset 1, fails on the fourth, and has to resume early enough to find offset 5. RAMC ends at
    // offset 9, hence found with length 9 and missed with length 8. The low byte of 0x1178 is
    // 0x78, the 'x' at offset 0.
    const uint8_t data[] = {'x', 'R', 'A', 'M', 'B', 'R', 'A', 'M', 'C', 0x52};
    struct Case {
        uint32_t length;
        const char16_t *pattern;
        uint32_t expected;
    } cases[] = {
        {10, u"RAMB", 1},
        {10, u"RAMC", 5},         // first candidate fails late, later one matches
        {9, u"RAMC", 5},          // match ending exactly at the end
        {8, u"RAMC", 0xFFFFFFFF}, // one byte short
        {3, u"RAMB", 0xFFFFFFFF}, // data shorter than the pattern
        {10, u"\u1178", 0},       // only the unit's low byte is compared
        {10, u"ZZ", 0xFFFFFFFF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindPattern(data, c.length, c.pattern), c.expected) << c.length;
}

TEST(CompareBytes, GivesTheFirstDifferenceOneBased) {
    // The alignment makes a and b word-aligned and a + 1 and b + 1 equally misaligned, so both
    // comparison paths can be driven from the same arrays.
    alignas(4) uint8_t a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = b[i] = uint8_t(i * 7);
    EXPECT_EQ(CompareBytes(a, b, 16), 0u);
    EXPECT_EQ(CompareBytes(a, b, 0), 0u);
    // The difference at index 6 is reported as 7. Seen from a + 1 the same byte has index 5, so
    // the result is 6, and a length of 6 stops at index 5 and sees equal data.
    b[6] ^= 1;
    EXPECT_EQ(CompareBytes(a, b, 16), 7u) << "word-aligned path";
    EXPECT_EQ(CompareBytes(a + 1, b + 1, 15), 6u) << "unaligned path";
    EXPECT_EQ(CompareBytes(a, b, 6), 0u) << "difference past n";
    b[6] ^= 1;
    // The earlier difference is undone first, as it would otherwise hide this one in the last
    // byte.
    b[15] ^= 0x80;
    EXPECT_EQ(CompareBytes(a, b, 16), 16u);
}

// One process per offset: the RSDT address is cached for the process.
class RsdpOffset : public ::testing::TestWithParam<const char *> {};

TEST_P(RsdpOffset, IsFoundAtAnyByteOffset) {
    Board &b = WalkingBoard({{"acpi", {{"rsdp_offset", GetParam()}}}});
    EXPECT_EQ(FindAcpiTable(kFacp), vboard::Board::get().acpi().fadt);
    EXPECT_EQ(FindAcpiTable(kApic), vboard::Board::get().acpi().rsdt_entries.at(1));
    EXPECT_EQ(b.memory.live_mappings(), 0u);
    EXPECT_EQ(MapsOf(b, 0xE0000), 1u) << "the RSDT address is learnt once";
}

// None of these is a multiple of 16, so a scan in 16-byte steps would miss them. The last is the
// tightest fit: 0x1FFEC plus the 20 bytes of the RSDP is exactly 0x20000, the size of the mapped
// area.
INSTANTIATE_TEST_SUITE_P(FindAcpiTable, RsdpOffset, ::testing::Values("0x10007", "0x3", "0x1FFEC"));

TEST(FindAcpiTable, MapsTheBiosAreaTheRsdtAndOneHeaderPerEntry) {
    Board &b = WalkingBoard();
    const auto &t = vboard::Board::get().acpi();
    EXPECT_EQ(FindAcpiTable(AcpiSignature("HPET")), t.rsdt_entries.at(2));
    // The RSDT is mapped with a fixed length of 1060: a 36-byte header and 256 entries of 4 bytes.
    // The list ends with the HPET because the walk stops at the first match.
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {
        {0xE0000, 0x20000}, {t.rsdt, 1060}, {t.fadt, 36}, {t.rsdt_entries[1], 36}, {t.rsdt_entries[2], 36}};
    EXPECT_EQ(MappedRanges(b), expected);
}

TEST(FindAcpiTable, TheSecondPassMapsTheDsdtFieldAndTheDsdtHeader) {
    Board &b = WalkingBoard({{"acpi", {{"fadt_signature", "FACX"}}}});
    const auto &t = vboard::Board::get().acpi();
    ASSERT_EQ(t.rsdt_entries.size(), 4u);
    EXPECT_EQ(FindAcpiTable(kFacp), t.fadt);
    std::vector<std::pair<uint64_t, uint32_t>> expected = {{0xE0000, 0x20000}, {t.rsdt, 1060}};
    for (uint32_t entry : t.rsdt_entries) expected.emplace_back(entry, 36);
    // The first pass has seen every header without a FACP. The second starts again at entry 0 and
    // maps 44 bytes, just enough for the DSDT field at offset 40, then checks the header that
    // field points to.
    expected.emplace_back(t.fadt, 44);
    expected.emplace_back(t.dsdt, 36);
    EXPECT_EQ(MappedRanges(b), expected);
}

TEST(FindAcpiTable, WithoutRsdpFailsAndScansAgainNextTime) {
    Board &b = WalkingBoard({{"acpi", {{"rsdp", false}}}});
    EXPECT_EQ(FindAcpiTable(kFacp), 0u);
    EXPECT_EQ(FindAcpiTable(kFacp), 0u);
    // Unlike a found RSDT address, a failed scan is not kept, so two lookups scan the area twice.
    EXPECT_EQ(MapsOf(b, 0xE0000), 2u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(FindAcpiTable, WalksTheFirst256RsdtEntries) {
    // 255 tables in front give the FADT index 255, the last slot inside the 1060 mapped bytes.
    WalkingBoard({{"acpi", {{"tables_before_fadt", 255}}}});
    EXPECT_EQ(FindAcpiTable(kFacp), vboard::Board::get().acpi().fadt) << "the FADT is entry 256";
}

TEST(FindAcpiTable, WalksNoMoreThan256RsdtEntries) {
    Board &b = WalkingBoard({{"acpi", {{"tables_before_fadt", 300}}}});
    ASSERT_EQ(vboard::Board::get().acpi().rsdt_entries.size(), 304u);
    EXPECT_EQ(FindAcpiTable(kApic), 0u);
    EXPECT_EQ(FindAcpiTable(kFacp), 0u);
    // Counted after both lookups, so the limit is shown to hold for the FACP fallback as well as
    // for the plain signature walk.
    for (size_t i = 256; i < vboard::Board::get().acpi().rsdt_entries.size(); ++i)
        EXPECT_EQ(MapsOf(b, vboard::Board::get().acpi().rsdt_entries[i]), 0u) << "entry " << i;
    // The table itself is 36 + 4 * 304 = 1252 bytes long here, yet the mapping stays at 1060.
    for (const auto &e : b.memory.map_log()) {
        if (e.physical == vboard::Board::get().acpi().rsdt) {
            EXPECT_EQ(e.length, 1060u);
        }
    }
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(FindAcpiTable, RecognisesAFadtWithAnotherSignatureByItsDsdt) {
    Board &b = WalkingBoard({{"acpi", {{"fadt_signature", "FACX"}}}});
    EXPECT_EQ(FindAcpiTable(kFacp), vboard::Board::get().acpi().fadt);
    EXPECT_EQ(b.memory.live_mappings(), 0u);

    // Another absent signature is given up after one pass over the headers.
    b.memory.clear_log();
    EXPECT_EQ(FindAcpiTable(AcpiSignature("SLIC")), 0u);
    // One mapping per header and none of the DSDT: the fallback that follows DSDT fields runs for
    // FACP, not for other signatures.
    for (uint32_t entry : vboard::Board::get().acpi().rsdt_entries) EXPECT_EQ(MapsOf(b, entry), 1u);
    EXPECT_EQ(MapsOf(b, vboard::Board::get().acpi().dsdt), 0u);
}

TEST(FindAcpiTable, AFadtWithoutA32BitDsdtIsNotRecognisedByWhatLiesAtZero) {
    Board &b = WalkingBoard({{"acpi", {{"fadt_signature", "FACX"}, {"hardware_reduced", true}}}});
    // With a DSDT field of 0 and a convincing DSDT at address 0, following the field would produce
    // a match. The lookup has to reject 0 before it maps anything.
    PlantDsdtAtZero(b);
    EXPECT_EQ(FindAcpiTable(kFacp), 0u);
    EXPECT_EQ(MapsOf(b, 0), 0u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(FindAcpiTable, AnUnmappableTableEndsTheWalk) {
    Board &b = WalkingBoard();
    const uint32_t apic = vboard::Board::get().acpi().rsdt_entries.at(1);
    // A failed mapping stops the walk instead of skipping the entry. Tables behind it are lost,
    // while the FADT in front is still found because that walk ends before reaching the APIC.
    b.memory.set_unmappable(apic, 1);
    EXPECT_EQ(FindAcpiTable(AcpiSignature("HPET")), 0u) << "HPET lies behind the unmappable APIC";
    EXPECT_EQ(FindAcpiTable(kFacp), vboard::Board::get().acpi().fadt);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(GetAcpiTable, WalkCopiesAtMostSizeBytes) {
    Board &b = WalkingBoard();
    const uint32_t apic = vboard::Board::get().acpi().rsdt_entries.at(1);
    const uint32_t length = b.memory.read32(apic + 4);
    // The two sizes used below, 40 and 0x200, lie on either side of 0x90, so one copy is cut by
    // the buffer and the other by the table.
    ASSERT_EQ(length, 0x90u);
    std::vector<uint8_t> table(length);
    ASSERT_TRUE(b.memory.read(apic, table.data(), length));

    std::vector<uint8_t> buffer(0x200, 0xCC);
    EXPECT_EQ(GetAcpiTable(kApic, buffer.data(), 40), 1u);
    EXPECT_EQ(std::memcmp(buffer.data(), table.data(), 40), 0);
    EXPECT_EQ(buffer[40], 0xCC) << "nothing past size";

    std::fill(buffer.begin(), buffer.end(), 0xCC);
    EXPECT_EQ(GetAcpiTable(kApic, buffer.data(), 0x200), 1u);
    EXPECT_EQ(std::memcmp(buffer.data(), table.data(), length), 0);
    EXPECT_EQ(buffer[length], 0xCC) << "a shorter table copies its own length";

    EXPECT_EQ(GetAcpiTable(AcpiSignature("SLIC"), buffer.data(), 0x200), 0u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(GetAcpiTable, SystemServiceCopiesOnlyWhatFits) {
    Board &b = Fresh();
    std::vector<uint8_t> buffer(0x200, 0xCC);
    EXPECT_EQ(GetAcpiTable(kApic, buffer.data(), 0x200), 1u);
    EXPECT_EQ(std::memcmp(buffer.data(), "APIC", 4), 0);
    std::fill(buffer.begin(), buffer.end(), 0xCC);
    // The walk would cut the table and return 1 here. The service path returns 0, leaves the
    // buffer alone and does not fall back to walking memory, as the mapping count below shows.
    EXPECT_EQ(GetAcpiTable(kApic, buffer.data(), 0x40), 0u) << "the table is 0x90 bytes";
    EXPECT_EQ(buffer[0], 0xCC);
    ASSERT_EQ(vboard::Board::get().acpi().provider_calls.size(), 2u);
    EXPECT_EQ(vboard::Board::get().acpi().provider_calls[0].provider, 0x41435049u);
    EXPECT_EQ(vboard::Board::get().acpi().provider_calls[0].id, kApic);
    EXPECT_EQ(Maps(b), 0u) << "no physical memory touched";
}

TEST(GetAcpiTable, LooksTheServiceUpOnEveryCall) {
    Board &b = Fresh();
    uint8_t buffer[0x200];
    EXPECT_EQ(GetAcpiTable(kFacp, buffer, sizeof buffer), 1u);
    // Taking the service away between two calls shows that no function pointer is kept: the second
    // call loads the library again, misses the function and walks memory.
    b.firmware_table_api = false;
    EXPECT_EQ(GetAcpiTable(kFacp, buffer, sizeof buffer), 1u);
    EXPECT_EQ(vboard::Board::get().acpi().provider_calls.size(), 1u) << "the second call walked memory";
    EXPECT_GT(MapsOf(b, vboard::Board::get().acpi().fadt), 0u);
    EXPECT_EQ(b.loaded_libraries.size(), 2u);
}

}  // namespace
