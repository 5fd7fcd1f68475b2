// The SMBus engine as the controller's registers and the bus behind it see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "hw/smbus.h"
#include "support/fresh_board.h"
#include "vboard/board.h"
#include "vboard/devices/smbus_controller.h"
#include "vboard/devices/vrm_controller.h"

using vboard::Board;
using vboard::Json;
using vboard::PortAccess;
using vboard::SmbusTransaction;

namespace {

constexpr uint16_t kBase = 0xEFA0;  // the default board's 0:31.4 register 0x20, masked
// Absolute port numbers, since the log is searched by port: kAux, for one, is 0xEFAD.
constexpr uint16_t kStatus = kBase + 0, kControl = kBase + 2, kCommand = kBase + 3,
                   kSlave = kBase + 4, kData0 = kBase + 5, kAux = kBase + 0x0D;
constexpr uint8_t kBlockDevice = 0x50;

// A fresh board, and the controller's I/O base not found yet.
Board &FreshBus(const Json &overrides = Json::object()) {
    Board &b = testsupport::Fresh(overrides);
    // SmbusIoBase is a global that outlives the board. Without this reset a base found by an
    // earlier test would be used again, and the look-up tests would depend on the order they run
    // in.
    SmbusIoBase = 0;
    return b;
}
Board &FreshBus(const char *overrides) { return FreshBus(Json::parse(overrides)); }

// A register file at 0x50 whose register i holds 0x80 + i.
Board &FreshWithBlockDevice(unsigned blockCount = 32, const char *extra = nullptr) {
    Json regs = Json::object();
    // The profile's keys are decimal strings. The values wrap at a byte: register 127 holds 0xFF
    // and register 128 holds 0x00.
    for (int i = 0; i < 256; ++i) regs[std::to_string(i)] = (0x80 + i) & 0xFF;
    Json p = {{"smbus", {{"devices", {{"0x50", {{"registers", regs}, {"block_count", blockCount}}}}}}}};
    // A merge patch joins objects key by key, so an extra "smbus" setting is added beside
    // "devices" instead of replacing it.
    if (extra) p.merge_patch(Json::parse(extra));
    return FreshBus(p);
}

// Must stay in step with the register values in FreshWithBlockDevice; the cast wraps at a byte in
// the same way.
uint8_t DeviceByte(unsigned reg) { return uint8_t(0x80 + reg); }

std::vector<uint32_t> Writes(const Board &b, uint16_t port) { return b.ports.writes_to(port); }

// Counts reads of one port, which is how the tests measure the length of the polling loops.
unsigned Reads(const Board &b, uint16_t port) {
    unsigned n = 0;
    for (const PortAccess &a : b.ports.log())
        if (!a.write && a.port == port) ++n;
    return n;
}

// The semaphore is free and the last thing written to host status freed it.
void ExpectReleased(const Board &b) {
    // The semaphore is checked on the controller's side first. The port log below then shows that
    // the driver's own last status write was the one that freed it.
    EXPECT_FALSE(vboard::Board::get().smbus().semaphore_taken());
    const auto status = Writes(b, kStatus);
    // Guards back() against an empty list. A failure here leaves this helper but not the test that
    // called it.
    ASSERT_FALSE(status.empty());
    // Bit 0x40 of host status is the semaphore, freed by writing a one to it. It is written alone
    // and last, after the result flags have been dealt with.
    EXPECT_EQ(status.back(), 0x40u);
    // Bit 0 of the auxiliary control turns on PEC; left set, it would carry over into the next
    // transaction.
    EXPECT_EQ(vboard::Board::get().smbus().aux_control() & 1, 0);
}

TEST(SmbusParameters, ZeroLengthAndUnsupportedTypesTouchNoPort) {
    Board &b = FreshBus();
    uint8_t data[32] = {1};
    // Length is set to zero for each type in turn. Types 0 to 2, 10 and 11 would be refused below
    // as unsupported, so getting the other code here proves the order of the two checks.
    for (uint32_t type = 0; type <= 11; ++type) {
        uint32_t length = 0;
        EXPECT_EQ(SmbusExecute(&SmbusIoBase, 0x20, 0, type, 0, &length, data), kResultInvalidParameter)
            << "zero length comes first, type " << type;
    }
    // A length of 1 passes the first check, so the type is now what gets refused.
    for (uint32_t type : {0u, 1u, 2u, 10u, 11u, 12u}) {
        uint32_t length = 1;
        EXPECT_EQ(SmbusExecute(&SmbusIoBase, 0x20, 0, type, 0, &length, data), kSmbusUnsupported) << type;
    }
    EXPECT_TRUE(b.ports.log().empty());
    EXPECT_TRUE(b.memory.map_log().empty()) << "not even the base is looked for";
    EXPECT_TRUE(vboard::Board::get().smbus().log.empty());
}

TEST(SmbusBase, FoundOnceThroughTheConfigurationWindow) {
    Board &b = FreshBus();
    EXPECT_EQ(SmbusGetIoBase(), kBase);
    const auto &maps = b.memory.map_log();
    // The two events are one map and its unmap.
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].physical, 0xC0000000u);
    // The window is 1 MB, the configuration space of one bus at 4 KB per function. Function 0:31.4
    // is at 31 * 0x8000 + 4 * 0x1000 = 0xFC000 in it, near the end.
    EXPECT_EQ(maps[0].length, 0x100000u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);

    // SmbusGetIoBase returns the base without storing it, so the first byte read below still has
    // to look it up. The second read finds it in SmbusIoBase.
    b.memory.clear_log();
    SmbusReadByte(0x20, 0x07);
    SmbusReadByte(0x20, 0x08);
    EXPECT_EQ(SmbusIoBase, kBase);
    EXPECT_EQ(b.memory.map_log().size(), 2u) << "one look-up, then the base is kept";
}

