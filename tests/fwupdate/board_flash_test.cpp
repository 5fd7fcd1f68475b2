// The board's flash side as a device: NOR semantics, the read-only window, faults,
// the SMI interfaces decoded from memory, CMOS, and state kept between runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vandu.h"
#include "support/fresh_board.h"
#include "vboard/board.h"
#include "vboard/devices/cmos.h"
#include "vboard/firmware/flash_firmware.h"

using vboard::Board;
using vboard::Json;

namespace {

// A fresh board that keeps no state on disk.
Board &fresh_volatile(const Json &overrides = Json::object()) {
    // The directory is cleared before the board is set up again, because a board with a state
    // directory takes its flash and CMOS contents from there.
    Board::get().set_state_dir("");
    return testsupport::Fresh(overrides);
}
vboard::FlashFirmware &firmware() { return vboard::Board::get().flash(); }

TEST(BoardFlash, EraseSetsWholeSectorsAndProgrammingOnlyClearsBits) {
    fresh_volatile();
    vboard::SpiFlash &chip = firmware().chip;
    EXPECT_EQ(chip.contents()[0x123456], 0xFF) << "a blank chip by default";
    const uint8_t f0 = 0xF0, x3c = 0x3C;
    // Programming can turn 1 bits into 0 but not back: 0xFF becomes 0xF0, and 0xF0 & 0x3C leaves
    // 0x30.
    ASSERT_TRUE(chip.program(0x2010, &f0, 1));
    ASSERT_TRUE(chip.program(0x2010, &x3c, 1));
    EXPECT_EQ(chip.contents()[0x2010], 0x30) << "old & new";
    // A one-byte erase clears the whole 4 KiB sector around it, 0x2000 to 0x2FFF; first, middle
    // and last byte are checked.
    ASSERT_TRUE(chip.erase(0x2010, 1));
    for (uint32_t a : {0x2000u, 0x2010u, 0x2FFFu}) EXPECT_EQ(chip.contents()[a], 0xFF) << a;
    // The chip holds 0x1000000 bytes. This erase would end at 0x1001000 and the two-byte program
    // below at 0x1000001, so both are refused.
    EXPECT_FALSE(chip.erase(0xFFF000, 0x2000)) << "past the end of the chip";
    EXPECT_FALSE(chip.program(0xFFFFFF, &f0, 2));
}

TEST(BoardFlash, SectorFaultsFailTheFirstAttemptsOrAll) {
    // The fault keys are sector numbers, so 0x10 means the sector at 0x10000. A count of 2 fails
    // the first two attempts, and -1 fails every one.
    fresh_volatile(Json::parse(R"({"flash": {"faults": {"erase": {"0x10": 2}, "program": {"0x11": -1}}}})"));
    vboard::SpiFlash &chip = firmware().chip;
    const uint8_t zero = 0;
    // A programmed 0 makes the erase visible: the byte stays 0 while erases fail and turns to 0xFF
    // when one succeeds.
    ASSERT_TRUE(chip.program(0x10000, &zero, 1));
    EXPECT_FALSE(chip.erase(0x10000, 0x1000));
    EXPECT_FALSE(chip.erase(0x10000, 0x1000));
    EXPECT_EQ(chip.contents()[0x10000], 0) << "a failed erase leaves the sector";
    EXPECT_TRUE(chip.erase(0x10000, 0x1000));
    // Failed attempts count as well: two failures and the success make three.
    EXPECT_EQ(chip.erases(0x10), 3u);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(chip.program(0x11000, &zero, 1));
    EXPECT_EQ(chip.contents()[0x11000], 0xFF);
    // The two bytes lie in sectors 0x10 and 0x11. Only 0x11 has a program fault, yet the byte in
    // 0x10 must stay unwritten too.
    EXPECT_FALSE(chip.program(0x10FFF, std::vector<uint8_t>(2, 0).data(), 2))
        << "a range touching a failing sector fails whole";
    EXPECT_EQ(chip.contents()[0x10FFF], 0xFF);
}

// A mark tells whether any byte differs from what the chip held then: a sector erased
// and programmed back to its old bytes is unchanged, a failed erase changes nothing,
// and each mark answers for itself.
TEST(BoardFlash, AMarkTellsWhetherTheContentsDifferSinceIt) {
    fresh_volatile();
    vboard::SpiFlash &chip = firmware().chip;
    const uint8_t zero = 0;
    ASSERT_TRUE(chip.program(0x30000, &zero, 1));
    const unsigned first = chip.mark();
    EXPECT_FALSE(chip.changed_since(first));
    ASSERT_TRUE(chip.erase(0x30000, 0x1000));
    EXPECT_TRUE(chip.changed_since(first));
    ASSERT_TRUE(chip.program(0x30000, &zero, 1));
    EXPECT_FALSE(chip.changed_since(first)) << "the same bytes again";
    const unsigned second = chip.mark();
    // Both marks were taken with this byte at 0xFF, so one write makes the chip differ from each
    // of them.
    ASSERT_TRUE(chip.program(0x7FFFFF, &zero, 1));
    EXPECT_TRUE(chip.changed_since(first));
    EXPECT_TRUE(chip.changed_since(second));
    chip.fail_erase(0x7FF);
    EXPECT_FALSE(chip.erase(0x7FF000, 0x1000));
    // The erase fault was set without a count, so it is cleared here to let the last erase of this
    // test go through.
    chip.clear_faults();
    chip.drop_mark(first);
    EXPECT_TRUE(chip.changed_since(first)) << "a dropped mark is not known: changed";
    // This erase brings 0x7FFFFF back to 0xFF, and 0x30000 is still 0 as it was at the second
    // mark, so nothing differs from that mark any more.
    ASSERT_TRUE(chip.erase(0x7FF000, 0x1000));
    EXPECT_FALSE(chip.changed_since(second));
}

TEST(BoardFlash, TheWindowShowsTheChipAndDropsWritesMadeThroughIt) {
    Board &b = fresh_volatile();
    uintptr_t h = 0;
    // The window is the top 16 MiB below 4 GiB, and a chip offset is the physical address minus
    // 0xFF000000. Index 0x400000 here is thus the same byte as index 0 of a mapping at 0xFF400000.
    auto *window = static_cast<uint8_t *>(MapPhysToLin(0xFF000000, 0x01000000, &h));
    ASSERT_NE(window, nullptr);
    const uint8_t value = 0x42;
    ASSERT_TRUE(firmware().chip.program(0x400000, &value, 1));
    EXPECT_EQ(window[0x400000], 0x42) << "the chip's changes show in a live mapping";
    // This changes the mapped copy alone. The difference is found, dropped and counted when the
    // mapping is released, which is why the counter is read after the unmap.
    window[0x400001] = 0x00;
    ASSERT_EQ(UnmapPhysicalMemory(h, window), 1u);
    EXPECT_EQ(firmware().chip.contents()[0x400001], 0xFF);
    EXPECT_EQ(firmware().discarded_window_writes, 1u);
    auto *again = static_cast<uint8_t *>(MapPhysToLin(0xFF400000, 0x1000, &h));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[1], 0xFF);
    EXPECT_EQ(again[0], 0x42);
    UnmapPhysicalMemory(h, again);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

// Writes through overlapping mappings: each unmap drops the writes in its own range
// (counted once per mapping that wrote a differing byte) and leaves the other live
// mapping's writes outside it; a page put back while a mapping stays live is watched
// again, and a byte written with the chip's own value is no discarded write.
TEST(BoardFlash, EachUnmapDropsTheWritesInItsOwnRange) {
    Board &b = fresh_volatile();
    uintptr_t whole = 0, part = 0, page = 0;
    auto *all = static_cast<uint8_t *>(MapPhysToLin(0xFF000000, 0x01000000, &whole));
    // Covers chip offsets 0x400800 to 0x4017FF, so cross[0x7FF] is the last byte of one page and
    // cross[0x800] the first byte of the next, 0x401000.
    auto *cross = static_cast<uint8_t *>(MapPhysToLin(0xFF400800, 0x1000, &part));  // over a page boundary
    ASSERT_NE(all, nullptr);
    ASSERT_NE(cross, nullptr);
    const uint8_t old = all[0x401900];
    cross[0x7FF] = 0x11;                       // 0x400FFF
    // 0x401900 lies past the end of `cross` but in page 0x401000, which both mappings share.
    // Putting back the whole page when `cross` goes would lose this write.
    all[0x401900] = uint8_t(old ^ 0x5A);       // outside it, in a page it shares
    cross[0x800] = all[0x401000];              // the chip's own value
    ASSERT_EQ(UnmapPhysicalMemory(part, cross), 1u);
    EXPECT_EQ(firmware().discarded_window_writes, 1u);
    EXPECT_EQ(all[0x400FFF], firmware().chip.contents()[0x400FFF]) << "dropped at its unmap";
    EXPECT_EQ(all[0x401900], uint8_t(old ^ 0x5A)) << "the other mapping's write stays while it is live";

    auto *aligned = static_cast<uint8_t *>(MapPhysToLin(0xFF402000, 0x1000, &page));
    ASSERT_NE(aligned, nullptr);
    aligned[0x10] = uint8_t(~aligned[0x10]);
    ASSERT_EQ(UnmapPhysicalMemory(page, aligned), 1u);
    EXPECT_EQ(firmware().discarded_window_writes, 2u);
    all[0x402010] = uint8_t(~all[0x402010]);  // the page put back, written again
    // Two writes are still pending through `all`, at 0x401900 and 0x402010. They belong to one
    // mapping, so the count rises by one, from 2 to 3.
    ASSERT_EQ(UnmapPhysicalMemory(whole, all), 1u);
    EXPECT_EQ(firmware().discarded_window_writes, 3u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);

    auto *again = static_cast<uint8_t *>(MapPhysToLin(0xFF400000, 0x3000, &page));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(again, firmware().chip.contents().data() + 0x400000, 0x3000), 0) << "the window is the chip";
    // Stores the value already there: the page is touched, but no byte differs from the chip, so
    // the counter stays at 3.
    again[0x20] = again[0x20];
    ASSERT_EQ(UnmapPhysicalMemory(page, again), 1u);
    EXPECT_EQ(firmware().discarded_window_writes, 3u) << "nothing differed";
}

