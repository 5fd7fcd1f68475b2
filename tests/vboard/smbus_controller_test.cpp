// The board's SMBus host controller and the devices behind it, driven through its
// I/O ports as a driver would.
#include <gtest/gtest.h>

#include <vector>

#include "support/fresh_board.h"
#include "vboard/board.h"
#include "vboard/devices/rail_regulator.h"
#include "vboard/devices/smbus_controller.h"
#include "vboard/devices/vrm_controller.h"

using testsupport::Fresh;
using vboard::Board;
using vboard::Json;
using vboard::SmbusController;
using vboard::SmbusTransaction;

namespace {

// The port constants below are offsets from this base, so tests that use them need a profile that
// leaves the controller's base at 0xEFA0. A test that moves the base has to spell its ports out.
constexpr uint16_t kBase = 0xEFA0;
constexpr uint16_t kStatus = kBase, kControl = kBase + 2, kCommand = kBase + 3, kSlave = kBase + 4,
                   kData0 = kBase + 5, kData1 = kBase + 6, kBlock = kBase + 7, kAux = kBase + 0x0D;

uint8_t In(Board &b, uint16_t port) { return static_cast<uint8_t>(b.ports.read(port, 1)); }
void Out(Board &b, uint16_t port, uint8_t value) { b.ports.write(port, value, 1); }

// The control write comes last because bit 0x40 in it starts the transaction with whatever the
// command and slave registers hold by then. The slave byte is the 7-bit address shifted left with
// the read flag in bit 0: 0x41 reads from device 0x20 and 0x40 writes to it.
void Start(Board &b, uint8_t slave, uint8_t command, uint8_t control) {
    Out(b, kCommand, command);
    Out(b, kSlave, slave);
    Out(b, kControl, control | 0x40);
}

TEST(SmbusController, DecodesAtTheBaseItsPciFunctionHolds) {
    // Bit 0 of a PCI base address register marks I/O space and is not part of the address, so
    // 0xF041 has to decode at 0xF040.
    Board &b = Fresh(R"({"pci": {"00:1f.4": {"0x20": "0x0000F041"}}})");
    EXPECT_EQ(vboard::Board::get().smbus().base(), 0xF040);
    EXPECT_EQ(In(b, 0xF040), 0x00);
    EXPECT_EQ(In(b, kBase), 0xFF) << "the old base floats";

    Board &none = Fresh(R"({"pci": {"00:1f.4": null}})");
    EXPECT_EQ(vboard::Board::get().smbus().base(), 0);
    EXPECT_EQ(In(none, 0x0000), 0xFF) << "no base, no decode";
}

TEST(SmbusController, TheInUseSemaphore) {
    Board &b = Fresh();
    EXPECT_EQ(In(b, kStatus) & 0x40, 0) << "free: this read takes it";
    EXPECT_EQ(In(b, kStatus) & 0x40, 0x40);
    // 0xBF has each bit set except 0x40, so it clears the other flags and must leave the semaphore
    // alone.
    Out(b, kStatus, 0xBF);
    EXPECT_EQ(In(b, kStatus) & 0x40, 0x40) << "0xBF leaves it";
    Out(b, kStatus, 0x40);
    // Asked of the device object and not through the port, because a status read through the port
    // would take the semaphore again.
    EXPECT_FALSE(vboard::Board::get().smbus().semaphore_taken());
    EXPECT_EQ(In(b, kStatus) & 0x40, 0);
}

TEST(SmbusController, ASemaphoreTheFirmwareHolds) {
    Board &b = Fresh(R"({"smbus": {"firmware_holds_semaphore": true}})");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(In(b, kStatus) & 0x40, 0x40);
    Out(b, kStatus, 0x40);
    EXPECT_EQ(vboard::Board::get().smbus().foreign_releases, 1u) << "the host freed what was not its own";
    // The hold is set afresh before it is dropped, so the last read finds a semaphore the firmware
    // gave up, whatever the host's write above did to it.
    vboard::Board::get().smbus().set_firmware_holds_semaphore(true);
    vboard::Board::get().smbus().set_firmware_holds_semaphore(false);
    EXPECT_EQ(In(b, kStatus) & 0x40, 0);
}

TEST(SmbusController, ByteDataReadAndWriteOneToClearFlags) {
    Board &b = Fresh(R"({"vrm": {"registers": {"0x14": "0x47"}}})");
    Start(b, 0x41, 0x14, 0x08);
    EXPECT_EQ(In(b, kData0), 0x47);
    // The mask drops bits 0x60, the in-use bit among them, and leaves the busy, done, error and
    // byte-done flags to compare.
    EXPECT_EQ(vboard::Board::get().smbus().status() & 0x9F, 0x02);
    Out(b, kStatus, 0x04);
    EXPECT_EQ(vboard::Board::get().smbus().status() & 0x02, 0x02) << "only the flags written are cleared";
    Out(b, kStatus, 0x02);
    EXPECT_EQ(vboard::Board::get().smbus().status() & 0x02, 0);

    // A write takes its data from the data register at the start, so the byte must be loaded
    // first. Slave 0x40 has the read bit clear, which turns the same 0x08 protocol into a write.
    Out(b, kData0, 0x99);
    Start(b, 0x40, 0x0D, 0x08);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x0D], 0x99);
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 2u);
    EXPECT_EQ(vboard::Board::get().smbus().log[1].protocol, SmbusTransaction::ByteData);
    EXPECT_FALSE(vboard::Board::get().smbus().log[1].read);
    EXPECT_EQ(vboard::Board::get().smbus().log[1].data, std::vector<uint8_t>{0x99});
}

