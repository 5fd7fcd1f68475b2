// The update module's firmware service calls, linked directly and run on the board:
// what the firmware, the ports and the host callback see.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fwupdate/dsdt_object.h"
#include "fwupdate/flash_access.h"
#include "fwupdate/flash_commands.h"
#include "fwupdate/messages.h"
#include "fwupdate/secure_flash.h"
#include "fwupdate/tansy.h"
#include "fwupdate/update_state.h"
#include "support/fresh_board.h"
#include "vboard/board.h"
#include "vboard/devices/cmos.h"
#include "vboard/firmware/flash_firmware.h"

using testsupport::Fresh;
using vboard::AllocEvent;
using vboard::Board;
using vboard::Json;
using vboard::MapEvent;
using vboard::PortAccess;

namespace {

// The window ends at 4 GiB: 0xFF000000 + 0x01000000 is 2 to the power of 32. Chip offset 0 is its
// first byte.
constexpr uint32_t kWindow = 0xFF000000;
constexpr uint32_t kWindowSize = 0x01000000;

Board &fresh_without_wxtb() { return Fresh(Json::parse(R"({"flash": {"wxtb": false}})")); }
vboard::FlashFirmware &firmware() { return vboard::Board::get().flash(); }

// Live mappings and allocations as (physical, length), rebuilt from the board's logs.
std::multiset<std::pair<uint64_t, uint32_t>> live_mappings(const Board &b) {
    // Replays the log keyed by handle, since one range can be mapped more than once at a time. The
    // multiset then keeps such duplicates and makes the order of mapping irrelevant when two
    // states are compared.
    std::map<uintptr_t, std::pair<uint64_t, uint32_t>> live;
    for (const MapEvent &e : b.memory.map_log()) {
        if (e.kind == MapEvent::Map) live[e.handle] = {e.physical, e.length};
        if (e.kind == MapEvent::Unmap) live.erase(e.handle);
    }
    std::multiset<std::pair<uint64_t, uint32_t>> out;
    for (const auto &l : live) out.insert(l.second);
    return out;
}
std::multiset<std::pair<uint64_t, uint32_t>> live_allocations(const Board &b) {
    std::map<uintptr_t, std::pair<uint64_t, uint32_t>> live;
    for (const AllocEvent &e : b.memory.alloc_log()) {
        if (e.kind == AllocEvent::Allocate) live[e.handle] = {e.physical, e.length};
        if (e.kind == AllocEvent::Free) live.erase(e.handle);
    }
    std::multiset<std::pair<uint64_t, uint32_t>> out;
    for (const auto &l : live) out.insert(l.second);
    return out;
}
std::vector<uint32_t> allocation_lengths(const Board &b, AllocEvent::Kind kind) {
    std::vector<uint32_t> out;
    for (const AllocEvent &e : b.memory.alloc_log())
        if (e.kind == kind) out.push_back(e.length);
    return out;
}
// Keeps the order in which the allocations were made, which a test needs to take the first few as
// the set-up buffers.
std::vector<std::pair<uint64_t, uint32_t>> allocations_made(const Board &b) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (const AllocEvent &e : b.memory.alloc_log())
        if (e.kind == AllocEvent::Allocate) out.emplace_back(e.physical, e.length);
    return out;
}
// Returns the first allocation of this length, or 0 if there is none. It is meaningful only for a
// length used once in a set-up, such as 17, 0x1000 or 0x20000; 256 is used twice.
uint64_t allocation_address(const Board &b, uint32_t length) {
    for (const AllocEvent &e : b.memory.alloc_log())
        if (e.kind == AllocEvent::Allocate && e.length == length) return e.physical;
    return 0;
}
// The DSDT the firmware's tables point to (from the FADT the board serves).
uint32_t board_dsdt_address(Board &b) {
    // Asks the board's provider for the FADT and takes the 32-bit DSDT address at offset 40 of it.
    // Without a provider the expectation fails and the result is 0, so the empty function is not
    // called.
    std::vector<uint8_t> fadt(4096);
    EXPECT_TRUE(b.firmware_table_provider);
    if (!b.firmware_table_provider) return 0;
    b.firmware_table_provider(0x41435049, 0x50434146, fadt.data(), 4096);
    uint32_t dsdt = 0;
    std::memcpy(&dsdt, fadt.data() + 40, 4);
    return dsdt;
}
// The length field at offset 4 of an ACPI table counts the 36-byte header as well, so this is the
// size of the whole table.
uint32_t dsdt_length(Board &b, uint32_t dsdt) { return b.memory.read32(dsdt + 4); }

// Host callback: every record, with the length of the port log and the block count
// when it came.
struct Notification {
    FlashCommandRecord record;
    // The number of port accesses logged before the callback ran, and so the index of the next
    // one. An access whose index is not below this value came after the notification.
    size_t port_log_at;
    size_t smi_log_at;
    // Copied at the moment of the call, because the counter goes on changing while later commands
    // run.
    uint32_t block_count;
};
// The host callback is a plain function without a context argument, so the records go to this
// file-wide vector. The fixture empties it before each test.
std::vector<Notification> notifications;
void CDECLCALL host_callback(FlashCommandRecord record) {
    notifications.push_back({record, Board::get().ports.log().size(),
                             Board::get().smi.log().size(), ZEPH_block_count});
}

class FlashCalls : public ::testing::Test {
protected:
    void SetUp() override { notifications.clear(); }
};

// --- Buffers and their lifetimes -----------------------------------------------------