// A mapping made beside a live one shows the chip: the other mapping's writes in its
// range are dropped then (and counted), those outside it stay until their own unmap.
TEST(BoardFlash, AMappingBesideALiveOneShowsTheChip) {
    Board &b = fresh_volatile();
    uintptr_t whole = 0, part = 0;
    auto *all = static_cast<uint8_t *>(MapPhysToLin(0xFF000000, 0x01000000, &whole));
    ASSERT_NE(all, nullptr);
    const std::vector<uint8_t> &chip = firmware().chip.contents();
    // Three writes, in the pages 0x500000, 0x501000 and 0x503000. The mapping made below covers
    // 0x500000 to 0x501FFF, so the first two are dropped and count as one, while the third stays
    // until `all` is released.
    all[0x500010] = uint8_t(~chip[0x500010]);
    all[0x501010] = uint8_t(~chip[0x501010]);
    all[0x503010] = uint8_t(~chip[0x503010]);
    auto *page = static_cast<uint8_t *>(MapPhysToLin(0xFF500000, 0x2000, &part));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page[0x10], chip[0x500010]);
    EXPECT_EQ(page[0x1010], chip[0x501010]);
    EXPECT_EQ(firmware().discarded_window_writes, 1u);
    EXPECT_EQ(all[0x503010], uint8_t(~chip[0x503010])) << "outside the new mapping";
    page[0x10] = uint8_t(~chip[0x500010]);  // watched again: seen at the unmap
    ASSERT_EQ(UnmapPhysicalMemory(part, page), 1u);
    EXPECT_EQ(firmware().discarded_window_writes, 2u);
    // Counts the write at 0x503010, which has been pending since before `page` was mapped.
    ASSERT_EQ(UnmapPhysicalMemory(whole, all), 1u);
    EXPECT_EQ(firmware().discarded_window_writes, 3u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

// A function block in RAM, as the module would lay it out, and an SMI on it.
void flash_smi(Board &b, uint8_t command, uint32_t buffer, uint32_t offset, uint32_t length,
               uint32_t high = 0) {
    // The 17-byte block is packed: data buffer address low at 0 and high at 4, flash offset at 8,
    // length at 12 and the status byte at 16.
    constexpr uint32_t block = 0x00200000;
    uint8_t bytes[17] = {};
    std::memcpy(bytes + 0, &buffer, 4);
    std::memcpy(bytes + 4, &high, 4);
    std::memcpy(bytes + 8, &offset, 4);
    std::memcpy(bytes + 12, &length, 4);
    // A non-zero status beforehand, so that a status of 0 can come only from the firmware.
    bytes[16] = 0xEE;
    b.memory.write(block, bytes, sizeof bytes);
    VanduRegisterBlock regs = {};
    // Register word 1 carries the physical address of the block; the firmware finds the other
    // arguments through it.
    regs.word[1] = block;
    SetPortValReg(0xB2, command, 1, regs);
}
uint8_t flash_status(Board &b) {
    uint8_t s = 0;
    b.memory.read(0x00200000 + 16, &s, 1);
    return s;
}

TEST(BoardFlash, TheFlashFunctionInterfaceRequiresEnableForEraseAndWrite) {
    Board &b = fresh_volatile();
    constexpr uint32_t data = 0x00300000;
    std::vector<uint8_t> pattern(0x1000, 0x5A);
    b.memory.write(data, pattern.data(), pattern.size());
    // The commands are 0x20 enable, 0x21 read, 0x22 erase, 0x23 write and 0x24 disable.
    flash_smi(b, 0x23, data, 0x600000, 0x1000);
    EXPECT_NE(flash_status(b), 0) << "writes are refused while disabled";
    EXPECT_EQ(firmware().chip.contents()[0x600000], 0xFF);
    flash_smi(b, 0x20, 0, 0, 0);
    EXPECT_EQ(flash_status(b), 0);
    // The high word is recorded with the request but does not move the data buffer: the pattern is
    // still taken from 0x00300000.
    flash_smi(b, 0x23, data, 0x600000, 0x1000, 0x80000000);
    EXPECT_EQ(flash_status(b), 0);
    EXPECT_EQ(firmware().chip.contents()[0x600FFF], 0x5A);
    EXPECT_EQ(firmware().requests.back().buffer_high, 0x80000000u);
    // The buffer still holds the pattern that was written, so it is zeroed to prove that the next
    // 0x5A bytes come from the chip.
    std::vector<uint8_t> cleared(0x1000, 0);
    b.memory.write(data, cleared.data(), cleared.size());
    flash_smi(b, 0x21, data, 0x600800, 0x10);
    EXPECT_EQ(flash_status(b), 0);
    EXPECT_EQ(b.memory.read32(data), 0x5A5A5A5Au) << "the read lands in the data buffer";
    flash_smi(b, 0x22, data, 0x600000, 0x1000);
    EXPECT_EQ(firmware().chip.contents()[0x600000], 0xFF);
    // 0xFFFFF0 + 0x20 is 0x1000010, 16 bytes past the end of the chip.
    flash_smi(b, 0x21, data, 0xFFFFF0, 0x20);
    EXPECT_NE(flash_status(b), 0) << "a read past the chip fails";
    flash_smi(b, 0x24, 0, 0, 0);
    EXPECT_FALSE(firmware().enabled);
    // The request to clear NVRAM also comes by command 0x21, so the plain reads above must not
    // have been taken for one.
    EXPECT_EQ(firmware().clear_nvram_requests, 0u);
}

TEST(BoardFlash, WxtbIsPublishedForTheDsdtUnlessSwitchedOff) {
    Board &b = fresh_volatile();
    const auto &w = firmware().wxtb;
    ASSERT_EQ(b.dsdt_names.count("WXTB"), 1u);
    EXPECT_EQ(b.dsdt_names.at("WXTB"), w.descriptor);
    // Six 32-bit addresses follow the first 8 bytes of the descriptor, from the data buffer at 8
    // to the verify request at 28, in this order; the descriptor is 32 bytes long.
    const uint32_t expected[] = {w.data, w.function, w.information, w.load_request, w.load_data,
                                 w.verify_request};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.memory.read32(w.descriptor + 8 + 4 * i), expected[i]);
    fresh_volatile(Json::parse(R"({"flash": {"wxtb": false}})"));
    EXPECT_EQ(Board::get().dsdt_names.count("WXTB"), 0u);
    EXPECT_EQ(firmware().wxtb.descriptor, 0u);
}