TEST(SmbusBase, UnknownBaseDrivesNoPortAndIsLookedForAgain) {
    Board &b = FreshBus(R"({"memory": {"unmappable": [["0xC0000000", "0x100000"]]}})");
    // The byte and word reads have no status to return, so a failure gives 0, which a caller
    // cannot tell from a register that holds 0. The writes and block calls return a code.
    EXPECT_EQ(SmbusReadByte(0x20, 0x07), 0);
    EXPECT_EQ(SmbusWriteByte(0x20, 0x1D, 0x55), kSmbusNoController);
    EXPECT_EQ(SmbusReadWord(0x20, 0x07), 0);
    uint8_t buffer[70];
    EXPECT_EQ(SmbusReadBlock(0x20, 0, 70, buffer), kSmbusNoController);
    EXPECT_TRUE(b.ports.log().empty());
    EXPECT_EQ(SmbusIoBase, 0u);
    // Four operations make four failed maps, and a failed map has no unmap to go with it. The
    // 70-byte block read counts once, because it gives up at its first chunk.
    EXPECT_EQ(b.memory.map_log().size(), 4u) << "every operation tries again";

    // Nothing but the mapping changes here: as the failure was not stored, the next call finds the
    // base without any reset.
    b.memory.clear_unmappable();
    EXPECT_EQ(SmbusWriteByte(0x20, 0x1D, 0x55), kResultSuccess);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x1D], 0x55);
}