TEST_F(FlashCalls, WithoutWxtbEveryBufferIsAllocatedAndTheFlashBuffersAreFreedOnClose) {
    // With WXTB switched off the module finds no firmware buffers, so it has to allocate them
    // itself.
    Board &b = fresh_without_wxtb();
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    // In order: the FADT copy, the secure-flash information, load request, load data and verify
    // request buffers, and last the flash data buffer and the 17-byte function block.
    EXPECT_EQ(allocation_lengths(b, AllocEvent::Allocate),
              (std::vector<uint32_t>{0x1000, 512, 256, 0x10000, 256, 0x20000, 17}));
    const uint64_t data = allocation_address(b, 0x20000);
    EXPECT_EQ(FlashDataBufferAddress(), data);
    CloseFlashAccess();
    EXPECT_EQ(allocation_lengths(b, AllocEvent::Free), (std::vector<uint32_t>{0x20000, 17}));

    // Kept for the module's life: the FADT copy and the four secure-flash buffers, with
    // the DSDT mappings of the discovery.
    const uint32_t dsdt = board_dsdt_address(b);
    const auto made = allocations_made(b);
    // The first five allocations are the ones kept for good; the last two belong to a single open.
    // This slice depends on the set-up order checked above.
    const std::multiset<std::pair<uint64_t, uint32_t>> kept_allocations(made.begin(),
                                                                         made.begin() + 5);
    EXPECT_EQ(live_allocations(b), kept_allocations);
    // Every allocated buffer is mapped too, so the kept mappings start from the kept allocations.
    // The DSDT adds two: its 36-byte header, and the table at the full length.
    auto kept_mappings = kept_allocations;
    kept_mappings.insert({dsdt, 36});
    kept_mappings.insert({dsdt, dsdt_length(b, dsdt)});
    EXPECT_EQ(live_mappings(b), kept_mappings);

    // A second open takes only the per-call buffers again.
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    CloseFlashAccess();
    // Seven allocations of the first open plus the data buffer and function block of the second
    // make nine; the five kept buffers are not taken again.
    EXPECT_EQ(allocation_lengths(b, AllocEvent::Allocate).size(), 9u);
    EXPECT_EQ(live_allocations(b), kept_allocations);
    EXPECT_EQ(live_mappings(b), kept_mappings);
}

TEST_F(FlashCalls, WithWxtbTheFirmwareBuffersAreUsedAndNothingIsFreed) {
    Board &b = Fresh();
    const auto &w = firmware().wxtb;
    ASSERT_NE(w.descriptor, 0u);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    EXPECT_EQ(allocation_lengths(b, AllocEvent::Allocate), (std::vector<uint32_t>{0x1000}))
        << "only the FADT copy is allocated";
    EXPECT_EQ(FlashDataBufferAddress(), w.data);
    EXPECT_EQ(FlashFunctionAddress(), w.function);
    const uint32_t dsdt = board_dsdt_address(b);
    // What stays after a close: the FADT copy, both DSDT mappings, the 32-byte WXTB descriptor and
    // the four secure-flash buffers. They are mapped at the addresses the descriptor gives, with
    // the lengths the module would otherwise allocate.
    const auto kept = std::multiset<std::pair<uint64_t, uint32_t>>{
        {allocation_address(b, 0x1000), 0x1000}, {dsdt, 36}, {dsdt, dsdt_length(b, dsdt)},
        {w.descriptor, 32}, {w.information, 512}, {w.load_request, 256},
        {w.load_data, 0x10000}, {w.verify_request, 256}};
    // An open adds exactly three mappings: the flash window, the data buffer and the function
    // block. The close has to take these three away and leave the others.
    auto open = kept;
    open.insert({kWindow, kWindowSize});
    open.insert({w.data, 0x20000});
    open.insert({w.function, 17});
    EXPECT_EQ(live_mappings(b), open);
    CloseFlashAccess();
    EXPECT_TRUE(allocation_lengths(b, AllocEvent::Free).empty());
    EXPECT_EQ(b.memory.alloc_log().size(), 1u) << "no free of any kind, not even of a null handle";
    EXPECT_EQ(live_mappings(b), kept);
    EXPECT_EQ(live_allocations(b).size(), 1u);
}

TEST_F(FlashCalls, AFailedOpenGivesBackWhatItTookAndSetUpIsTriedAgain) {
    Board &b = fresh_without_wxtb();
    // -1 makes every allocation fail until the setting is put back to 0 below.
    b.memory.fail_allocations(-1);
    // An earlier text in the buffer shows that the open itself wrote the message.
    std::strcpy(ZEPH_message, "earlier");
    EXPECT_EQ(OpenFlashAccess(), ZEPH_ERR_DRIVER);
    EXPECT_STREQ(ZEPH_message, "Driver shell error.");
    EXPECT_TRUE(live_mappings(b).empty());
    EXPECT_TRUE(live_allocations(b).empty());

    b.memory.fail_allocations(0);
    // The failure must not be remembered: this open runs the set-up from the start. It also leaves
    // the error text in ZEPH_message although it succeeds, so the return value, and not the
    // message, tells the outcome.
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    EXPECT_STREQ(ZEPH_message, "Driver shell error.") << "written on every open";
    CloseFlashAccess();
    EXPECT_EQ(live_allocations(b).size(), 5u);
}

TEST_F(FlashCalls, AFunctionBlockThatCannotBeMappedReleasesTheDataBufferToo) {
    Board &b = fresh_without_wxtb();
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    // The first open is made to learn where the function block is placed, since that address can
    // be blocked only once it is known.
    const uint64_t block = allocation_address(b, 17);
    CloseFlashAccess();
    // Taken after the close, so these hold the set-up buffers alone. The failing open takes the
    // 0x20000-byte data buffer before the block, and must have given it back for the lists to
    // match.
    const auto kept_mappings = live_mappings(b);
    const auto kept_allocations = live_allocations(b);
    b.memory.set_unmappable(block, 0x1000);  // the next function block lands there again
    EXPECT_EQ(OpenFlashAccess(), ZEPH_ERR_DRIVER);
    EXPECT_EQ(live_mappings(b), kept_mappings);
    EXPECT_EQ(live_allocations(b), kept_allocations);
}

TEST_F(FlashCalls, AnUnmappableFlashWindowFailsTheOpen) {
    // One page that cannot be mapped, at chip offset 0x800000, is enough: the 16 MiB window is
    // mapped as a whole or not at all. Afterwards not even the buffers of the set-up may be held.
    Board &b = Fresh(Json::parse(R"({"memory": {"unmappable": [["0xFF800000", "0x1000"]]}})"));
    EXPECT_EQ(OpenFlashAccess(), ZEPH_ERR_DRIVER);
    EXPECT_TRUE(live_mappings(b).empty());
    EXPECT_TRUE(live_allocations(b).empty());
}