TEST(BoardCmos, IndexAndDataPortsWithTheNmiBit) {
    Board &b = fresh_volatile(Json::parse(R"({"cmos": {"bytes": {"0x6E": "0x11"}}})"));
    uint32_t v = 0;
    // Bit 7 of the index port masks the NMI and the low seven bits choose the byte: 0x80 | 0x6E is
    // sent as 0xEE and selects 0x6E. The port log keeps the raw 0xEE.
    SetPortVal(0x70, 0x80 | 0x6E, 1);
    GetPortVal(0x71, &v, 1);
    EXPECT_EQ(v, 0x11u);
    EXPECT_TRUE(vboard::Board::get().cmos().nmi_masked);
    // An index without bit 7. The data port then acts on the index written last, so the index
    // write has to come first.
    SetPortVal(0x70, 0x78, 1);
    SetPortVal(0x71, 0x5A, 1);
    EXPECT_EQ(vboard::Board::get().cmos().bytes[0x78], 0x5A);
    ASSERT_EQ(vboard::Board::get().cmos().writes.size(), 1u);
    EXPECT_EQ(vboard::Board::get().cmos().writes[0], (std::pair<uint8_t, uint8_t>(0x78, 0x5A)));
    EXPECT_EQ(b.ports.writes_to(0x70), (std::vector<uint32_t>{0xEE, 0x78}));
}