// A board without the controller: 0:31.4 absent reads all ones, which masks to 0xFFF0.
struct AllOnesBaseIsNoControllerCase {
    // Printed with each failed check, to tell which profile was on the board.
    const char *what;
    const char *profile;
};
const AllOnesBaseIsNoControllerCase kAllOnesBaseIsNoController[] = {
    {"no function at 0:31.4", R"({"pci": {"00:1f.4": null}})"},
    {"a base register of all ones", R"({"pci": {"00:1f.4": {"0x20": "0xFFFF"}}})"},
};
// The parameter is an index into the table, not the row itself.
class SmbusAllOnesBaseIsNoController : public ::testing::TestWithParam<size_t> {};
TEST_P(SmbusAllOnesBaseIsNoController, Case) {
    const AllOnesBaseIsNoControllerCase &c = kAllOnesBaseIsNoController[GetParam()];
    Board &b = FreshBus(c.profile);
    // The result is 0 and not the masked 0xFFF0, so callers have a single value to test for when
    // there is no base.
    EXPECT_EQ(SmbusGetIoBase(), 0) << c.what;
    uint8_t data[32] = {0x55};
    uint32_t length = 1;
    // The engine is called directly first, then through its wrappers, so no entry point can get
    // past the check for a missing base.
    EXPECT_EQ(SmbusExecute(&SmbusIoBase, 0x20, 0x1D, kSmbusWriteByte, 0, &length, data),
              kSmbusNoController)
        << c.what;
    EXPECT_EQ(SmbusReadByte(0x20, 0x07), 0) << c.what;
    EXPECT_EQ(SmbusWriteByte(0x20, 0x1D, 0x55), kSmbusNoController) << c.what;
    EXPECT_EQ(SmbusReadWord(0x20, 0x07), 0) << c.what;
    EXPECT_EQ(SmbusWriteWord(0x20, 0x1D, 0x5555), kSmbusNoController) << c.what;
    uint8_t buffer[70];
    EXPECT_EQ(SmbusReadBlock(kBlockDevice, 0, 70, buffer), kSmbusNoController) << c.what;
    EXPECT_EQ(SmbusWriteBlock(kBlockDevice, 0, 40, buffer), kSmbusNoController) << c.what;
    const auto &log = b.ports.log();
    // Comes before the general check below so that a driver using 0xFFF0 as its base fails with a
    // message that says so.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const PortAccess &a) { return a.port >= 0xFFF0; }), 0)
        << c.what << ": ports 0xFFF0-0xFFFF driven";
    EXPECT_TRUE(log.empty()) << c.what;
    // Had 0xFFF0 been stored here, later calls would skip the look-up and drive those ports.
    EXPECT_EQ(SmbusIoBase, 0u) << c.what;
    EXPECT_EQ(b.memory.live_mappings(), 0u) << c.what;
}
// The range follows the table's size, so a new row gets its own test without a change here.
INSTANTIATE_TEST_SUITE_P(Table, SmbusAllOnesBaseIsNoController,
                         ::testing::Range<size_t>(0, std::size(kAllOnesBaseIsNoController)));

TEST(SmbusByte, ReadPutsTheReadAddressAndCommandAndStartsByteData) {
    Board &b = FreshBus(R"({"vrm": {"registers": {"0x07": "0x5A"}}})");
    EXPECT_EQ(SmbusReadByte(0x20, 0x07), 0x5A);
    // The 7-bit address moves up by one and bit 0 marks a read: (0x20 << 1) | 1 = 0x41. A write to
    // the same device sends 0x40.
    EXPECT_EQ(Writes(b, kSlave), std::vector<uint32_t>{0x41});
    EXPECT_EQ(Writes(b, kCommand), std::vector<uint32_t>{0x07});
    // Control is written twice: first the protocol, code 2 for byte data in bits 2 to 4, giving
    // 0x08, then the same value with the start bit 0x40.
    EXPECT_EQ(Writes(b, kControl), (std::vector<uint32_t>{0x08, 0x48}));
    EXPECT_TRUE(Writes(b, kData0).empty()) << "a read writes no data";
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 1u);
    // The controller's log holds what went over the bus, with the address back in its 7-bit form.
    const SmbusTransaction &t = vboard::Board::get().smbus().log[0];
    EXPECT_EQ(t.address, 0x20);
    EXPECT_TRUE(t.read);
    EXPECT_EQ(t.protocol, SmbusTransaction::ByteData);
    EXPECT_FALSE(t.pec);
    ExpectReleased(b);
}

TEST(SmbusByte, WritePutsTheWriteAddressAndTheValueInData0) {
    Board &b = FreshBus();
    EXPECT_EQ(SmbusWriteByte(0x20, 0x1D, 0xA7), kResultSuccess);
    EXPECT_EQ(Writes(b, kSlave), std::vector<uint32_t>{0x40});
    EXPECT_EQ(Writes(b, kCommand), std::vector<uint32_t>{0x1D});
    // The data must be in place before the start bit is written, since the controller sends what
    // the register holds at that moment.
    EXPECT_EQ(Writes(b, kData0), std::vector<uint32_t>{0xA7});
    EXPECT_EQ(Writes(b, kControl), (std::vector<uint32_t>{0x08, 0x48}));
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x1D], 0xA7);
    ExpectReleased(b);
}

TEST(SmbusByte, OnlyTheSevenAddressBitsAreSent) {
    Board &b = FreshBus();
    SmbusReadByte(0xA0, 0x07);  // 0xA0 & 0x7F = 0x20
    EXPECT_EQ(Writes(b, kSlave), std::vector<uint32_t>{0x41});
}