TEST_F(FlashCalls, WxtbBuffersMissingFromTheDescriptorFailTheSetUp) {
    Board &b = Fresh();
    const uint32_t descriptor = firmware().wxtb.descriptor;
    // Offset 20 is the fourth address of the descriptor, 8 + 3 * 4. The descriptor is still found,
    // so the set-up fails instead of falling back to buffers of its own.
    b.memory.write32(descriptor + 20, 0);  // no secure-load request buffer
    EXPECT_EQ(OpenFlashAccess(), ZEPH_ERR_DRIVER);
    EXPECT_EQ(live_allocations(b).size(), 1u) << "the FADT copy of the discovery";
    // What the discovery mapped may stay for the next attempt; the window and the secure-flash
    // information buffer may not.
    for (const auto &m : live_mappings(b)) {
        EXPECT_NE(m.first, kWindow);
        EXPECT_NE(m.first, firmware().wxtb.information) << "secure buffers are given back";
    }
}

// --- Finding a DSDT object ------------------------------------------------------------

// Serves a FADT whose DSDT is `dsdt` (written into RAM at 0x00300000).
void serve_dsdt(Board &b, const std::vector<uint8_t> &body) {
    constexpr uint32_t at = 0x00300000;
    // A 36-byte header with only the signature and length filled in, followed by the body under
    // test.
    std::vector<uint8_t> table(36, 0);
    std::memcpy(table.data(), "DSDT", 4);
    table.insert(table.end(), body.begin(), body.end());
    // Taken after the body is added, so it covers header and body. The search has to stop at this
    // length, which the cases with an object at the very end or cut short depend on.
    const uint32_t length = static_cast<uint32_t>(table.size());
    std::memcpy(table.data() + 4, &length, 4);
    b.memory.write(at, table.data(), table.size());
    b.firmware_table_provider = [](uint32_t, uint32_t id, void *buffer, uint32_t size) -> uint32_t {
        // Answers for the FADT only, whose signature "FACP" reads as 0x50434146 in little-endian
        // order. Any other table, or a buffer under 116 bytes, gets 0, meaning no table.
        if (id != 0x50434146 || size < 116) return 0;
        // The fifth byte is the low byte of the table length, 116; the remaining bytes are zero
        // until the DSDT address is put at offset 40.
        uint8_t fadt[116] = {'F', 'A', 'C', 'P', 116};
        const uint32_t dsdt = at;
        std::memcpy(fadt + 40, &dsdt, 4);
        std::memcpy(buffer, fadt, sizeof fadt);
        return sizeof fadt;
    };
}
// Encodes an AML Name object in ten bytes: the operator 0x08, four name characters, the prefix
// 0x0C for a 32-bit integer and the value in little-endian order. For 0x210000 the value bytes are
// 00 00 21 00.
std::vector<uint8_t> name_object(const char *name, uint32_t value) {
    return {0x08,          uint8_t(name[0]),      uint8_t(name[1]),       uint8_t(name[2]),
            uint8_t(name[3]), 0x0C,                uint8_t(value),         uint8_t(value >> 8),
            uint8_t(value >> 16), uint8_t(value >> 24)};
}

TEST_F(FlashCalls, DsdtObjectSearchTakesTheFirstWholeNameObject) {
    // A match needs the operator, the name, the integer prefix and all four value bytes inside the
    // table. Of two matching objects the first is taken, and an address of 0 counts as not found.
    const struct {
        const char *why;
        std::vector<uint8_t> body;
        uint32_t found;
    } cases[] = {
        {"absent", name_object("WXTA", 0x200000), 0},
        {"first of two", [] {
             auto v = name_object("ANVM", 0x210000);
             auto w = name_object("ANVM", 0x220000);
             v.insert(v.end(), w.begin(), w.end());
             return v;
         }(), 0x210000},
        {"name without the operator", {'A', 'N', 'V', 'M', 0x0C, 0, 0, 0x21, 0}, 0},
        {"at the very end", name_object("ANVM", 0x230000), 0x230000},
        {"value cut by the table's end", [] {
             auto v = name_object("ANVM", 0x240000);
             // Removes the last of the ten bytes, so the value has only three of its four inside
             // the table length.
             v.pop_back();
             return v;
         }(), 0},
        {"a zero address", name_object("ANVM", 0), 0},
    };
    for (const auto &c : cases) {
        Board &b = Fresh();
        serve_dsdt(b, c.body);
        // Writes "ANVM" as a little-endian word where the object points, so that the returned
        // pointer can be checked by what it shows. When nothing is to be found, the word goes to
        // 0x200000.
        b.memory.write32(c.found ? c.found : 0x200000, 0x4D564E41);
        DsdtDiscovery discovery = {};
        uint8_t *object = FindDsdtObject(discovery, "ANVM", 24);
        if (c.found) {
            ASSERT_NE(object, nullptr) << c.why;
            EXPECT_EQ(discovery.objectAddress, c.found) << c.why;
            uint32_t first = 0;
            std::memcpy(&first, object, 4);
            EXPECT_EQ(first, 0x4D564E41u) << c.why << ": the mapping shows the descriptor";
        } else {
            EXPECT_EQ(object, nullptr) << c.why;
        }
        // The discovery is released after a failed search as well: the FADT copy and DSDT mappings
        // taken on the way are held in it whether or not the object was found.
        ReleaseDsdtDiscovery(discovery);
        EXPECT_TRUE(live_mappings(b).empty()) << c.why;
        EXPECT_TRUE(live_allocations(b).empty()) << c.why;
    }
}

TEST_F(FlashCalls, WxtbIsFoundThroughTheRsdpWhenTheFirmwareTableServiceIsMissing) {
    Board &b = Fresh(Json::parse(R"({"firmware_table_api": false})"));
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    EXPECT_EQ(FlashDataBufferAddress(), firmware().wxtb.data);
    EXPECT_EQ(FlashFunctionAddress(), firmware().wxtb.function);
    CloseFlashAccess();
    // A single 0x1000 allocation, as in the run with the table service: the descriptor was found
    // and no buffer had to be allocated in its place.
    EXPECT_EQ(allocation_lengths(b, AllocEvent::Allocate), (std::vector<uint32_t>{0x1000}));
}

