// The board's firmware side seen directly: table layout and checksums, the OS table
// service, the PM1 block, and the variable store's persistence.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel32.h"
#include "vandu.h"
#include "firmware_board.h"

using namespace fwtest;
using vboard::acpi_signature;

namespace {

// Adds the bytes modulo 256; a valid ACPI checksum makes the total 0. A range that can't be read
// fails the calling test through the EXPECT_TRUE.
uint8_t Sum(const Board &b, uint32_t at, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    EXPECT_TRUE(b.memory.read(at, bytes.data(), length));
    uint8_t s = 0;
    for (uint8_t v : bytes) s = uint8_t(s + v);
    return s;
}

TEST(BoardAcpi, TablesCarryValidChecksumsAndTheBoardsPorts) {
    Board &b = Fresh(R"({"pm1": {"port": "0x0500"}, "smi_command_port": "0xB0"})");
    const auto &t = vboard::Board::get().acpi();
    // 20 bytes is the part of the RSDP that its first checksum covers, and the RSDT address is its
    // last field, at offset 16.
    EXPECT_EQ(Sum(b, t.rsdp, 20), 0);
    EXPECT_EQ(b.memory.read32(t.rsdp + 16), t.rsdt);
    // The length at offset 4 of each header sets how much is summed. The FACS is left out because
    // its layout has no checksum field.
    for (uint32_t table : {t.rsdt, t.fadt, t.dsdt}) EXPECT_EQ(Sum(b, table, b.memory.read32(table + 4)), 0);
    EXPECT_EQ(b.memory.read32(t.fadt), acpi_signature("FACP"));
    EXPECT_EQ(b.memory.read32(t.fadt + 36), t.facs);
    EXPECT_EQ(b.memory.read32(t.fadt + 40), t.dsdt);
    // Offset 48 of the FADT is the SMI command port and offset 56 the PM1a event block, so both
    // must follow the profile rather than a default.
    EXPECT_EQ(b.memory.read32(t.fadt + 48), 0xB0u);
    EXPECT_EQ(b.memory.read32(t.fadt + 56), 0x0500u);
    EXPECT_EQ(b.memory.read32(t.facs), acpi_signature("FACS"));
}

TEST(BoardAcpi, DsdtNamesEveryPublishedBufferAsADword) {
    Board &b = Fresh();
    ASSERT_TRUE(b.dsdt_names.count("RAMB"));
    EXPECT_EQ(b.dsdt_names["RAMB"], vboard::Board::get().variables().mailbox);
    const auto &t = vboard::Board::get().acpi();
    // Equal sizes are needed because the loop below visits just the names found in the table and
    // would not notice a missing one.
    EXPECT_EQ(t.dsdt_names.size(), b.dsdt_names.size());
    for (const auto &[name, offset] : t.dsdt_names) {
        uint8_t aml[6];
        // The recorded offset points at the value itself. The six bytes in front are the AML name
        // opcode 0x08, four name characters and the double-word prefix 0x0C.
        ASSERT_TRUE(b.memory.read(t.dsdt + offset - 6, aml, 6));
        EXPECT_EQ(aml[0], 0x08);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(aml + 1), 4), name);
        EXPECT_EQ(aml[5], 0x0C);
        EXPECT_EQ(b.memory.read32(t.dsdt + offset), b.dsdt_names[name]);
    }
}

TEST(BoardAcpi, SystemTableServiceHasWindowsSemantics) {
    Fresh();
    void *kernel = LoadLibraryA("kernel32.dll");
    auto get = reinterpret_cast<GetSystemFirmwareTableFn>(GetProcAddress(kernel, "GetSystemFirmwareTable"));
    ASSERT_NE(get, nullptr);
    const uint32_t facp = acpi_signature("FACP");
    EXPECT_EQ(get(0x41435049, facp, nullptr, 0), 276u) << "size query";
    std::vector<uint8_t> buffer(300, 0xCC);
    // With a short buffer the service returns the size it needs, not 0. A caller must compare the
    // result with its buffer size before using the contents.
    EXPECT_EQ(get(0x41435049, facp, buffer.data(), 100), 276u);
    EXPECT_EQ(buffer[0], 0xCC) << "too small: nothing copied";
    EXPECT_EQ(get(0x41435049, facp, buffer.data(), 300), 276u);
    EXPECT_EQ(std::memcmp(buffer.data(), "FACP", 4), 0);
    EXPECT_EQ(buffer[276], 0xCC);
    // The DSDT is not among the RSDT entries, since the FADT points to it, but the service still
    // serves it by signature.
    EXPECT_EQ(get(0x41435049, acpi_signature("DSDT"), nullptr, 0), Board::get().memory.read32(vboard::Board::get().acpi().dsdt + 4));
    EXPECT_EQ(get(0x41435049, acpi_signature("SLIC"), buffer.data(), 300), 0u);
    EXPECT_EQ(get(0x52534D42, facp, buffer.data(), 300), 0u) << "another provider";
}