TEST(SmbusByte, SendByteCarriesItsDataInTheCommandRegister) {
    Board &b = FreshBus();
    uint8_t data[1] = {0x9A};
    uint32_t length = 1;
    // Command 0x11 is passed in but does not reach the bus; a send byte has room for one byte, and
    // that is data[0].
    EXPECT_EQ(SmbusExecute(&SmbusIoBase, 0x20, 0x11, kSmbusSendByte, 0, &length, data), kResultSuccess);
    EXPECT_EQ(Writes(b, kCommand), std::vector<uint32_t>{0x9A});
    EXPECT_EQ(Writes(b, kSlave), std::vector<uint32_t>{0x40});
    // Protocol code 1, a single byte, is 0x04 in the control register and 0x44 with the start bit.
    EXPECT_EQ(Writes(b, kControl), (std::vector<uint32_t>{0x04, 0x44}));
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 1u);
    EXPECT_EQ(vboard::Board::get().smbus().log[0].protocol, SmbusTransaction::Byte);
    EXPECT_EQ(vboard::Board::get().smbus().log[0].command, 0x9A);
    ExpectReleased(b);
}

TEST(SmbusWord, LowByteInData0HighByteInData1) {
    Board &b = FreshBus(R"({"vrm": {"registers": {"0x07": "0x34", "0x08": "0x12"}}})");
    // This device serves a word from two neighbouring registers, low byte first: 0x34 + (0x12 <<
    // 8) = 0x1234.
    EXPECT_EQ(SmbusReadWord(0x20, 0x07), 0x1234);
    EXPECT_EQ(SmbusWriteWord(0x20, 0x2B, 0xBEEF), kResultSuccess);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x2B], 0xEF);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x2C], 0xBE);
    // Reads and writes share protocol code 3, so both send 0x0C and then 0x4C; the direction is in
    // the slave address alone.
    EXPECT_EQ(Writes(b, kControl), (std::vector<uint32_t>{0x0C, 0x4C, 0x0C, 0x4C}));
}

TEST(SmbusPec, SetForTheTransactionThenOffAgain) {
    Board &b = FreshBus();
    uint8_t data[1] = {0x21};
    uint32_t length = 1;
    // The 1 after the type asks for PEC.
    EXPECT_EQ(SmbusExecute(&SmbusIoBase, 0x20, 0x1D, kSmbusWriteByte, 1, &length, data), kResultSuccess);
    // PEC adds bit 0x80 to both control writes: 0x80 | 0x08 = 0x88, then 0xC8 with the start bit.
    EXPECT_EQ(Writes(b, kControl), (std::vector<uint32_t>{0x88, 0xC8}));
    EXPECT_EQ(Writes(b, kAux), (std::vector<uint32_t>{0x01, 0x00}));
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 1u);
    EXPECT_TRUE(vboard::Board::get().smbus().log[0].pec);

    b.ports.clear_log();
    EXPECT_EQ(SmbusWriteByte(0x20, 0x1D, 0x22), kResultSuccess);
    EXPECT_EQ(Writes(b, kControl), (std::vector<uint32_t>{0x08, 0x48}));
    // The closing write of 0 is made even when PEC was never turned on, so a transaction does not
    // depend on what the last one left behind.
    EXPECT_EQ(Writes(b, kAux), std::vector<uint32_t>{0x00});
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 2u);
    EXPECT_FALSE(vboard::Board::get().smbus().log[1].pec);
    EXPECT_EQ(vboard::Board::get().smbus().aux_control(), 0);
}

TEST(SmbusFailure, NoDeviceIsADeviceError) {
    Board &b = FreshBus(R"({"vrm": {"present": false}})");
    // Reads hide the device error behind a 0, so the log is what proves that all three calls went
    // out to the bus.
    EXPECT_EQ(SmbusReadByte(0x20, 0x07), 0);
    EXPECT_EQ(SmbusWriteByte(0x20, 0x1D, 1), kResultDeviceError);
    EXPECT_EQ(SmbusReadWord(0x20, 0x07), 0);
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 3u);
    for (const SmbusTransaction &t : vboard::Board::get().smbus().log) EXPECT_EQ(t.outcome, SmbusTransaction::NoDevice);
    ExpectReleased(b);
    EXPECT_EQ(vboard::Board::get().smbus().status(), 0) << "flags cleared at the end";
}