TEST_F(FlashCalls, SmisGoToPortB2WhateverTheFadtNames) {
    // The firmware's own SMI port moves to 0xB0 and the FADT says so; the module keeps
    // to 0xB2.
    Board &b = Fresh(Json::parse(R"({"smi_command_port": 176})"));
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    SecureFlashAvailable();
    FlashRead(0, 0x1000);
    CloseFlashAccess();
    // 0x1E is the availability query and 0x21 the read. The commands are judged by the port log
    // alone, since the firmware now listens on 0xB0.
    EXPECT_EQ(b.ports.writes_to(0xB2), (std::vector<uint32_t>{0x1E, 0x21}));
    EXPECT_TRUE(b.ports.writes_to(0xB0).empty());
}

TEST_F(FlashCalls, WithoutAFadtNoBuffersAreFoundButTheSetUpStillAllocates) {
    Board &b = Fresh();
    // The service exists but returns 0 for every table, which leaves the module without a DSDT to
    // search.
    b.firmware_table_provider = [](uint32_t, uint32_t, void *, uint32_t) { return 0u; };
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK) << "the module falls back to its own buffers";
    // The same seven lengths as with WXTB switched off; the 0x1000-byte table buffer is taken even
    // though no FADT comes.
    EXPECT_EQ(allocation_lengths(b, AllocEvent::Allocate),
              (std::vector<uint32_t>{0x1000, 512, 256, 0x10000, 256, 0x20000, 17}));
    CloseFlashAccess();
}

// --- The secure-flash interface -------------------------------------------------------

TEST_F(FlashCalls, AvailabilityIsAskedOnceAndTheFirstAnswerKept) {
    Board &b = Fresh();
    const uint32_t info = firmware().wxtb.information;
    // Fills the buffer with a value that is not zero, so the check at the end can tell which bytes
    // the query cleared.
    std::vector<uint8_t> stale(512, 0xAB);
    b.memory.write(info, stale.data(), stale.size());
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    EXPECT_TRUE(SecureFlashAvailable());
    // Changes the firmware's answer after the first query. Later calls, even after a close and a
    // new open, must still give the kept answer, and the firmware must count one query.
    firmware().secure_flash_available = false;
    EXPECT_TRUE(SecureFlashAvailable());
    CloseFlashAccess();
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    EXPECT_TRUE(SecureFlashAvailable());
    CloseFlashAccess();
    EXPECT_EQ(firmware().information_queries, 1u);
    ASSERT_EQ(b.smi.commands(), (std::vector<uint8_t>{0x1E}));
    EXPECT_EQ(b.smi.log()[0].regs.word[1], info);
    // Word 1 has the buffer address; the six other words looked at must be zero, so nothing left
    // in the register block goes out with the SMI.
    for (unsigned w : {0u, 2u, 3u, 4u, 5u, 6u}) EXPECT_EQ(b.smi.log()[0].regs.word[w], 0u);
    // The query cleared the first 0x103 bytes, and only those.
    std::vector<uint8_t> after(512);
    b.memory.read(info, after.data(), after.size());
    // Bytes 2 to 0x102 must be zero and those from 0x103 on must keep 0xAB. Bytes 0 and 1 are left
    // out of the check.
    for (size_t i = 2; i < 0x103; ++i) ASSERT_EQ(after[i], 0) << i;
    for (size_t i = 0x103; i < 512; ++i) ASSERT_EQ(after[i], 0xAB) << i;
}

TEST_F(FlashCalls, AvailabilityMissingIsKeptToo) {
    Board &b = Fresh();
    firmware().secure_flash_available = false;
    std::vector<uint8_t> stale(512, 0xAB);  // an answer left from before must not count
    b.memory.write(firmware().wxtb.information, stale.data(), stale.size());
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    EXPECT_FALSE(SecureFlashAvailable());
    firmware().secure_flash_available = true;
    EXPECT_FALSE(SecureFlashAvailable());
    // With the interface missing, both calls below must return false on the kept answer alone. The
    // log ends with the single 0x1E: no load or verify SMI was raised.
    std::vector<uint8_t> capsule(0x20000, 0x11);
    EXPECT_FALSE(SecureLoadCapsule(capsule.data(), capsule.size()));
    EXPECT_FALSE(SecureVerify(0, 0x1001000));
    CloseFlashAccess();
    EXPECT_EQ(b.smi.commands(), (std::vector<uint8_t>{0x1E}));
}

TEST_F(FlashCalls, ACapsuleIsLoadedIn257ChunksOfAtMost64KiB) {
    Board &b = Fresh();
    // 0x1001000 bytes are 256 chunks of 0x10000 and a last one of 0x1000, which makes 257.
    std::vector<uint8_t> capsule(0x1001000);
    // i * 7 alone repeats every 256 bytes, so all chunks would look alike. Adding i >> 16 shifts
    // the pattern by one from chunk to chunk, and a chunk stored in its neighbour's place is
    // noticed.
    for (size_t i = 0; i < capsule.size(); ++i) capsule[i] = uint8_t(i * 7 + (i >> 16));
    // Whatever the request buffer held before: the module sets every field it sends.
    std::vector<uint8_t> stale(256, 0xFF);
    b.memory.write(firmware().wxtb.load_request, stale.data(), stale.size());
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    EXPECT_TRUE(SecureLoadCapsule(capsule.data(), static_cast<uint32_t>(capsule.size())));
    CloseFlashAccess();
    const auto &loads = firmware().loads;
    ASSERT_EQ(loads.size(), 257u);
    for (size_t i = 0; i < loads.size(); ++i) {
        EXPECT_EQ(loads[i].offset, i * 0x10000) << i;
        EXPECT_EQ(loads[i].length, i < 256 ? 0x10000u : 0x1000u) << i;
        // Every chunk passes through the same load data buffer, so each has to be taken by the
        // firmware before the next is copied in.
        EXPECT_EQ(loads[i].buffer, firmware().wxtb.load_data) << i;
        EXPECT_TRUE(loads[i].accepted) << i;
    }
    EXPECT_EQ(loads.back().offset, 0x1000000u);
    ASSERT_TRUE(firmware().capsule);
    // Checked before the comparison, which reads capsule.size() bytes from the firmware's own
    // buffer.
    ASSERT_EQ(capsule.size(), vboard::FlashFirmware::kCapsuleCapacity);
    EXPECT_EQ(std::memcmp(firmware().capsule.get(), capsule.data(), capsule.size()), 0)
        << "the firmware holds the whole capsule";
    size_t load_smis = 0;
    for (const auto &e : b.smi.log())
        if (e.command == 0x1D) {
            ++load_smis;
            // All load SMIs point to the one request buffer, which the module fills again for each
            // chunk.
            EXPECT_EQ(e.regs.word[1], firmware().wxtb.load_request);
        }
    EXPECT_EQ(load_smis, 257u);
}