TEST(SmbusController, WordSendAndReceiveByte) {
    Board &b = Fresh(R"({"rail_regulator": {"registers": {"0x01": "0x12", "0x02": "0x34"}}})");
    // A word read spans two registers: register 1 arrives in data 0 as the low byte and register 2
    // in data 1.
    Start(b, 0x21, 0x01, 0x0C);
    EXPECT_EQ(In(b, kData0), 0x12);
    EXPECT_EQ(In(b, kData1), 0x34);
    Start(b, 0x20, 0x02, 0x04);  // send byte: the pointer to register 2
    // The command byte 0x00 plays no part in a receive byte. The device answers from the pointer
    // the send byte left, hence 0x34 from register 2.
    Start(b, 0x21, 0x00, 0x04);  // receive byte
    EXPECT_EQ(In(b, kData0), 0x34);
    EXPECT_EQ(vboard::Board::get().smbus().log[1].command, 0x02);
    EXPECT_EQ(vboard::Board::get().smbus().log[1].protocol, SmbusTransaction::Byte);
}

TEST(SmbusController, NoDeviceSetsDeviceError) {
    Board &b = Fresh(R"({"rail_regulator": {"present": false}})");
    // Slave 0x21 is the regulator's address 0x10, here marked absent. The mask 0x06 proves that
    // the error flag is set and the done flag is not.
    Start(b, 0x21, 0x01, 0x08);
    EXPECT_EQ(vboard::Board::get().smbus().status() & 0x06, 0x04);
    Start(b, 0x67, 0x01, 0x08);
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 2u);
    EXPECT_EQ(vboard::Board::get().smbus().log[1].outcome, SmbusTransaction::NoDevice);
}

TEST(SmbusController, BlockReadWithByteDoneAndTheLastByteBit) {
    Board &b = Fresh(R"({"smbus": {"devices": {"0x50": {"registers": {"0x10": 1, "0x11": 2, "0x12": 3},
                                                            "block_count": 3}}}})");
    Start(b, 0xA1, 0x10, 0x14);
    EXPECT_EQ(vboard::Board::get().smbus().status() & 0x83, 0x81) << "busy, first byte ready";
    EXPECT_EQ(In(b, kData0), 3);
    EXPECT_EQ(In(b, kBlock), 1);
    // Writing the byte-done flag acknowledges the current byte and moves on to the next. The flag
    // reads as set straight afterwards because the second byte is ready at once.
    Out(b, kStatus, 0x80);
    EXPECT_EQ(vboard::Board::get().smbus().status() & 0x80, 0x80);
    EXPECT_EQ(In(b, kBlock), 2);
    // 0x34 is the block protocol 0x14 plus the last-byte bit 0x20, without the start bit, since
    // the transfer is still running. It goes in before the acknowledge, so the transfer ends after
    // two bytes although the device announced three.
    Out(b, kControl, 0x34);
    Out(b, kStatus, 0x80);
    EXPECT_EQ(vboard::Board::get().smbus().status() & 0x83, 0x02) << "done after the byte flagged last";
    const SmbusTransaction &t = vboard::Board::get().smbus().log.back();
    EXPECT_EQ(t.data, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(t.block_count, 3);
    EXPECT_TRUE(t.last_byte_flagged);
    EXPECT_EQ(t.outcome, SmbusTransaction::Done);
}