TEST(SmbusFailure, AControllerThatNeverCompletesTimesOut) {
    Board &b = FreshBus(R"({"smbus": {"never_completes": true}})");
    EXPECT_EQ(SmbusWriteByte(0x20, 0x1D, 1), kResultDeviceError);
    // One read of port 0xED goes with each completion poll. The finishing reads of host status add
    // none, or this count would be higher.
    EXPECT_EQ(Reads(b, 0xED), 0x6000u) << "the completion wait's bus delays";
    // Acquire (2 reads), 0x6000 polls, 0x3FFF finishing reads.
    EXPECT_EQ(Reads(b, kStatus), 2u + 0x6000u + 0x3FFFu);
    // A single entry shows that a transaction which timed out is not tried again.
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 1u);
    EXPECT_EQ(vboard::Board::get().smbus().log[0].outcome, SmbusTransaction::Hung);
    ExpectReleased(b);
}

TEST(SmbusSemaphore, HeldByTheFirmwareTheTransactionGoesAheadAndLeavesItHeld) {
    Board &b = FreshBus(R"({"smbus": {"firmware_holds_semaphore": true}})");
    EXPECT_EQ(SmbusWriteByte(0x20, 0x1D, 0x5C), kResultSuccess);
    EXPECT_EQ(b.clock.sleep_calls(), 0u) << "BusyWaitMs spins, it does not sleep";
    // That makes 1004 reads. After 1000 polls the driver stops waiting and runs the transaction
    // without owning the semaphore.
    EXPECT_EQ(Reads(b, kStatus), 1u + 1000u + 1u + 1u + 1u)
        << "first read, 1000 polls, once more, completion, finish";
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x1D], 0x5C);
    // A one in bit 0x40 would free the firmware's claim, so the result flags have to be cleared
    // with that bit left at zero.
    for (uint32_t v : Writes(b, kStatus)) EXPECT_EQ(v & 0x40, 0u) << "not ours to free";
    EXPECT_TRUE(vboard::Board::get().smbus().firmware_holds_semaphore());
    EXPECT_EQ(vboard::Board::get().smbus().foreign_releases, 0u);
}

TEST(SmbusSemaphore, TakenOnceTheFirmwareLetsGo) {
    Board &b = FreshBus(R"({"smbus": {"firmware_holds_semaphore": true}})");
    // The callback runs once the board's clock has moved on by 20, in the middle of the driver's
    // wait.
    b.clock.at(b.clock.now() + 20, [] { vboard::Board::get().smbus().set_firmware_holds_semaphore(false); });
    EXPECT_EQ(SmbusWriteByte(0x20, 0x1D, 0x5C), kResultSuccess);
    // A loose bound, well below the 1004 reads of a wait that runs out: the driver stops polling
    // soon after the semaphore is free.
    EXPECT_LT(Reads(b, kStatus), 100u);
    ExpectReleased(b);
}

TEST(SmbusSemaphore, ReleasedOnEveryPath) {
    // The rows cover success, a missing device, a time-out and a stall in the middle of a block,
    // because each leaves the engine by another route and all of them must free the semaphore.
    struct Case {
        const char *name;
        const char *profile;
        uint32_t type;
        uint32_t length;
        uint8_t address;
        uint32_t expected;
    } cases[] = {
        {"byte read", "{}", kSmbusReadByte, 1, 0x20, kResultSuccess},
        {"no device", "{}", kSmbusWriteByte, 1, 0x33, kResultDeviceError},
        {"hung", R"({"smbus": {"never_completes": true}})", kSmbusReadWord, 2, 0x20, kResultDeviceError},
        {"block read", "{}", kSmbusReadBlock, 8, kBlockDevice, kResultSuccess},
        {"block write", "{}", kSmbusWriteBlock, 8, kBlockDevice, kResultSuccess},
        {"stalled block", R"({"smbus": {"byte_done_stalls": true}})", kSmbusReadBlock, 8, kBlockDevice,
         kResultDeviceError},
    };
    for (const Case &c : cases) {
        Board &b = FreshWithBlockDevice(32, c.profile);
        uint8_t data[32] = {1, 2, 3, 4, 5, 6, 7, 8};
        uint32_t length = c.length;
        EXPECT_EQ(SmbusExecute(&SmbusIoBase, c.address, 0, c.type, 0, &length, data), c.expected) << c.name;
        // The checks in ExpectReleased report a line inside the helper; this trace adds the name
        // of the row.
        SCOPED_TRACE(c.name);
        ExpectReleased(b);
    }
}

