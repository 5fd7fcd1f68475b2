// The board's core devices, driven through the platform libraries as a deliverable
// would drive them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel32.h"
#include "vandu.h"
#include "support/fresh_board.h"
#include "vboard/board.h"

using testsupport::Fresh;
using vboard::Board;
using vboard::Json;
using vboard::MapEvent;

namespace {

TEST(BoardMemory, MappingsShareRamAndAreCounted) {
    Board &b = Fresh();
    uintptr_t h1 = 0, h2 = 0;
    auto *p1 = static_cast<uint8_t *>(MapPhysToLin(0x10000, 0x1000, &h1));
    // The second mapping starts 0x800 bytes into the first, so p1[0x800] and p2[0] are the same
    // byte of RAM, although the two handles differ and have to be ended separately.
    auto *p2 = static_cast<uint8_t *>(MapPhysToLin(0x10800, 0x100, &h2));
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_NE(h1, h2);
    p1[0x800] = 0x5A;
    EXPECT_EQ(p2[0], 0x5A);
    EXPECT_EQ(b.memory.live_mappings(), 2u);
    EXPECT_EQ(UnmapPhysicalMemory(h1, p1), 1u);
    EXPECT_EQ(UnmapPhysicalMemory(h1, p1), 0u) << "a handle ends once";
    EXPECT_EQ(UnmapPhysicalMemory(h2, p2), 1u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
    uint8_t byte = 0;
    // Both mappings have ended by now. Reading through the board shows that the byte was stored in
    // RAM itself and not in a copy that went away with the mapping.
    ASSERT_TRUE(b.memory.read(0x10800, &byte, 1));
    EXPECT_EQ(byte, 0x5A);
}

TEST(BoardMemory, UnbackedAndRefusedRangesDoNotMap) {
    // The pair is a start and a size, so the refused range is 0x20000 to 0x20FFF. Mapping its last
    // byte fails below, while 0x21000, the first address after it, maps.
    Board &b = Fresh(Json::parse(R"({"memory": {"unmappable": [["0x20000", "0x1000"]]}})"));
    uintptr_t h = 0xDEAD;
    EXPECT_EQ(MapPhysToLin(0x20FFF, 1, &h), nullptr);
    EXPECT_EQ(h, 0xDEADu) << "a failed mapping leaves the handle alone";
    EXPECT_EQ(MapPhysToLin(0x50000000, 0x1000, &h), nullptr) << "nothing decodes there";
    EXPECT_EQ(MapPhysToLin(0x07FFF000, 0x2000, &h), nullptr) << "runs past the end of RAM";
    EXPECT_NE(MapPhysToLin(0x21000, 0x1000, &h), nullptr);
    // Failed attempts are logged too, in call order: three failures at indexes 0 to 2, then the
    // one success at 3.
    ASSERT_EQ(b.memory.map_log().size(), 4u);
    EXPECT_EQ(b.memory.map_log()[0].kind, MapEvent::MapFailed);
    EXPECT_EQ(b.memory.map_log()[3].kind, MapEvent::Map);
}

TEST(BoardMemory, AllocationsAreContiguousPageAlignedAndReused) {
    Board &b = Fresh();
    uintptr_t h1 = 0, h2 = 0, h3 = 0;
    const uintptr_t a = AllocatePhysMemory(0x20000, &h1);
    // An odd size such as 17 must still get a place of its own beyond the whole first block, which
    // ends at a + 0x20000.
    const uintptr_t c = AllocatePhysMemory(17, &h2);
    ASSERT_NE(a, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(a % 0x1000, 0u);
    EXPECT_GE(c, a + 0x20000) << "blocks do not overlap";
    EXPECT_NE(MapPhysToLin(a, 0x20000, &h3), nullptr) << "a block maps in one piece";
    EXPECT_EQ(b.memory.live_allocations(), 2u);
    // The mapping held by h3 is still live here, and the block can be freed all the same. A second
    // free of the same handle returns 0.
    EXPECT_EQ(FreePhysMemory(h1), 1u);
    EXPECT_EQ(FreePhysMemory(h1), 0u);
    // The second block is still allocated, so getting address a again shows that the gap in front
    // of it is reused, even for a request smaller than the block that was freed.
    EXPECT_EQ(AllocatePhysMemory(0x1000, &h1), a) << "freed space is used again";
    b.memory.fail_allocations(1);
    EXPECT_EQ(AllocatePhysMemory(0x1000, &h1), 0u);
    EXPECT_NE(AllocatePhysMemory(0x1000, &h1), 0u) << "only the next allocation failed";
}

TEST(BoardClock, TickAdvancesPerReadSleepByArgumentAndEventsFire) {
    Board &b = Fresh(Json::parse(R"({"clock": {"start": "0xFFFFFFFE"}})"));
    // A read returns the current count and then advances it, so the first read gives the start
    // value itself. With a step of 1 the third read has passed 0xFFFFFFFF and gives 0.
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFEu);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
    EXPECT_EQ(GetTickCount(), 0u) << "the count wraps like the real one";
    bool fired = false;
    // Asking the clock for now() must not advance it as GetTickCount does. Otherwise the event
    // would already be due after the sleep of 9.
    b.clock.at(b.clock.now() + 10, [&] { fired = true; });
    Sleep(9);
    EXPECT_FALSE(fired);
    Sleep(1);
    EXPECT_TRUE(fired);
    // The sleeps of 9 and 1 add up to 10. The three tick reads moved the clock as well but do not
    // count as sleep.
    EXPECT_EQ(b.clock.slept(), 10u);
}

TEST(BoardPorts, LogKeepsOrderAndUndecodedPortsFloat) {
    Board &b = Fresh();
    uint32_t v = 0;
    // The value is wider than the one-byte access. It is cut to the size, so the log holds 0xCC
    // and not 0x1CC.
    SetPortVal(0x80, 0x1CC, 1);
    GetPortVal(0x1234, &v, 1);
    EXPECT_EQ(v, 0xFFu);
    GetPortVal(0x1234, &v, 4);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    ASSERT_EQ(b.ports.log().size(), 3u);
    // The fields are the write flag, port, size and value. For a read, the logged value is what
    // the caller received.
    EXPECT_EQ(b.ports.log()[0], (vboard::PortAccess{true, 0x80, 1, 0xCC}));
    EXPECT_EQ(b.ports.log()[1], (vboard::PortAccess{false, 0x1234, 1, 0xFF}));
    EXPECT_EQ(GetPortVal(0x80, &v, 3), 0u) << "size 3 is not a port access";
}

TEST(BoardPci, WindowHoldsProfileRegistersAbsentFunctionsReadOnes) {
    Board &b = Fresh(Json::parse(R"({"pci": {"00:00.0": {"0x54": "0x12345678"}}})"));
    uintptr_t h = 0;
    // The pointer steps in 32-bit words, so byte offset 0x54 is index 0x54 / 4. The profile sets
    // that one register, and the others keep their default values.
    auto *cfg = static_cast<volatile uint32_t *>(
        MapPhysToLin(vboard::PciConfig::address(0, 0, 0, 0), 0x1000, &h));
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg[0x54 / 4], 0x12345678u);
    EXPECT_EQ(cfg[0], 0xA7008086u) << "the default profile's ids stay";
    UnmapPhysicalMemory(h, const_cast<uint32_t *>(cfg));
    auto *absent = static_cast<volatile uint32_t *>(
        MapPhysToLin(vboard::PciConfig::address(0, 5, 0, 0), 0x1000, &h));
    ASSERT_NE(absent, nullptr);
    EXPECT_EQ(absent[0], 0xFFFFFFFFu);
    // A store to an absent function lands in the mapping's memory and must not outlast it. The
    // checks that follow read the function once through the board and once through a new mapping.
    absent[0] = 0;
    UnmapPhysicalMemory(h, const_cast<uint32_t *>(absent));
    EXPECT_EQ(b.pci.read32(5, 0, 0), 0xFFFFFFFFu);
    // The next mapping (here of the whole bus, as a scan maps it) reads all ones again.
    auto *bus = static_cast<volatile uint32_t *>(MapPhysToLin(vboard::PciConfig::address(0, 0, 0, 0), 0x100000, &h));
    ASSERT_NE(bus, nullptr);
    // The word index of device 5 is the distance between its address and that of device 0, both
    // divided by 4 because the pointer steps in 32-bit words.
    EXPECT_EQ(bus[vboard::PciConfig::address(0, 5, 0, 0) / 4 - vboard::PciConfig::address(0, 0, 0, 0) / 4], 0xFFFFFFFFu);
    UnmapPhysicalMemory(h, const_cast<uint32_t *>(bus));
    EXPECT_EQ(b.pci.read32(31, 4, 0x20), 0x0000EFA1u);
}

// The window's storage is kept from one life of the board to the next: whatever the
// last life wrote (a function it had, the board's own writes, a mapping left live)
// must read as the new profile has it.
TEST(BoardPci, ANewLifeShowsOnlyItsOwnFunctions) {
    // Each device stands for one kind of leftover: 5 exists in this life's profile, 6 is written
    // by the board, 7 is written through a mapping that stays live, and device 0 has a default
    // register overwritten.
    Board &b = Fresh(Json::parse(R"({"pci": {"00:05.0": {"0x10": "0x12345678"}}})"));
    const uint32_t zeros[4] = {};
    ASSERT_TRUE(b.memory.write(vboard::PciConfig::address(0, 6, 0, 0x40), zeros, sizeof zeros));
    uintptr_t h = 0;
    auto *left = static_cast<volatile uint32_t *>(MapPhysToLin(vboard::PciConfig::address(0, 7, 0, 0), 0x1000, &h));
    ASSERT_NE(left, nullptr);
    left[0x80 / 4] = 0;
    auto *host = static_cast<volatile uint32_t *>(MapPhysToLin(vboard::PciConfig::address(0, 0, 0, 0), 0x1000, &h));
    ASSERT_NE(host, nullptr);
    host[0x54 / 4] = 0x5A5A5A5A;

    Fresh();
    // The page is copied and unmapped before it is compared, so the checks leave no mapping
    // behind. If mapping fails, the empty vector cannot equal a page of 0xFF bytes.
    const auto window_page = [](unsigned dev, unsigned fn) {
        uintptr_t handle = 0;
        auto *p = static_cast<const uint8_t *>(MapPhysToLin(vboard::PciConfig::address(0, dev, fn, 0), 0x1000, &handle));
        std::vector<uint8_t> bytes = p ? std::vector<uint8_t>(p, p + 0x1000) : std::vector<uint8_t>();
        if (p) UnmapPhysicalMemory(handle, const_cast<uint8_t *>(p));
        return bytes;
    };
    for (const unsigned dev : {5u, 6u, 7u})
        EXPECT_EQ(window_page(dev, 0), std::vector<uint8_t>(0x1000, 0xFF)) << "device " << dev;
    const std::vector<uint8_t> host_bridge = window_page(0, 0);
    ASSERT_EQ(host_bridge.size(), 0x1000u);
    uint32_t reg54 = 0;
    std::memcpy(&reg54, host_bridge.data() + 0x54, 4);
    EXPECT_EQ(reg54, 0x00000010u) << "the default profile's value, not the last life's";
    // b is still valid after the second Fresh: the board object stays and only its life is new.
    EXPECT_EQ(b.pci.read32(5, 0, 0x10), 0xFFFFFFFFu);
}

TEST(BoardMsr, UnknownRegistersFaultAndAccessesAreLogged) {
    Board &b = Fresh(Json::parse(R"({"msr": {"0x1A0": "0x0000000100000850"}})"));
    uint32_t v[2] = {7, 7};
    EXPECT_EQ(Vandu_ReadMSR(0x1A0, v), 1u);
    // The buffer takes the low half first: 0x0000000100000850 is read as 0x850 in v[0] and 1 in
    // v[1]. The write below puts its halves together in the same order, 0x11 low and 0x22 high.
    EXPECT_EQ(v[0], 0x850u);
    EXPECT_EQ(v[1], 1u);
    uint32_t w[2] = {0x11, 0x22};
    EXPECT_EQ(Vandu_WriteMSR(0x1A0, w), 1u);
    EXPECT_EQ(b.msrs.value(0x1A0), 0x0000002200000011ull);
    EXPECT_EQ(Vandu_ReadMSR(0x999, v), 0u);
    EXPECT_EQ(v[0], 0x850u) << "a faulting read leaves the buffer alone";
    ASSERT_EQ(b.msrs.log().size(), 3u);
    // The faulting read is the third entry. It is recorded like the two that worked, but with ok
    // false.
    EXPECT_FALSE(b.msrs.log()[2].ok);
}

TEST(BoardSmi, SetPortValRegHandsRegistersToTheHandlerPlainWritesHandZero) {
    Board &b = Fresh();
    std::vector<VanduRegisterBlock> seen;
    // The handler keeps a copy of each block it is given, so the calls can be compared after all
    // the port writes are done.
    b.smi.on(0x21, [&](const VanduRegisterBlock &r) { seen.push_back(r); });
    VanduRegisterBlock regs{};
    regs.word[1] = 0x04001000;
    SetPortValReg(0xB2, 0x21, 1, regs);
    SetPortVal(0xB2, 0x21, 1);
    SetPortValReg(0x80, 0x55, 1, regs);  // not the SMI port: no SMI, registers dropped
    // This plain write comes after a register write to another port. Its block must be zero, which
    // shows that those registers were not held over for the next SMI.
    SetPortVal(0xB2, 0x21, 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].word[1], 0x04001000u);
    EXPECT_EQ(seen[1].word[1], 0u);
    EXPECT_EQ(seen[2].word[1], 0u);
    EXPECT_EQ(b.smi.commands(), (std::vector<uint8_t>{0x21, 0x21, 0x21}));
}