TEST(SmbusController, BlockWriteTakesEachByteAtByteDone) {
    Board &b = Fresh(R"({"smbus": {"devices": {"0x50": {}}}})");
    // For a block write data 0 carries the count, and the first byte must be in the block register
    // before the start.
    Out(b, kData0, 2);
    Out(b, kBlock, 0x11);
    Start(b, 0xA0, 0x20, 0x14);
    EXPECT_EQ(vboard::Board::get().smbus().status() & 0x80, 0x80);
    // The next byte is loaded before the acknowledge, which is what sends it. Acknowledging first
    // would send 0x11 again.
    Out(b, kBlock, 0x22);
    Out(b, kStatus, 0x80);
    EXPECT_EQ(vboard::Board::get().smbus().status() & 0x83, 0x81);
    Out(b, kStatus, 0x80);
    EXPECT_EQ(vboard::Board::get().smbus().status() & 0x83, 0x02);
    // The cast is unchecked, so it relies on devices declared in the profile being register files.
    auto *dev = static_cast<vboard::SmbusRegisterFile *>(vboard::Board::get().smbus().device(0x50));
    EXPECT_EQ(dev->registers[0x20], 0x11);
    EXPECT_EQ(dev->registers[0x21], 0x22);
    EXPECT_EQ(vboard::Board::get().smbus().log.back().data, (std::vector<uint8_t>{0x11, 0x22}));
}

TEST(SmbusController, PecNeedsBothControlBits) {
    Board &b = Fresh();
    // Three starts cover the auxiliary enable and control bit 0x80 together, then each one alone.
    // Only the first may log an error-checked transfer.
    Out(b, kAux, 0x01);
    Start(b, 0x41, 0x14, 0x88);
    Out(b, kAux, 0x00);
    Start(b, 0x41, 0x14, 0x88);
    Out(b, kAux, 0x01);
    Start(b, 0x41, 0x14, 0x08);
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 3u);
    EXPECT_TRUE(vboard::Board::get().smbus().log[0].pec);
    EXPECT_FALSE(vboard::Board::get().smbus().log[1].pec);
    EXPECT_FALSE(vboard::Board::get().smbus().log[2].pec);
}

TEST(SmbusController, AControllerThatNeverCompletes) {
    Board &b = Fresh(R"({"smbus": {"never_completes": true}})");
    Start(b, 0x41, 0x14, 0x08);
    // Polling through the port also takes the semaphore, which the mask hides. The repeated reads
    // must neither finish the transaction nor log another.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(In(b, kStatus) & 0x9F, SmbusController::kHostBusy);
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 1u);
    EXPECT_EQ(vboard::Board::get().smbus().log[0].outcome, SmbusTransaction::Hung);
}

TEST(SmbusDevices, RegistersComeFromTheProfile) {
    Fresh(R"({"vrm": {"registers": {"0x2E": "0x44"}}, "rail_regulator": {"registers": {"0x03": "0x85"}}})");
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x2E], 0x44);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x14], 0xBF) << "the built-in contents stay";
    EXPECT_EQ(vboard::Board::get().rail_regulator().registers[0x03], 0x85);
    // The top bit is the sign and the rest the magnitude, so 0x85 is -5. Read as two's complement
    // it would be -123.
    EXPECT_EQ(vboard::RailRegulator::steps(0x85), -5);
    EXPECT_EQ(vboard::VrmController::vid_millivolts(71), 600);
    // device() takes the 7-bit address: 0x20 here is slave 0x40 or 0x41 on the wire, and 0x10 is
    // 0x20 or 0x21.
    EXPECT_EQ(vboard::Board::get().smbus().device(0x20), &vboard::Board::get().vrm());
    EXPECT_EQ(vboard::Board::get().smbus().device(0x10), &vboard::Board::get().rail_regulator());
}

}  // namespace