TEST(SmbusBlock, SeventyBytesInChunksOf31And31And8) {
    Board &b = FreshWithBlockDevice();
    // Two bytes more than are asked for; filled with 0xEE, they show any write past the end.
    uint8_t buffer[72];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(SmbusReadBlock(kBlockDevice, 0x10, 70, buffer), kResultSuccess);
    const auto &log = vboard::Board::get().smbus().log;
    ASSERT_EQ(log.size(), 3u);
    // The command moves on by the bytes already read: 0x10, then 0x2F, then 0x4E.
    const uint8_t commands[] = {0x10, 0x10 + 31, 0x10 + 62};
    // The device offers 32 bytes each time, yet the host takes 31, and the last chunk takes the 8
    // that remain of 70.
    const size_t sizes[] = {31, 31, 8};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].protocol, SmbusTransaction::Block);
        EXPECT_TRUE(log[i].read);
        EXPECT_EQ(log[i].command, commands[i]);
        EXPECT_EQ(log[i].data.size(), sizes[i]) << "the bytes the host took";
        EXPECT_TRUE(log[i].last_byte_flagged);
    }
    // Comparing the whole range catches a byte lost or repeated where chunks meet, at 31 and 62.
    for (int i = 0; i < 70; ++i) ASSERT_EQ(buffer[i], DeviceByte(0x10 + i)) << i;
    EXPECT_EQ(buffer[70], 0xEE);
    EXPECT_EQ(buffer[71], 0xEE);
    EXPECT_EQ(Writes(b, 0x406), (std::vector<uint32_t>{2, 2, 2}));
    const auto control = Writes(b, kControl);
    // Block protocol code 5 is 0x14 in the control register. Bit 0x20 flags the last byte, giving
    // 0x34, and the start bit gives 0x54.
    EXPECT_EQ(std::count(control.begin(), control.end(), 0x34u), 3) << "one last-byte per chunk";
    EXPECT_EQ(std::count(control.begin(), control.end(), 0x54u), 3);
}

TEST(SmbusBlock, WriteInChunksWithTheByteDoneHandshake) {
    Board &b = FreshWithBlockDevice();
    uint8_t data[40];
    // Counting from 1 keeps every byte different and none of them zero, so a skipped or shifted
    // byte is visible.
    for (int i = 0; i < 40; ++i) data[i] = uint8_t(i + 1);
    EXPECT_EQ(SmbusWriteBlock(kBlockDevice, 0x00, 40, data), kResultSuccess);
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 2u);
    EXPECT_EQ(vboard::Board::get().smbus().log[0].data.size(), 31u);
    EXPECT_EQ(vboard::Board::get().smbus().log[1].command, 31);
    EXPECT_EQ(vboard::Board::get().smbus().log[1].data.size(), 9u);
    // For a block write Data0 carries the byte count of the chunk, not data: 40 = 31 + 9.
    EXPECT_EQ(Writes(b, kData0), (std::vector<uint32_t>{31, 9}));
    for (const SmbusTransaction &t : vboard::Board::get().smbus().log) EXPECT_EQ(t.outcome, SmbusTransaction::Done);
    // The cast is unchecked. It holds because FreshWithBlockDevice put a register file at this
    // address.
    auto *dev = static_cast<vboard::SmbusRegisterFile *>(vboard::Board::get().smbus().device(kBlockDevice));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(dev->registers[i], i + 1) << i;
}

TEST(SmbusBlock, LengthFortyIsThirtyTwo) {
    // The device offers 40 as well, so the limit of 32, the largest SMBus block, has to come from
    // the driver.
    Board &b = FreshWithBlockDevice(40);
    uint8_t buffer[40];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint32_t length = 40;
    EXPECT_EQ(SmbusExecute(&SmbusIoBase, kBlockDevice, 0, kSmbusReadBlock, 0, &length, buffer), kResultSuccess);
    // The length is written back, so the caller learns that fewer bytes were moved than it asked
    // for.
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(buffer[31], DeviceByte(31));
    EXPECT_EQ(buffer[32], 0xEE);

    uint8_t data[40] = {};
    // The read has left 32 here; without setting 40 again the write would not test the limit.
    length = 40;
    EXPECT_EQ(SmbusExecute(&SmbusIoBase, kBlockDevice, 0, kSmbusWriteBlock, 0, &length, data), kResultSuccess);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(Writes(b, kData0), std::vector<uint32_t>{32});
    EXPECT_EQ(vboard::Board::get().smbus().log.back().data.size(), 32u);
}