TEST(BoardKernel, FirmwareTableFunctionPresentOrAbsentBySwitch) {
    Fresh();
    void *k = LoadLibraryA("KERNEL32.DLL");
    ASSERT_NE(k, nullptr);
    EXPECT_NE(GetProcAddress(k, "GetSystemFirmwareTable"), nullptr);
    Fresh(Json::parse(R"({"firmware_table_api": false})"));
    // The library handle from the first life still serves after the board starts again. The lookup
    // itself follows the current profile, so the same call now finds nothing.
    EXPECT_EQ(GetProcAddress(k, "GetSystemFirmwareTable"), nullptr);
    EXPECT_EQ(LoadLibraryA("user32.dll"), nullptr);
}

TEST(BoardKernel, DebugStreamKeepsEveryTextInOrder) {
    Board &b = Fresh();
    OutputDebugStringA("one\r\n");
    OutputDebugStringA("two");
    EXPECT_EQ(b.debug.lines(), (std::vector<std::string>{"one\r\n", "two"}));
}

// The stream keeps an earlier life's texts for their buffers: a new life shows its own
// texts only, whether longer or shorter than the ones before.
TEST(BoardKernel, ANewLifeShowsOnlyItsOwnDebugTexts) {
    Board &b = Fresh();
    const std::string long_text(300, 'x');
    OutputDebugStringA("a first text of the first life\r\n");
    OutputDebugStringA(long_text.c_str());
    OutputDebugStringA("third");
    // The new life writes fewer texts than the old one. The first is shorter than its predecessor
    // and the second one character longer, so leftover characters, a cut-off text or the old third
    // entry would all show up in the comparison.
    b.reset();
    OutputDebugStringA("one");
    OutputDebugStringA((long_text + "y").c_str());
    EXPECT_EQ(b.debug.lines(), (std::vector<std::string>{"one", long_text + "y"}));
    // The texts are joined with nothing between them; a line break appears only where a text
    // brings its own.
    EXPECT_EQ(b.debug.text(), "one" + long_text + "y");
    b.reset();
    EXPECT_TRUE(b.debug.lines().empty());
}