TEST_F(FlashCalls, TheLoadStopsAtTheFirstRefusedChunk) {
    Fresh();
    // Two offsets are refused, but only the first may be reached: the loads are at 0, 0x10000 and
    // 0x20000, and the refusal at 0x20000 ends the loop before 0x40000 is sent.
    firmware().refused_load_offsets = {0x20000, 0x40000};
    std::vector<uint8_t> capsule(0x1001000, 0x5A);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    EXPECT_FALSE(SecureLoadCapsule(capsule.data(), static_cast<uint32_t>(capsule.size())));
    CloseFlashAccess();
    ASSERT_EQ(firmware().loads.size(), 3u);
    EXPECT_FALSE(firmware().loads[2].accepted);
}

TEST_F(FlashCalls, VerificationSendsModeOperationAndSize) {
    // FLAG_RUNTIME_VERIFY alone decides the mode, 4 with it and 2 without. FLAG_PARTIAL changes
    // nothing in the request, and the result follows the firmware's answer.
    const struct {
        uint32_t flags;
        bool accepts;
        uint8_t mode;
    } cases[] = {
        {0, true, 2},
        {FLAG_RUNTIME_VERIFY, true, 4},
        {FLAG_RUNTIME_VERIFY | FLAG_PARTIAL, false, 4},
        {FLAG_PARTIAL, false, 2},
    };
    Board &b = Fresh();
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    const uint32_t request = firmware().wxtb.verify_request;
    for (const auto &c : cases) {
        // The buffer is filled again before each case, so that what one request cleared cannot
        // hide what the next fails to clear.
        std::vector<uint8_t> stale(256, 0xEE);
        b.memory.write(request, stale.data(), stale.size());
        firmware().verify_accepts = c.accepts;
        EXPECT_EQ(SecureVerify(c.flags, 0x1001000), c.accepts);
        // back() on an empty vector is undefined, so the test stops here if no request arrived.
        ASSERT_FALSE(firmware().verifications.empty()) << "no verification request arrived";
        const auto &v = firmware().verifications.back();
        EXPECT_EQ(v.mode, c.mode);
        EXPECT_EQ(v.operation, 7u);
        EXPECT_EQ(v.capsule_size, 0x1001000u);
        std::vector<uint8_t> seen(256);
        b.memory.read(request, seen.data(), seen.size());
        for (size_t i = 0; i < 34; ++i) {
            // Bytes 0, 1 to 4, 21 to 24 and 29 may hold something other than zero after the
            // request and are skipped; the rest of the first 34 must have been cleared.
            if (i == 0 || (i >= 1 && i < 5) || (i >= 21 && i < 25) || i == 29) continue;
            EXPECT_EQ(seen[i], 0) << "byte " << i << " is cleared";
        }
        EXPECT_EQ(seen[34], 0xEE) << "only 34 bytes are cleared";
    }
    CloseFlashAccess();
    EXPECT_EQ(firmware().verifications.size(), 4u);
}

// --- Flash commands -------------------------------------------------------------------

// Index of the first write of `value` to `port` in the port log at or after `from`.
size_t port_write_at(const Board &b, uint16_t port, uint32_t value, size_t from = 0) {
    // Gives SIZE_MAX when no such write exists. Callers assert on that first, because SIZE_MAX
    // would satisfy a test such as "not before the notification" without any write having
    // happened.
    const auto &log = b.ports.log();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].write && log[i].port == port && log[i].value == value) return i;
    return SIZE_MAX;
}

TEST_F(FlashCalls, ReadEraseAndWriteNotifyThenWritePortE0ThenRaiseTheSmi) {
    Board &b = Fresh();
    StoreUpdateCall(reinterpret_cast<void *>(&host_callback), 0);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    // The firmware refuses erase and write until this command has been sent. It also adds one
    // notification and one request, which is why the notifications are counted from `first` and
    // the requests from index 1.
    FlashEnable();
    const uint8_t command_of[] = {0x21, 0x22, 0x23};
    std::vector<uint8_t> data(0x1000, 0x3C);
    const size_t first = notifications.size();
    // From 5, read and erase leave the counter alone, and the write lowers it to 4 before the host
    // is told, so a host that reads it in the callback sees the blocks still to come.
    ZEPH_block_count = 5;
    FlashRead(0x100000, 0x2000);
    FlashErase(0x600000, 0x1000);
    FlashWrite(0x600000, 0x1000, data.data());
    ASSERT_EQ(notifications.size(), first + 3);
    EXPECT_EQ(notifications[first].block_count, 5u);
    EXPECT_EQ(notifications[first + 1].block_count, 5u);
    EXPECT_EQ(notifications[first + 2].block_count, 4u) << "a write counts down before it notifies";
    EXPECT_EQ(ZEPH_block_count, 4u);
    size_t from = 0;
    for (size_t i = 0; i < 3; ++i) {
        const Notification &n = notifications[first + i];
        const uint8_t cmd = command_of[i];
        EXPECT_EQ(n.record.Command, cmd);
        // Both searches start behind the SMI of the command before, so a write that belongs to an
        // earlier command cannot be taken for this one's.
        const size_t e0 = port_write_at(b, 0xE0, cmd, from);
        const size_t smi = port_write_at(b, 0xB2, cmd, from);
        ASSERT_NE(e0, SIZE_MAX) << std::hex << int(cmd);
        ASSERT_NE(smi, SIZE_MAX) << std::hex << int(cmd);
        // port_log_at is the index of the first access after the callback, so a value not above e0
        // means that the host was told before the write to port 0xE0.
        EXPECT_LE(n.port_log_at, e0) << "the host hears of " << int(cmd) << " first";
        EXPECT_LT(e0, smi) << "port 0xE0 before the SMI";
        from = smi + 1;
    }
    const auto &requests = firmware().requests;
    ASSERT_EQ(requests.size(), 4u);
    const struct {
        uint8_t command;
        uint32_t offset, length;
    } expected[] = {{0x20, 0, 0}, {0x21, 0x100000, 0x2000}, {0x22, 0x600000, 0x1000},
                    {0x23, 0x600000, 0x1000}};
    // Request 0 is the enable command; its row in the table only keeps the indices of both lists
    // in step.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(requests[i].command, expected[i].command);
        // Read, erase and write all send the address of the shared data buffer, so data for a
        // write has to be copied there before the SMI.
        EXPECT_EQ(requests[i].buffer_low, firmware().wxtb.data);
        EXPECT_EQ(requests[i].buffer_high, 0u);
        EXPECT_EQ(requests[i].flash_offset, expected[i].offset);
        EXPECT_EQ(requests[i].length, expected[i].length);
        EXPECT_EQ(requests[i].status, 0);
    }
    for (const auto &e : b.smi.log())
        if (e.command >= 0x20 && e.command <= 0x24)
            EXPECT_EQ(e.regs.word[1], firmware().wxtb.function);
    // The sector ends up with the data, which also shows that the write was accepted after the
    // erase.
    EXPECT_TRUE(std::equal(data.begin(), data.end(),
                           firmware().chip.contents().begin() + 0x600000));
    CloseFlashAccess();
}