TEST(SmbusBlock, ALargerBlockThanAskedForStoresOnlyWhatWasAskedFor) {
    FreshWithBlockDevice(32);
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    // The device sends 32 bytes and the buffer has 8, so storing the full block would run past the
    // buffer's end.
    uint32_t length = 4;
    EXPECT_EQ(SmbusExecute(&SmbusIoBase, kBlockDevice, 0x20, kSmbusReadBlock, 0, &length, buffer), kResultSuccess);
    EXPECT_EQ(length, 4u) << "the bytes stored, not the device's count";
    // Register 0x20 + 3 holds 0xA3, the last byte that may be stored.
    EXPECT_EQ(buffer[3], DeviceByte(0x23));
    EXPECT_EQ(buffer[4], 0xEE);
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 1u);
    // The log keeps both numbers: the count the device announced, 32, and the bytes the host took,
    // 4.
    EXPECT_EQ(vboard::Board::get().smbus().log[0].block_count, 32);
    EXPECT_EQ(vboard::Board::get().smbus().log[0].data.size(), 4u);
    EXPECT_TRUE(vboard::Board::get().smbus().log[0].last_byte_flagged) << "the read is ended at the device";
}

TEST(SmbusBlock, AStalledByteDoneEndsTheTransaction) {
    Board &b = FreshWithBlockDevice(32, R"({"smbus": {"byte_done_stalls": true}})");
    uint8_t buffer[8] = {};
    uint32_t length = 8;
    EXPECT_EQ(SmbusExecute(&SmbusIoBase, kBlockDevice, 0, kSmbusReadBlock, 0, &length, buffer),
              kResultDeviceError);
    // The length is updated on failure too, so a caller can tell how much of the buffer is valid.
    EXPECT_EQ(length, 1u) << "one byte came before the stall";
    // One write belongs to the byte that arrived; the other 0x6000 are the polls for the next one
    // until the wait runs out.
    EXPECT_EQ(Writes(b, 0xED).size(), 1u + 0x6000u) << "each byte-done poll echoes the status";
    ExpectReleased(b);

    // The controller stays stalled; a new board for the write.
    Board &w = FreshWithBlockDevice(32, R"({"smbus": {"byte_done_stalls": true}})");
    uint8_t data[8] = {};
    // The failed read left 1 in length, so the full 8 is set again.
    length = 8;
    EXPECT_EQ(SmbusExecute(&SmbusIoBase, kBlockDevice, 0, kSmbusWriteBlock, 0, &length, data),
              kResultDeviceError);
    EXPECT_EQ(Writes(w, 0xED).size(), 1u + 0x6000u);
    ExpectReleased(w);
}

// A device that stops answering after its first block read.
class OneBlockDevice : public vboard::SmbusRegisterFile {
public:
    std::vector<uint8_t> read_block(uint8_t command) override {
        // The block already under way is still delivered; the missing device is noticed when the
        // next transaction addresses it.
        present = false;
        return SmbusRegisterFile::read_block(command);
    }
};

TEST(SmbusBlock, AChunkedReadEndsAtTheFirstFailedChunk) {
    FreshBus();
    // Attached by hand, because the profile can describe a plain register file but not this class.
    vboard::Board::get().smbus().attach(kBlockDevice, std::make_shared<OneBlockDevice>());
    uint8_t buffer[100];
    // 100 bytes would take four chunks, 31 + 31 + 31 + 7. The log stops at two, so nothing is sent
    // after the failure.
    EXPECT_EQ(SmbusReadBlock(kBlockDevice, 0, 100, buffer), kResultDeviceError);
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 2u);
    EXPECT_EQ(vboard::Board::get().smbus().log[1].outcome, SmbusTransaction::NoDevice);
}

TEST(SmbusBlock, AnEmptyBlockEndsAChunkedRead) {
    // A block count of 0 makes the transfer succeed on the bus without bringing any data.
    FreshWithBlockDevice(0);
    uint8_t buffer[70];
    std::memset(buffer, 0xEE, sizeof buffer);
    // The chunk loop moves on by the bytes it received, and zero bytes would repeat the same
    // command without end. An empty block is therefore reported as a device error.
    EXPECT_EQ(SmbusReadBlock(kBlockDevice, 0, 70, buffer), kResultDeviceError);
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 1u) << "not asked again for ever";
    EXPECT_EQ(buffer[0], 0xEE);
}

}  // namespace