// A long-running tool forgets the board's records now and then; a trace it echoes to
// the terminal goes on being echoed.
TEST(BoardKernel, ForgettingTheRecordsKeepsTheDebugEcho) {
    Board &b = Fresh();
    b.debug.set_echo(true);
    testing::internal::CaptureStderr();
    OutputDebugStringA("before\n");
    b.forget_records();
    OutputDebugStringA("after\n");
    const std::string echoed = testing::internal::GetCapturedStderr();
    // The board is shared with later tests, so the echo is switched off before the results are
    // checked.
    b.debug.set_echo(false);
    EXPECT_EQ(echoed, "before\nafter\n");
    // The first text was echoed but is gone from the records, so the list begins again with what
    // came after the call.
    EXPECT_EQ(b.debug.lines(), std::vector<std::string>{"after\n"});
}

TEST(BoardState, BlobsPersistAtomicallyAndEraseAll) {
    Board &b = Fresh();
    // mkdtemp writes the final name into its argument, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/vboard-state-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    b.set_state_dir(tmpl);
    ASSERT_TRUE(b.nv_save("flash", {1, 2, 3}));
    std::vector<uint8_t> back;
    ASSERT_TRUE(b.nv_load("flash", back));
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3}));
    b.nv_erase_all();
    EXPECT_FALSE(b.nv_load("flash", back));
    b.set_state_dir("");
}