TEST_F(FlashCalls, EnableRaisesThenNotifiesAndDisableClearsCmosNotifiesThenRaises) {
    Board &b = Fresh();
    StoreUpdateCall(reinterpret_cast<void *>(&host_callback), 0);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    // CommandRecord is a global that keeps its fields between commands. Zeroing the address shows
    // that FlashEnable fills it in itself; the same is done before FlashDisable below.
    CommandRecord.BufferAddress = 0;
    FlashEnable();
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].record.Command, 0x20);
    EXPECT_EQ(notifications[0].record.BufferAddress, firmware().wxtb.data);
    // The log was already longer than the index of the SMI when the callback ran. If the SMI were
    // missing, the search would give SIZE_MAX and this would fail.
    EXPECT_GT(notifications[0].port_log_at, port_write_at(b, 0xB2, 0x20)) << "SMI first";
    EXPECT_TRUE(firmware().enabled);

    // Emptied so that the accesses of FlashDisable start at index 0 and can be compared by
    // position.
    b.ports.clear_log();
    CommandRecord.BufferAddress = 0;
    FlashDisable();
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[1].record.BufferAddress, firmware().wxtb.data);
    const auto &log = b.ports.log();
    ASSERT_GE(log.size(), 3u);
    // PortAccess lists write, port, width and value. CMOS byte 0x78 is selected through port 0x70
    // and set to 0 through 0x71, then the host is told, and only then does the SMI 0x24 go out.
    EXPECT_EQ(log[0], (PortAccess{true, 0x70, 1, 0x78}));
    EXPECT_EQ(log[1], (PortAccess{true, 0x71, 1, 0x00}));
    EXPECT_EQ(notifications[1].record.Command, 0x24);
    EXPECT_EQ(notifications[1].port_log_at, 2u) << "notified after the CMOS write";
    EXPECT_EQ(log[2], (PortAccess{true, 0xB2, 1, 0x24}));
    EXPECT_FALSE(firmware().enabled);
    EXPECT_EQ(vboard::Board::get().cmos().bytes[0x78], 0);
    CloseFlashAccess();
}

TEST_F(FlashCalls, ClearNvramIsARequestOnTheReadCommandWithoutNotificationOrPortE0) {
    Board &b = Fresh();
    StoreUpdateCall(reinterpret_cast<void *>(&host_callback), 0);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    // A function block left from an earlier marked write.
    FlashFunction()->BufferAddressHigh = 0x80000000;
    FlashFunction()->FlashOffset = 0x564000;
    FlashFunction()->Length = 0x1000;
    // Must overwrite all that was left in the block: the mark in the high address word, the offset
    // and the length all have to be 0 in the request checked below.
    RequestClearNvram();
    CloseFlashAccess();
    EXPECT_EQ(firmware().clear_nvram_requests, 1u);
    ASSERT_EQ(firmware().requests.size(), 1u);
    const vboard::FlashRequest &r = firmware().requests[0];
    EXPECT_EQ(r.buffer_low, firmware().wxtb.data);
    EXPECT_EQ(r.buffer_high, 0u);
    EXPECT_EQ(r.flash_offset, 0u);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(b.smi.log()[0].regs.word[1], firmware().wxtb.function);
    // Filled with 'x' so that the eighth byte can be 0 only if the module copied the terminator
    // along with the seven characters of the text.
    char text[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    b.memory.read(firmware().wxtb.data, text, sizeof text);
    EXPECT_EQ(std::string(text, sizeof text), std::string("ClearNV", 8)) << "with its NUL";
    // One SMI in all: the request does not need FlashEnable before it.
    EXPECT_EQ(b.smi.commands(), (std::vector<uint8_t>{0x21}));
    EXPECT_TRUE(notifications.empty());
    EXPECT_TRUE(b.ports.writes_to(0xE0).empty());
}

TEST_F(FlashCalls, AValidationRunRaisesNoFlashSmiButClearsCmosAndSendsClearNvram) {
    Board &b = Fresh();
    // A copy and not a reference, because it is compared with the chip's contents after the
    // commands.
    const std::vector<uint8_t> before = firmware().chip.contents();
    StoreUpdateCall(reinterpret_cast<void *>(&host_callback), FLAG_VALIDATE_ONLY);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    // A value other than 0, so the clearing of this byte by FlashDisable can be seen; that step
    // takes place in a validation run too.
    vboard::Board::get().cmos().bytes[0x78] = 0x5A;
    ZEPH_block_count = 0;
    std::vector<uint8_t> data(0x1000, 0);
    FlashEnable();
    FlashErase(0x500000, 0x1000);
    FlashWrite(0x500000, 0x1000, data.data());
    FlashWrite(0x501000, 0x1000, data.data());
    FlashDisable();
    RequestClearNvram();
    CloseFlashAccess();
    EXPECT_EQ(b.smi.commands(), (std::vector<uint8_t>{0x21})) << "only the clear-NVRAM request";
    EXPECT_EQ(firmware().clear_nvram_requests, 1u);
    EXPECT_EQ(vboard::Board::get().cmos().bytes[0x78], 0);
    EXPECT_EQ(b.ports.writes_to(0x70), (std::vector<uint32_t>{0x78}));
    EXPECT_EQ(b.ports.writes_to(0x71), (std::vector<uint32_t>{0x00}));
    EXPECT_TRUE(b.ports.writes_to(0xE0).empty());
    EXPECT_TRUE(notifications.empty());
    // Two writes take the counter from 0 to 2. A real run counts down instead, so the same counter
    // runs in opposite directions in the two kinds of run.
    EXPECT_EQ(ZEPH_block_count, 2u) << "writes are counted up instead";
    EXPECT_TRUE(firmware().chip.contents() == before);
}

TEST_F(FlashCalls, AValidationRunStillReadsTheFlash) {
    Board &b = Fresh();
    std::vector<uint8_t> pattern(0x100);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i);
    // Programmed straight into the chip, without a command, so that the log below holds only the
    // read.
    firmware().chip.program(0x2000, pattern.data(), pattern.size());
    StoreUpdateCall(reinterpret_cast<void *>(&host_callback), FLAG_VALIDATE_ONLY);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    FlashRead(0x2000, 0x100);
    // The bytes read stay in the module's data buffer, which is mapped only while access is open,
    // so they must be used before CloseFlashAccess.
    EXPECT_EQ(std::memcmp(FlashDataBuffer(), pattern.data(), pattern.size()), 0);
    CloseFlashAccess();
    EXPECT_EQ(b.smi.commands(), (std::vector<uint8_t>{0x21}));
    // The read notifies the host as in a real run, while the commands skipped in a validation run
    // notify no one.
    EXPECT_EQ(notifications.size(), 1u);
}