TEST(BoardFlash, FlashAndCmosPersistInTheStateDirectory) {
    // mkdtemp writes the final name over the X characters, so this must be a modifiable array.
    char dir[] = "/tmp/board-flash-state-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    Board &b = Board::get();
    b.set_state_dir(dir);
    // Erases what the directory may hold before the reset, so that the board starts blank and the
    // values checked below are those written here.
    b.nv_erase_all();
    b.reset();
    const uint8_t value = 0x12;
    ASSERT_TRUE(firmware().chip.program(0xABCDE, &value, 1));
    SetPortVal(0x70, 0x40, 1);
    SetPortVal(0x71, 0x99, 1);
    // The state has to be saved before the reset, which then brings chip and CMOS back from the
    // directory.
    b.save_state();
    b.reset();
    EXPECT_EQ(firmware().chip.contents()[0xABCDE], 0x12);
    EXPECT_EQ(vboard::Board::get().cmos().bytes[0x40], 0x99);
    uintptr_t h = 0;
    // Chip offset 0xABCDE is seen at 0xFF0ABCDE, index 0xCDE of this page: the window shows the
    // restored contents as well.
    auto *window = static_cast<uint8_t *>(MapPhysToLin(0xFF0AB000, 0x1000, &h));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window[0xCDE], 0x12);
    UnmapPhysicalMemory(h, window);
    // The stored state goes first, because rmdir removes only an empty directory. Clearing the
    // state directory then keeps the board from using the removed path in later tests.
    b.nv_erase_all();
    b.set_state_dir("");
    ::rmdir(dir);
}

}  // namespace