TEST(BoardProfile, OverridesMergeOverDefaults) {
    Board &b = Fresh(Json::parse(R"({"clock": {"step": 5}})"));
    // Profile numbers may be JSON numbers or hex strings, so both sides go through to_u64 before
    // they are compared. The start value was not overridden and must still be the default.
    EXPECT_EQ(vboard::to_u64(b.profile()["clock"]["start"]),
              vboard::to_u64(Board::default_profile()["clock"]["start"]));
    const uint32_t t0 = GetTickCount();
    // Unsigned subtraction gives the step of 5 even if the count wraps between the two reads.
    EXPECT_EQ(GetTickCount() - t0, 5u);
}

}  // namespace

#include "vboard/firmware/flash_firmware.h"
#include "vboard/firmware/variable_store.h"

namespace {

// A reset keeps the big storage (RAM, the flash window, the chip) but must leave no
// trace of the last life: whatever was written through a mapping, a board write, the
// chip's erase and program, or a test's own chip contents.
TEST(BoardReset, PutsRamFlashAndWindowBackWhateverTheLastLifeWrote) {
    Board &b = Fresh();
    vboard::FlashFirmware &fw = vboard::Board::get().flash();
    // This copy of the fresh chip is the reference for all three lives. fw refers to the same chip
    // after each reset.
    const std::vector<uint8_t> image = fw.chip.contents();
    const uint64_t window = vboard::FlashFirmware::kWindowBase;
    for (int life = 0; life < 3; ++life) {
        uintptr_t h = 0;
        auto *p = static_cast<uint8_t *>(MapPhysToLin(0x20000, 0x2000, &h));
        ASSERT_NE(p, nullptr);
        // The mapping starts at 0x20000, so this is address 0x21FFF, the last byte of its second
        // page, which is read back after the reset.
        p[0x1FFF] = 0xA5;  // left mapped: the reset ends it
        const uint32_t word = 0x12345678;
        b.memory.write(0x00300004, &word, 4);
        b.memory.write(window + 0x5000, &word, 4);  // a board write into the window
        ASSERT_TRUE(fw.chip.erase(0x690000, 0x1000));
        const uint8_t zero[16] = {};
        ASSERT_TRUE(fw.chip.program(0xCC0010, zero, sizeof zero));
        // Life 1 replaces the whole contents rather than a few sectors, so its reset has to
        // restore everything. Life 2 then makes small changes again, to show that resets still
        // work after that.
        if (life == 1) fw.chip.reset(std::vector<uint8_t>(vboard::SpiFlash::kSize, 0x00));  // a test's own chip
        b.reset();
        EXPECT_EQ(b.memory.read32(0x00300004), 0u) << "life " << life;
        uint8_t byte = 0xFF;
        ASSERT_TRUE(b.memory.read(0x21FFF, &byte, 1));
        EXPECT_EQ(byte, 0u) << "life " << life;
        EXPECT_TRUE(fw.chip.contents() == image) << "life " << life;
        std::vector<uint8_t> seen(vboard::SpiFlash::kSize);
        ASSERT_TRUE(b.memory.read(window, seen.data(), seen.size()));
        EXPECT_TRUE(seen == image) << "the window shows the chip, life " << life;
        // Sectors are counted in units of 0x1000, so the erase at 0x690000 is number 0x690.
        EXPECT_EQ(fw.chip.erases(0x690), 0u) << "counters start again";
    }
}

// The window shows the chip from its first use in a life, whatever changed the chip
// before it (after a life that changed nothing it shows), and a window mapping written
// through and left live at a reset leaves no trace in the next life.
TEST(BoardReset, TheWindowShowsWhatTheChipChangedBeforeItsFirstUse) {
    Board &b = Fresh();
    vboard::FlashFirmware &fw = vboard::Board::get().flash();
    const std::vector<uint8_t> image = fw.chip.contents();
    const uint64_t window = vboard::FlashFirmware::kWindowBase;
    b.memory.read32(window);  // a life that only looks at the window
    for (uint32_t life = 0; life < 2; ++life) {
        b.reset();
        // The sector is 0xCC0000 in life 0 and 0xCC1000 in life 1, so the second life cannot pass
        // on what the first one erased.
        const uint32_t sector = 0xCC0000 + life * 0x1000;  // in "FV_US_MR_ROM"
        const std::vector<uint8_t> erased(0x1000, 0xFF);
        // If the image already held 0xFF throughout this sector, the erase would change nothing
        // and the check below would prove nothing.
        ASSERT_FALSE(std::equal(erased.begin(), erased.end(), image.begin() + sector));
        ASSERT_TRUE(fw.chip.erase(sector, 0x1000));  // before the window's first use
        std::vector<uint8_t> shown(0x1000);
        ASSERT_TRUE(b.memory.read(window + sector, shown.data(), shown.size()));
        EXPECT_TRUE(shown == erased) << "the window shows the erased sector, life " << life;
        uintptr_t h = 0;
        auto *p = static_cast<uint8_t *>(MapPhysToLin(uint32_t(window) + 0x100000, 0x1000, &h));
        ASSERT_NE(p, nullptr);
        // XOR with 0xFF changes the byte whatever it held, so the write is certain to differ from
        // the chip.
        p[0x10] ^= 0xFF;  // through the read-only window, left mapped: the reset ends it
    }
    b.reset();
    std::vector<uint8_t> seen(vboard::SpiFlash::kSize);
    ASSERT_TRUE(b.memory.read(window, seen.data(), seen.size()));
    EXPECT_TRUE(seen == image) << "the window shows the chip";
}

// Each life of the board starts from its profile's variables, whatever the last life
// changed, and a new profile's variables replace the old ones.
TEST(BoardVariables, EachLifeStartsFromItsProfilesVariables) {
    Board &b = Fresh();
    const uint32_t setup = b.variables().read("Setup", 0x02);
    const auto count = b.variables().all().size();
    // The flipped low byte is sure to differ from the stored one, so a change that survived into
    // the next life could not go unnoticed.
    ASSERT_TRUE(b.variables().write("Setup", 0x02, 1, setup ^ 0xFF));
    b.variables().set(u"Added", {}, {1, 2, 3});

    Fresh();
    EXPECT_EQ(b.variables().read("Setup", 0x02), setup) << "the last life's change is gone";
    EXPECT_EQ(b.variables().find("Added"), nullptr);
    // The count also catches leftovers under names the test does not look up.
    EXPECT_EQ(b.variables().all().size(), count);
    // This profile changes one byte of an existing variable and adds a two-byte one. The Fresh
    // after it has to undo both, since they came from a profile and not from a write.
    Fresh(Json::parse(R"({"variables": {"store": {"Setup": {"bytes": {"0x02": 7}}, "Added": {
        "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "size": 2, "bytes": {"0x01": 9}}}}})"));
    EXPECT_EQ(b.variables().read("Setup", 0x02), 7u);
    EXPECT_EQ(b.variables().read("Added", 0x01), 9u);
    Fresh();
    EXPECT_EQ(b.variables().read("Setup", 0x02), setup);
    EXPECT_EQ(b.variables().find("Added"), nullptr);
}

TEST(BoardVariables, UnhandledRequestsLeaveTheRecordAsItWas) {
    Board &b = Fresh(Json::parse(R"({"variables": {"handles_requests": false}})"));
    const uint32_t record = vboard::Board::get().variables().mailbox;
    // The record gets a fill pattern, and the buffer that reads it back starts as zeros. A read
    // that delivered nothing could therefore not pass for an unchanged record.
    std::vector<uint8_t> before(272, 0x3C);
    b.memory.write(record, before.data(), before.size());
    b.smi.raise(vboard::VariableStore::kMailboxSmi);
    std::vector<uint8_t> after(272, 0);
    b.memory.read(record, after.data(), after.size());
    EXPECT_TRUE(after == before);
    EXPECT_TRUE(vboard::Board::get().variables().requests.empty());
    // back() on an empty list is undefined, so the test stops here if no event was recorded.
    ASSERT_FALSE(b.events.empty());
    EXPECT_EQ(b.events.back(), "variable mailbox: request left unhandled");
}

}  // namespace