TEST_F(FlashCalls, AReadClearsItsLengthOfTheDataBufferBeforeTheFirmwareFillsIt) {
    Board &b = Fresh();
    StoreUpdateCall(nullptr, 0);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    const uint32_t data = firmware().wxtb.data;
    std::vector<uint8_t> stale(0x100, 0xAB);
    b.memory.write(data, stale.data(), stale.size());
    // 0xFFFFF0 + 0x40 is 0x1000030, beyond the 16 MiB of the chip.
    FlashRead(0xFFFFF0, 0x40);  // past the chip's end: the firmware refuses it
    CloseFlashAccess();
    ASSERT_EQ(firmware().requests.size(), 1u);
    EXPECT_NE(firmware().requests[0].status, 0) << "the firmware wrote nothing";
    std::vector<uint8_t> seen(0x100);
    b.memory.read(data, seen.data(), seen.size());
    // After a refused read the requested 0x40 bytes are zeros and not the data of an earlier read;
    // what lies behind them is left as it was.
    for (size_t i = 0; i < 0x40; ++i) ASSERT_EQ(seen[i], 0) << i;
    for (size_t i = 0x40; i < seen.size(); ++i) ASSERT_EQ(seen[i], 0xAB) << i;
}

TEST_F(FlashCalls, FailedEraseAndWriteShowAsPostCodes) {
    // A failed erase writes 0xCC to port 0x80 and a failed write 0xDD. Neither call gives a result
    // that the test could check, so the port log is where the failure shows.
    const struct {
        uint32_t sector;
        bool erase_fails, write_fails;
        std::vector<uint32_t> post;
    } cases[] = {
        {0x700, false, false, {}},
        {0x701, true, false, {0xCC}},
        {0x702, false, true, {0xDD}},
        {0x703, true, true, {0xCC, 0xDD}},
    };
    Board &b = Fresh();
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    StoreUpdateCall(nullptr, 0);
    FlashEnable();
    std::vector<uint8_t> data(0x1000, 0x00);
    for (const auto &c : cases) {
        const uint32_t offset = c.sector * 0x1000;
        // A count of 1 makes only the next attempt on this sector fail, so that the same commands
        // can succeed further down.
        if (c.erase_fails) firmware().chip.fail_erase(c.sector, 1);
        if (c.write_fails) firmware().chip.fail_program(c.sector, 1);
        b.ports.clear_log();
        FlashErase(offset, 0x1000);
        FlashWrite(offset, 0x1000, data.data());
        EXPECT_EQ(b.ports.writes_to(0x80), c.post) << std::hex << c.sector;
        // The sector was blank at first. Zeros can therefore be written even after a failed erase,
        // while a failed write leaves 0xFF whatever the erase did.
        EXPECT_EQ(firmware().chip.contents()[offset], c.write_fails ? 0xFF : 0x00);
        // The faults fired once: the retry goes through.
        b.ports.clear_log();
        FlashErase(offset, 0x1000);
        FlashWrite(offset, 0x1000, data.data());
        EXPECT_TRUE(b.ports.writes_to(0x80).empty());
        EXPECT_EQ(firmware().chip.contents()[offset + 0xFFF], 0x00);
    }
    CloseFlashAccess();
}