TEST(BoardAcpi, ProfileSwitchesBreakTheTables) {
    Board &b = Fresh(R"({"acpi": {"rsdp": false, "fadt_signature": "FACX", "tables_before_fadt": 300,
                                  "dsdt_omit": ["RAMB"], "dsdt_length": "0x40000000"}})");
    const auto &t = vboard::Board::get().acpi();
    EXPECT_EQ(t.rsdp, 0u);
    std::vector<uint8_t> bios(0x20000);
    ASSERT_TRUE(b.memory.read(0xE0000, bios.data(), bios.size()));
    EXPECT_EQ(std::search(bios.begin(), bios.end(), "RSD PTR", "RSD PTR" + 7), bios.end());
    EXPECT_EQ(b.memory.read32(t.fadt), acpi_signature("FACX"));
    // 300 tables in front plus the four usual entries make 304, so the RSDT is 1252 bytes long.
    EXPECT_EQ(b.memory.read32(t.rsdt + 4), 36u + 4 * 304);
    // The false length, 1 GiB, is stored in the header as given, which lets a profile present a
    // table that claims far more than it holds.
    EXPECT_EQ(b.memory.read32(t.dsdt + 4), 0x40000000u);
    for (const auto &[name, offset] : t.dsdt_names) EXPECT_NE(name, "RAMB");
}

TEST(BoardPm1, StatusAndEnableShareOneDoubleWord) {
    Board &b = Fresh(R"({"pm1": {"status": "0x0021", "enable": "0x0120"}})");
    // Status is the low word and enable the high word: 0x0120 and 0x0021 read together as
    // 0x01200021. Byte 0x1802 is therefore the low byte of enable.
    EXPECT_EQ(b.ports.read(0x1800, 4), 0x01200021u);
    EXPECT_EQ(b.ports.read(0x1802, 1), 0x20u);
    b.ports.write(0x1800, 0x20, 1);  // write 1 to clear
    EXPECT_EQ(b.ports.read(0x1800, 2), 0x0001u);
    // The enable half takes the written value as it is, unlike the status half: 0x0120 loses its
    // low byte and becomes 0x0100.
    b.ports.write(0x1802, 0x00, 1);
    EXPECT_EQ(b.ports.read(0x1800, 4), 0x01000001u) << "GBL_EN cleared";
    // The board counts the signal even though it breaks the protocol, and records each broken rule
    // separately.
    b.ports.write(0x1830, 0x80, 1);
    EXPECT_EQ(vboard::Board::get().pm1().chipset, 0x80u);
    EXPECT_EQ(vboard::Board::get().global_lock().release_signals, 1u);
    EXPECT_EQ(vboard::Board::get().global_lock().protocol_errors, 2u) << "out of order, and nobody waiting";
}

TEST(BoardVariables, SavedStateSurvivesAResetAndErasingRestoresDefaults) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/vboard-vars-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Board &b = Board::get();
    b.set_state_dir(dir);
    b.reset();
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 2), 1u);
    ASSERT_TRUE(vboard::Board::get().variables().write("Setup", 2, 1, 0));
    vboard::Board::get().variables().set(u"FTMActiveFlag", vboard::parse_guid("{4034591C-48EA-4CDC-864F-E7C100000000}"),
                         {1, 2, 3}, 3);
    // A reset rebuilds the store from the saved state, or from the defaults if nothing was saved.
    // The write above is lost here and has to be repeated before save_state.
    b.reset();
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 2), 1u) << "not saved: defaults again";
    ASSERT_TRUE(vboard::Board::get().variables().write("Setup", 2, 1, 0));
    b.save_state();
    b.reset();
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 2), 0u);
    // Erasing has to remove what was saved too, or the next reset would bring back the stored 0.
    b.nv_erase_all();
    b.reset();
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 2), 1u);
    b.set_state_dir("");
    rmdir(dir);
}

TEST(BoardVariables, StoreImageRoundTrips) {
    Fresh();
    vboard::VariableStore &s = vboard::Board::get().variables();
    // The name has a character outside ASCII, so an image that kept one byte per character in
    // ASCII would not round-trip.
    s.set(u"X\u00e9", vboard::parse_guid("00000001-0002-0003-0405-060708090A0B"), {9, 8, 7}, 6);
    const std::vector<uint8_t> image = s.serialize();
    vboard::VariableStore copy;
    ASSERT_TRUE(copy.deserialize(image));
    EXPECT_EQ(copy.serialize(), image);
    // One missing byte is enough to make the image invalid. It is loaded over a store that already
    // has contents, which shows that a failed load must not leave a partial result.
    std::vector<uint8_t> cut(image.begin(), image.end() - 1);
    EXPECT_FALSE(copy.deserialize(cut));
    EXPECT_EQ(copy.serialize(), image) << "a bad image changes nothing";
}

TEST(BoardVariables, GuidTextRoundTrips) {
    const char *text = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
    const vboard::Guid g = vboard::parse_guid(text);
    // The first three GUID fields are stored low byte first, so 8BE4DF61 becomes 61 DF E4 8B. The
    // last eight bytes keep their text order, which puts AA at index 8.
    EXPECT_EQ(g[0], 0x61);
    EXPECT_EQ(g[3], 0x8B);
    EXPECT_EQ(g[8], 0xAA);
    EXPECT_EQ(vboard::guid_text(g), text);
}

}  // namespace