TEST_F(FlashCalls, WriteRecordCarriesTheChecksumOfWholeWords) {
    Fresh();
    StoreUpdateCall(reinterpret_cast<void *>(&host_callback), 0);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    FlashEnable();
    const struct {
        // The lengths 4098, 3 and 0x1001 are not multiples of 4 and show what happens to the bytes
        // left over.
        uint32_t length;
    } cases[] = {{0x1000}, {4}, {4098}, {3}, {0x1001}};
    std::vector<uint8_t> data(0x2000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
    for (const auto &c : cases) {
        uint32_t sum = 0;
        // Adds whole little-endian words and ignores up to three bytes at the end: 4098 bytes
        // count as 1024 words, and 0x1001 gives the same sum as 0x1000. The sum wraps at 32 bits.
        for (uint32_t i = 0; i + 4 <= c.length; i += 4)
            sum += uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                   uint32_t(data[i + 3]) << 24;
        FlashWrite(0x800000, c.length, data.data());
        ASSERT_FALSE(notifications.empty());
        const FlashCommandRecord &r = notifications.back().record;
        EXPECT_EQ(r.Command, 0x23);
        // The record carries the complement of the sum. For length 3 there is no whole word, so
        // the sum is 0 and the checksum 0xFFFFFFFF.
        EXPECT_EQ(r.Checksum, ~sum) << c.length;
        EXPECT_EQ(r.FlashOffset, 0x800000u);
        EXPECT_EQ(r.Length, c.length);
    }
    CloseFlashAccess();
}

TEST_F(FlashCalls, AMarkedWriteCarriesTheMarkAndTheCountGoesDown) {
    Fresh();
    StoreUpdateCall(nullptr, 0);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    FlashEnable();
    // The two writes take the counter from 1 to 0 and then past zero to 0xFFFFFFFF; nothing stops
    // it at 0.
    ZEPH_block_count = 1;
    std::vector<uint8_t> data(0x1000, 0x77);
    // FlashWrite takes the mark from this global and does not clear it, so it has to be put back
    // to false before a write that should go without it.
    MarkedWrite = true;
    FlashWrite(0x564000, 0x1000, data.data());
    MarkedWrite = false;
    FlashWrite(0x565000, 0x1000, data.data());
    CloseFlashAccess();
    const auto &requests = firmware().requests;
    // The enable command and two writes; the marked write is therefore at index 1 and the plain
    // one at index 2.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].buffer_high, 0x80000000u);
    EXPECT_EQ(requests[2].buffer_high, 0u);
    EXPECT_EQ(ZEPH_block_count, 0xFFFFFFFFu) << "an unsigned counter that wraps";
    EXPECT_TRUE(Board::get().host_callbacks.empty()) << "no callback: no notification";
}

TEST_F(FlashCalls, ALongRequestIsCutToTheDataBuffer) {
    Fresh();
    StoreUpdateCall(reinterpret_cast<void *>(&host_callback), 0);
    ASSERT_EQ(OpenFlashAccess(), ZEPH_OK);
    // Asks for 256 KiB with a data buffer of 128 KiB. One shortened request is sent and the rest
    // is not read, so a caller that needs more has to split the range itself.
    FlashRead(0, 0x40000);
    CloseFlashAccess();
    ASSERT_EQ(firmware().requests.size(), 1u);
    EXPECT_EQ(firmware().requests[0].length, 0x20000u) << "nothing past the data buffer";
    ASSERT_EQ(notifications.size(), 1u);
    // The host is told the shortened length, the same as the firmware receives.
    EXPECT_EQ(notifications[0].record.Length, 0x20000u);
}

// --- What the check and the update store -----------------------------------------------

// The stored callback and flags show in the flash commands that follow the call: a
// validation run raises no enable, write or disable SMI and counts writes up, while
// the read goes through in any run; the host hears of the commands through the
// callback the call stored.
TEST_F(FlashCalls, TheCheckAndTheUpdateStoreCallbackAndFlagsAndCallerZeroMeansNoFlags) {
    // Each row gives the caller id and flags passed in, and whether the commands afterwards should
    // act as a validation run.
    const struct {
        const char *why;
        bool check;
        // Only the low 16 bits count for the zero test: 0x00010000 has them all zero and loses its
        // flags, while 0xFFFFFFFF keeps them.
        uint32_t caller;
        uint32_t flags;
        bool validation;
    } cases[] = {
        {"update keeps the flags", false, 0x0155, FLAG_VALIDATE_ONLY, true},
        {"update with no flags", false, 0x0155, 0, false},
        {"caller 0 drops the flags", false, 0x0000, FLAG_VALIDATE_ONLY, false},
        {"caller 0 by its low 16 bits", false, 0x00010000, FLAG_VALIDATE_ONLY, false},
        {"the update admits no one", false, 0xFFFFFFFF, FLAG_VALIDATE_ONLY, true},
        {"the check adds the validation flag", true, 0x0155, 0, true},
    };
    Board &b = Fresh();
    std::vector<uint8_t> capsule(0x1001000, 0);
    std::vector<uint8_t> data(0x1000, 0x00);
    for (const auto &c : cases) {
        ZEPH_caller_id = c.caller;
        // Starts from no callback and the wrong kind of run, so a call that failed to store either
        // one shows in the SMI list or in the missing notifications.
        StoreUpdateCall(nullptr, c.validation ? 0 : FLAG_VALIDATE_ONLY);  // the opposite
        if (c.check)
            ZEPH_check_bios_image(capsule.data(), reinterpret_cast<void *>(&host_callback), c.flags);
        else
            ZEPH_update_bios_firmware(capsule.data(), reinterpret_cast<void *>(&host_callback),
                                      c.flags);
        // The check or update may have raised SMIs and notified the host on its own; both logs are
        // emptied so that only the five commands below are counted.
        b.smi.clear_log();
        notifications.clear();
        ASSERT_EQ(OpenFlashAccess(), ZEPH_OK) << c.why;
        // One write follows, so the counter ends at 11 in a validation run and at 9 in a real one.
        ZEPH_block_count = 10;
        FlashEnable();
        FlashRead(0x600000, 0x1000);
        FlashWrite(0x600000, 0x1000, data.data());
        FlashDisable();
        CloseFlashAccess();
        if (c.validation) {
            // Only the read gets through, with its one notification; enable, write and disable
            // raise nothing.
            EXPECT_EQ(b.smi.commands(), (std::vector<uint8_t>{0x21})) << c.why;
            EXPECT_EQ(ZEPH_block_count, 11u) << c.why;
            EXPECT_EQ(notifications.size(), 1u) << c.why << ": the callback stays stored";
        } else {
            // In a real run the four commands each raise an SMI and each notify the host, in the
            // order they were called.
            EXPECT_EQ(b.smi.commands(), (std::vector<uint8_t>{0x20, 0x21, 0x23, 0x24})) << c.why;
            EXPECT_EQ(ZEPH_block_count, 9u) << c.why;
            EXPECT_EQ(notifications.size(), 4u) << c.why << ": the callback stays stored";
        }
    }
}

}  // namespace
