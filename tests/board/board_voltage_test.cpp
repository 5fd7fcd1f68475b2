// The board voltage rows of group 0x03 in libBrindle.so as a host sees them: the VRM
// controller's core and graphics rails, the board-rail regulator's rails and the
// pad-switched rails, judged by the SMBus transactions, the pads and the settings
// variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_host.h"
#include "vboard/devices/pch_gpio.h"
#include "vboard/devices/rail_regulator.h"
#include "vboard/devices/smbus_controller.h"
#include "vboard/firmware/variable_store.h"
#include "vboard/devices/vrm_controller.h"

using vboard::Board;
using vboard::Json;
using vboard::SmbusTransaction;

// Its helpers share names with its neighbours' in the executable's one unit.
namespace board_voltage_test {
namespace {

// Compared against word 0 of the host's status block. A successful read may also carry 0x20 there,
// which Value() masks off, so these exact values suit a Set() and reads that are known to come
// back without that bit.
constexpr uint32_t kOk = 1, kFailed = 0;
// These are bits of one operation word: save and apply together are 3, and 0 asks for neither.
constexpr uint32_t kSave = 1, kApply = 2;

constexpr uint32_t kCoreVoltage = 0x03020027, kGfxVoltage = 0x03020061;
constexpr uint32_t kDram = 0x0302001B, kCpuInput = 0x03020034, kPllTermination = 0x03020036;
constexpr uint32_t kSmallRail = 0x03020035, kPchCore = 0x03020037, kPch105 = 0x03020038,
                   kPch18 = 0x03020039;

// SMBus byte transactions as (device, read?, register, byte).
struct Bus {
    // For a read the value is the byte the device returned, for a write the byte sent to it, so
    // one vector can hold a whole read-modify-write sequence.
    uint8_t address;
    bool read;
    uint8_t reg, value;
    // EXPECT_EQ on two vectors of Bus needs this. Direction counts as well as data, so a read
    // never matches a write of the same byte.
    bool operator==(const Bus &o) const {
        return address == o.address && read == o.read && reg == o.reg && value == o.value;
    }
};
// gtest prints mismatches through this. The casts to int matter: a uint8_t would be streamed as a
// character rather than a number.
std::ostream &operator<<(std::ostream &os, const Bus &a) {
    return os << std::hex << int(a.address) << (a.read ? " read " : " write ") << int(a.reg) << "="
              << int(a.value);
}
// Keeps the log's order, so comparing the result checks the sequence of transactions and not just
// the set of them. A transaction of another protocol fails the test here, and one without data
// shows as byte 0.
std::vector<Bus> Traffic() {
    std::vector<Bus> out;
    for (const SmbusTransaction &t : vboard::Board::get().smbus().log) {
        EXPECT_EQ(t.protocol, SmbusTransaction::ByteData);
        out.push_back({t.address, t.read, t.command, t.data.empty() ? uint8_t(0) : t.data[0]});
    }
    return out;
}
// 0x20 is the address at which the VRM controller is expected; the board-rail regulator's traffic
// further down is at 0x10.
Bus VrmRead(uint8_t reg, uint8_t v) { return {0x20, true, reg, v}; }
Bus VrmWrite(uint8_t reg, uint8_t v) { return {0x20, false, reg, v}; }

// Builds a board profile that presets controller registers, keyed by hex strings. It has to be
// passed to Load(), because the module picks up the mode registers while it is being loaded.
Json VrmRegisters(const Json &registers) { return {{"vrm", {{"registers", registers}}}}; }

// The SMBus and pad logs start empty after the load; after each host call the bus
// semaphore is free and nothing is mapped.
class BoardVoltages : public testsupport::ModuleHost {
protected:
    // Loading itself reads the mode registers and traces them. Without this clear, the exact
    // traffic comparisons in the tests would begin with those reads.
    void AfterLoad() override { ClearLogs(); }
    void AfterCall(uint32_t) override {
        EXPECT_FALSE(vboard::Board::get().smbus().semaphore_taken());
        EXPECT_EQ(Board::get().memory.live_mappings(), 0u);
    }
    // Resets the trace together with the three device logs, so that a later Traced() can't be
    // satisfied by a line from the load.
    void ClearLogs() {
        vboard::Board::get().smbus().log.clear();
        vboard::Board::get().pch_gpio().log.clear();
        vboard::Board::get().variables().requests.clear();
        Board::get().debug.reset(false);
    }
    // Hides the base class's Get(), hence the qualified call. The value is copied out even when
    // the status is a failure, so a caller has to look at the returned status first.
    uint32_t Get(uint32_t id, uint32_t *value) {
        const testsupport::Status s = ModuleHost::Get(id);
        *value = s.word[2];
        return s.word[0];
    }
    // For reads that must succeed. Status 0x21 passes as well as 1, because bit 0x20 is masked off
    // before the comparison.
    uint32_t Value(uint32_t id) {
        uint32_t v = 0;
        EXPECT_EQ(Get(id, &v) & ~0x20u, kOk) << std::hex << id;  // at its default or not
        return v;
    }
    uint32_t Set(uint32_t id, uint32_t value, uint32_t operation) {
        return ModuleHost::Set(id, value, operation).word[0];
    }
};

// ---- VRM rails ----------------------------------------------------------------

TEST_F(BoardVoltages, OffsetModeDescriptorAndReadings) {
    Load();  // the board's VRM runs both rails in offset mode
    uint32_t d[10];
    Info(kCoreVoltage, d);
    // In offset mode the range is centred on "no offset": 255 positions, 0 to 254, with 127 as the
    // default. The minimum is a negative number in 24 bits: 0x1000000 - 0xFFFD85 = 635, which is
    // 127 steps of 5 below zero.
    EXPECT_EQ(d[2], 0x08000000u);
    EXPECT_EQ(d[3], 127u);
    EXPECT_EQ(d[4], 0x00FFFD85u);
    EXPECT_EQ(d[5], 5u);
    EXPECT_EQ(d[6], 255u);

    // The register is a two's complement byte and the position is 127 plus its value: 0x81 is -127
    // and gives 0, 0xFF is -1 and gives 126. The exception is 0x80, which would be -128 and fall
    // below position 0; it reads as no offset, 127.
    struct Case {
        uint8_t reg;
        uint32_t position;
    } cases[] = {{0x00, 127}, {0x01, 128}, {0x7F, 254}, {0x80, 127}, {0x81, 0}, {0xFF, 126}};
    for (const Case &c : cases) {
        vboard::Board::get().vrm().registers[0x07] = c.reg;
        vboard::Board::get().vrm().registers[0x2B] = c.reg;
        vboard::Board::get().smbus().log.clear();
        EXPECT_EQ(Value(kCoreVoltage), c.position) << std::hex << int(c.reg);
        EXPECT_EQ(Value(kGfxVoltage), c.position) << std::hex << int(c.reg);
        // Each rail is read with a single transaction from its first offset register, and the mode
        // registers are not read again. The two Value() calls above fix the order.
        EXPECT_EQ(Traffic(), (std::vector<Bus>{VrmRead(0x07, c.reg), VrmRead(0x2B, c.reg)}));
    }
}

TEST_F(BoardVoltages, OffsetModeWritesEveryOffsetRegisterOfTheRail) {
    // Mode register 1 bit 6 is what reads as absolute; 0x3F keeps it clear.
    Load(VrmRegisters({{"0x1D", "0x3F"}, {"0x1E", "0x00"}, {"0x39", "0x3F"}, {"0x3A", "0x00"}}));
    EXPECT_EQ(Set(kGfxVoltage, 128, kApply), kOk);
    // Both mode registers are read, changed and written back before any offset goes out. 0x3F
    // becomes 0x2F (bit 4 cleared) and 0x00 becomes 0x20 (bit 5 set), with the other bits
    // preserved. Position 128 is one step above 127, hence code 0x01 in both offset registers of
    // the graphics rail.
    EXPECT_EQ(Traffic(), (std::vector<Bus>{VrmRead(0x39, 0x3F), VrmWrite(0x39, 0x2F),
                                           VrmRead(0x3A, 0x00), VrmWrite(0x3A, 0x20),
                                           VrmWrite(0x2B, 0x01), VrmWrite(0x2C, 0x01)}));
    EXPECT_TRUE(Traced("mevoC4+ nVolIndex  : 0x1\r\n"));

    // The reverse of the reading: code = position - 127 as a byte, so position 0 is -127 = 0x81
    // and position 254 is 127 = 0x7F.
    struct Case {
        uint32_t position;
        uint8_t code;
    } cases[] = {{127, 0x00}, {128, 0x01}, {0, 0x81}, {254, 0x7F}};
    for (const Case &c : cases) {
        vboard::Board::get().smbus().log.clear();
        EXPECT_EQ(Set(kCoreVoltage, c.position, kApply), kOk);
        // The core rail has four offset registers where graphics has two. A reading uses only
        // 0x07, so a stale value in one of the others would go unnoticed unless all four are
        // checked here.
        for (uint8_t reg : {0x07, 0x08, 0x09, 0x0A}) EXPECT_EQ(vboard::Board::get().vrm().registers[reg], c.code) << c.position;
        EXPECT_EQ(vboard::Board::get().vrm().registers[0x1D] & 0x10, 0) << "offset mode selected";
        EXPECT_EQ(vboard::Board::get().vrm().registers[0x1E] & 0x20, 0x20) << "offsets added";
        EXPECT_EQ(Value(kCoreVoltage), c.position);
    }
}

TEST_F(BoardVoltages, AbsoluteModeReadingsAndWritings) {
    // Bit 6 in 0x1D makes the core rail absolute, and bit 5 clear in 0x1E means that no offset is
    // added to the VID.
    Load(VrmRegisters({{"0x1D", "0x40"}, {"0x1E", "0x00"}, {"0x14", "0x47"}}));
    uint32_t d[10];
    Info(kCoreVoltage, d);
    // In absolute mode the range starts at 600 with a step of 5, so the last of the 221 positions,
    // 220, is 600 + 220 * 5 = 1700.
    EXPECT_EQ(d[3], 0u);
    EXPECT_EQ(d[4], 600u);
    EXPECT_EQ(d[5], 5u);
    EXPECT_EQ(d[6], 221u);
    EXPECT_EQ(Value(kCoreVoltage), 0u) << "VID 0x47 is 600 mV";
    // One read is the whole traffic since the load, so the Info() call above put nothing on the
    // bus.
    EXPECT_EQ(Traffic(), (std::vector<Bus>{VrmRead(0x14, 0x47)}));
    // This line traces the raw VID, and the mevoD1+ line the position after 71 has been
    // subtracted.
    EXPECT_TRUE(Traced("mevoD0+ dCurrentIndex  : 0x47, dID  : 0x3020027, ModeValue1  : 0x40\r\n"));
    EXPECT_TRUE(Traced("mevoD1+ dOutValue  : 0x0\r\n"));

    vboard::Board::get().smbus().log.clear();
    EXPECT_EQ(Set(kCoreVoltage, 100, kApply), kOk);
    // Position 100 is VID 100 + 71 = 171 = 0xAB. Bit 4 is set in 0x1D to select the VID, where
    // offset mode clears it, and bit 5 stays clear in 0x1E. The VID fits in a byte, so no offset
    // register is written.
    EXPECT_EQ(Traffic(), (std::vector<Bus>{VrmRead(0x1D, 0x40), VrmWrite(0x1D, 0x50),
                                           VrmRead(0x1E, 0x00), VrmWrite(0x1E, 0x00),
                                           VrmWrite(0x14, 0xAB)}));
    EXPECT_TRUE(Traced("mevoC1+ nVolIndex  : 0xAB\r\n"));
    EXPECT_EQ(Value(kCoreVoltage), 100u);

    // Past the highest VID the rest goes to the offset registers, added again.
    vboard::Board::get().smbus().log.clear();
    EXPECT_EQ(Set(kCoreVoltage, 200, kApply), kOk);
    // 200 + 71 = 271 is 16 more than the highest VID 255, so 0x10 goes to all four offset
    // registers and 0xFF to the VID register. Order matters: bit 5 of 0x1E is cleared first, the
    // offsets are written while they are not being added, then the bit is set, and the VID comes
    // last.
    EXPECT_EQ(Traffic(), (std::vector<Bus>{VrmRead(0x1D, 0x50), VrmWrite(0x1D, 0x50),
                                           VrmRead(0x1E, 0x00), VrmWrite(0x1E, 0x00),
                                           VrmWrite(0x07, 0x10), VrmWrite(0x08, 0x10),
                                           VrmWrite(0x09, 0x10), VrmWrite(0x0A, 0x10),
                                           VrmRead(0x1E, 0x00), VrmWrite(0x1E, 0x20),
                                           VrmWrite(0x14, 0xFF)}));
    EXPECT_EQ(Value(kCoreVoltage), 200u) << "VID 0xFF and 0x10 steps of offset";

    // Back below the highest VID the offsets are no longer added.
    EXPECT_EQ(Set(kCoreVoltage, 150, kApply), kOk);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x1E] & 0x20, 0);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x14], 71 + 150);
    // With bit 5 clear the reading has to be 150, whatever the offset registers still hold from
    // the apply of position 200.
    EXPECT_EQ(Value(kCoreVoltage), 150u);
}

TEST_F(BoardVoltages, AbsoluteGraphicsRailUsesItsOwnRegisters) {
    Load(VrmRegisters({{"0x39", "0x40"}, {"0x3A", "0x20"}, {"0x32", "0xFF"}, {"0x2B", "0x05"}}));
    // 255 - 71 + 5 = 189 = 0xBD. The offset counts because bit 5 is set in 0x3A.
    EXPECT_EQ(Value(kGfxVoltage), 0xFFu - 71 + 5) << "the offset register is added";
    EXPECT_TRUE(Traced("mevoD2+ dOutValue  : 0xBD\r\n"));
    vboard::Board::get().smbus().log.clear();
    EXPECT_EQ(Set(kGfxVoltage, 210, kApply), kOk);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x32], 0xFF);
    // 210 + 71 = 281, which leaves 26 = 0x1A for the offset registers once the VID stands at 0xFF.
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x2B], 210 + 71 - 0xFF);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x2C], 210 + 71 - 0xFF);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x07], 0) << "the core rail is left alone";
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x3A] & 0x20, 0x20);
    EXPECT_EQ(Value(kGfxVoltage), 210u);
}

// A VID the controller does not give has no position: the absolute-mode read answers
// ITEM_FAILED (0 would count 71 steps below position 0). The offset-mode rail, whose
// failed read is the "no offset" register value, still answers as before.
TEST_F(BoardVoltages, AFailedVidReadAnswersFailed) {
    Load(VrmRegisters({{"0x1D", "0x40"}, {"0x1E", "0x00"}, {"0x14", "0x50"}}));
    // Proves that the rail reads properly first, 80 - 71 = 9, so the failure below can only come
    // from the controller no longer answering.
    EXPECT_EQ(Value(kCoreVoltage), 0x50u - 71) << "with the controller answering";
    vboard::Board::get().vrm().present = false;  // it stops acknowledging after the module was loaded
    vboard::Board::get().smbus().log.clear();
    Board::get().debug.reset(false);
    // The call is seeded with 0xDEAD so that an untouched value can be told from one the module
    // wrote, including a 0.
    testsupport::Status s = ModuleHost::Get(kCoreVoltage, 0xDEAD);
    EXPECT_EQ(s.status(), kFailed);
    EXPECT_EQ(s.value(), 0xDEADu) << "the host's value is left alone";
    ASSERT_EQ(vboard::Board::get().smbus().log.size(), 1u) << "one read of the VID register, as before";
    EXPECT_EQ(vboard::Board::get().smbus().log[0].command, 0x14);
    // The mode value still shows 0x40 with the controller silent: it was kept from the load, which
    // is also why a single transaction is logged.
    EXPECT_TRUE(Traced("mevoD0+ dCurrentIndex  : 0x0, dID  : 0x3020027, ModeValue1  : 0x40\r\n"));
    EXPECT_FALSE(Traced("mevoD1+")) << "no position is traced";
    uint32_t value = 0;
    EXPECT_EQ(Get(kGfxVoltage, &value), kOk) << "the graphics rail runs in offset mode";
    EXPECT_EQ(value, 127u);
}

TEST_F(BoardVoltages, VrmRailsKeepNothingForTheNextBoot) {
    Load();
    const auto before = vboard::Board::get().vrm().registers;
    // Neither a save alone nor an operation of 0 may reach the controller or the settings
    // variable, yet both are answered with success.
    EXPECT_EQ(Set(kCoreVoltage, 130, kSave), kOk);
    EXPECT_EQ(Set(kGfxVoltage, 130, 0), kOk);
    EXPECT_TRUE(vboard::Board::get().smbus().log.empty());
    EXPECT_TRUE(vboard::Board::get().variables().requests.empty());
    EXPECT_EQ(vboard::Board::get().vrm().registers, before);
    // The requested position, 130 = 0x82, is traced even though nothing is written.
    EXPECT_TRUE(Traced("mevoC0+ dCurrentIndex  : 0x82\r\n"));
}

// A position past the range would wrap into the sign of the offset registers (or of
// the regulator's codes): refused before anything is written.
TEST_F(BoardVoltages, PositionsPastTheRangeAreRefused) {
    Load();
    const auto vrmBefore = vboard::Board::get().vrm().registers;
    const auto railBefore = vboard::Board::get().rail_regulator().registers;
    // The first entry of each kind sits just past its range: 255 positions end at 254, 161 at 160
    // and 61 at 60. For the VRM, 255 - 127 = 128 would become 0x80, the byte that reads as no
    // offset.
    struct Case {
        uint32_t id, position;
    } cases[] = {{kCoreVoltage, 255}, {kGfxVoltage, 300}, {kDram, 161}, {kCpuInput, 61},
                 {kPllTermination, 0xFFFFFFFF}};
    // Both bits are set, so a refusal has to stop the save as well as the apply; the checks after
    // the loop cover each.
    for (const Case &c : cases) EXPECT_EQ(Set(c.id, c.position, kSave | kApply), kFailed) << std::hex << c.id;
    EXPECT_TRUE(vboard::Board::get().smbus().log.empty());
    EXPECT_TRUE(vboard::Board::get().variables().requests.empty());
    EXPECT_EQ(vboard::Board::get().vrm().registers, vrmBefore);
    EXPECT_EQ(vboard::Board::get().rail_regulator().registers, railBefore);
}

// ---- board-rail regulator --------------------------------------------------------

TEST_F(BoardVoltages, RegulatorRailsAreSignAndMagnitudeFromTheZeroPosition) {
    Load();
    uint32_t d[10];
    Info(kDram, d);
    // 40 is the DRAM rail's zero position, where the code is 0x00, and 161 positions put the last
    // one at 160. The cases below use both ends.
    EXPECT_EQ(d[3], 40u);
    EXPECT_EQ(d[4], 0xFE0186A0u);
    EXPECT_EQ(d[5], 500u);
    EXPECT_EQ(d[6], 161u);

    // Bit 7 is the sign and the low bits are the distance from the rail's zero position. DRAM
    // position 35 is 5 below 40, so 0x85, and position 0 is 0x80 + 40 = 0xA8. This differs from
    // the VRM's offset bytes, where -1 is 0xFF and not 0x81. The zero positions are 40, 30 and 25.
    struct Case {
        uint32_t id;
        uint8_t reg;
        uint32_t position;
        uint8_t code;
    } cases[] = {
        {kDram, 0x03, 40, 0x00}, {kDram, 0x03, 42, 0x02}, {kDram, 0x03, 35, 0x85},
        {kDram, 0x03, 0, 0xA8},  {kDram, 0x03, 160, 0x78},
        {kCpuInput, 0x01, 30, 0x00}, {kCpuInput, 0x01, 0, 0x9E}, {kCpuInput, 0x01, 60, 0x1E},
        {kPllTermination, 0x02, 25, 0x00}, {kPllTermination, 0x02, 24, 0x81},
        {kPllTermination, 0x02, 100, 0x4B},
    };
    for (const Case &c : cases) {
        vboard::Board::get().smbus().log.clear();
        EXPECT_EQ(Set(c.id, c.position, kApply), kOk);
        // An apply is one plain write, with no read of the register beforehand.
        EXPECT_EQ(Traffic(), (std::vector<Bus>{{0x10, false, c.reg, c.code}})) << c.position;
        EXPECT_EQ(Value(c.id), c.position);
    }
    // Sets a code behind the module's back: 0x83 is 3 below the zero position 40, so 37 = 0x25.
    // The reading therefore comes from the regulator and not from the last position set.
    vboard::Board::get().rail_regulator().registers[0x03] = 0x83;
    EXPECT_EQ(Value(kDram), 37u);
    EXPECT_TRUE(Traced("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x25\r\n"));
    // The number traced is the register code and not the position: 0x4B is 75, from position 100
    // of the rail whose zero position is 25.
    EXPECT_TRUE(Traced("C_MISC_VOLTAGE::SetItem nVolIndex = 4B\r\n"));
}

TEST_F(BoardVoltages, ASaveStoresThePositionPlusOne) {
    Load();
    // Positions of 0 are included on purpose: they must be stored as 1, which keeps them apart
    // from a field that holds 0.
    struct Case {
        uint32_t id, offset, position;
    } cases[] = {{kDram, 0x193, 42}, {kCpuInput, 0x17F, 0}, {kPllTermination, 0x18B, 100},
                 {kSmallRail, 0x189, 1}, {kPchCore, 0x20A, 0}, {kPch105, 0x208, 1},
                 {kPch18, 0x20C, 1}};
    const auto railBefore = vboard::Board::get().rail_regulator().registers;
    for (const Case &c : cases) {
        vboard::Board::get().variables().requests.clear();
        EXPECT_EQ(Set(c.id, c.position, kSave), kOk) << std::hex << c.id;
        const auto &requests = vboard::Board::get().variables().requests;
        ASSERT_EQ(requests.size(), 1u) << std::hex << c.id;
        EXPECT_EQ(requests[0].command, vboard::VariableStore::kWriteField);
        EXPECT_EQ(requests[0].name, u"VARSTORE_OCMR_SETTINGS_NAME");
        EXPECT_EQ(requests[0].offset, c.offset);
        EXPECT_EQ(requests[0].width, 2u);
        EXPECT_EQ(requests[0].value, c.position + 1);
        // The request alone shows only what was asked for; reading the field back confirms that
        // the store took it.
        EXPECT_EQ(vboard::Board::get().variables().read("VARSTORE_OCMR_SETTINGS_NAME", c.offset, 2), c.position + 1);
    }
    EXPECT_TRUE(vboard::Board::get().smbus().log.empty()) << "a save leaves the regulator alone";
    EXPECT_EQ(vboard::Board::get().rail_regulator().registers, railBefore);
    EXPECT_TRUE(vboard::Board::get().pch_gpio().writes().empty()) << "and the pads";
}

// ---- pad-switched rails -----------------------------------------------------------

TEST_F(BoardVoltages, EachGpioRailDrivesItsOwnPad) {
    Load();
    // The first three pads share their upper half and differ in the low byte; the last has the
    // same low byte as the one before it, 0x15, but another upper half. Mixing up either part
    // would drive a different rail.
    struct Case {
        uint32_t id, pad;
    } cases[] = {{kSmallRail, 0x08000014}, {kPchCore, 0x08000013}, {kPch105, 0x08000015},
                 {kPch18, 0x08110015}};
    for (const Case &c : cases) {
        const uint64_t dw0 = vboard::Board::get().pch_gpio().address_of(c.pad);
        EXPECT_EQ(Value(c.id), 0u) << "nominal at the board's defaults";

        vboard::Board::get().pch_gpio().log.clear();
        // Only the lowest bit of the position counts: 3 acts as 1 and reads back as 1, and 2 below
        // acts as 0.
        EXPECT_EQ(Set(c.id, 3, kApply), kOk);  // odd: released, TX state 1
        auto writes = vboard::Board::get().pch_gpio().writes();
        ASSERT_FALSE(writes.empty()) << std::hex << c.id;
        // The number of writes is left open, but each must land on this pad's own DW0, so a write
        // to a neighbouring pad fails.
        for (const auto &w : writes) EXPECT_EQ(w.address, dw0) << std::hex << c.id;
        EXPECT_FALSE(vboard::Board::get().pch_gpio().tx_enabled(c.pad));
        EXPECT_EQ(vboard::Board::get().pch_gpio().dw0(c.pad) & 0x301, 0x201u);
        EXPECT_EQ(Value(c.id), 1u) << "raised";

        vboard::Board::get().pch_gpio().log.clear();
        EXPECT_EQ(Set(c.id, 2, kApply), kOk);  // even: driven
        writes = vboard::Board::get().pch_gpio().writes();
        ASSERT_FALSE(writes.empty());
        for (const auto &w : writes) EXPECT_EQ(w.address, dw0);
        EXPECT_TRUE(vboard::Board::get().pch_gpio().tx_enabled(c.pad));
        // Bit 0 is left out of this mask, unlike the 0x301 above, so the output level isn't
        // checked for an even position.
        EXPECT_EQ(vboard::Board::get().pch_gpio().dw0(c.pad) & 0x300, 0x100u);
        EXPECT_EQ(Value(c.id), 0u);
    }
    EXPECT_TRUE(vboard::Board::get().smbus().log.empty());
    EXPECT_TRUE(vboard::Board::get().variables().requests.empty()) << "apply alone keeps nothing";
}

// ---- the board's defaults ---------------------------------------------------------

// The settings variable, the VRM controller, the regulator and the pads agree: what
// the firmware last stored is what the board's controllers hold.
TEST_F(BoardVoltages, TheDefaultBoardReadsConsistently) {
    Load();
    // Ties two sources together: the position read from the hardware and the field in the settings
    // variable, which is one higher. DRAM reads 40 and its field holds 41. A change to a default
    // has to be made on both sides.
    struct Case {
        uint32_t id, position;
        uint32_t offset, width;  // its settings field; width 0: the item keeps none
    } cases[] = {
        {kCoreVoltage, 127, 0, 0},     {kGfxVoltage, 127, 0, 0},
        {kDram, 40, 0x193, 2},         {kCpuInput, 30, 0x17F, 2},
        {kPllTermination, 25, 0x18B, 2}, {kSmallRail, 0, 0x189, 2},
        {kPchCore, 0, 0x20A, 2},       {kPch105, 0, 0x208, 2},
        {kPch18, 0, 0x20C, 2},
        {0x0E080020, 4, 0x4A4, 1},     {0x0E080026, 0, 0x4AD, 1},
        {0x0E08002A, 4, 0x4B1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Value(c.id), c.position) << std::hex << c.id;
        // Rails that save nothing have no field to compare, and their offset of 0 is only a
        // filler.
        if (c.width)
            EXPECT_EQ(vboard::Board::get().variables().read("VARSTORE_OCMR_SETTINGS_NAME", c.offset, c.width), c.position + 1)
                << std::hex << c.id;
    }
    EXPECT_EQ(vboard::Board::get().variables().read("VARSTORE_OCMR_SETTINGS_NAME", 0x14F, 1), 0u) << "no core VRM override";
    EXPECT_EQ(vboard::Board::get().variables().read("VARSTORE_OCMR_SETTINGS_NAME", 0x161, 1), 0u) << "no graphics VRM override";
    EXPECT_EQ(Value(0x09080000), 0u) << "Lumen Overclocking reads Auto";
}

TEST_F(BoardVoltages, ConstructionReadsBothModeRegistersOfEachRail) {
    // Goes around the fixture's Load(), whose AfterLoad() would clear the very trace lines this
    // test looks for.
    Board &b = testsupport::Fresh();
    testsupport::OpenBrindle();
    const std::string trace = b.debug.text();
    // Bit 6 is clear in the first mode value, which makes both rails offset-mode, and 0x20 in the
    // second means that the offsets are added. The other tests rely on this default.
    for (const char *line : {"mevo90+ _smb_mod_cmd1  : 0x1D, _smb_mod_cmd2  : 0x1E\r\n",
                             "mevo91+ ModeValue1  : 0x0, ModeValue2  : 0x20, dID  : 0x3020027\r\n",
                             "mevo90+ _smb_mod_cmd1  : 0x39, _smb_mod_cmd2  : 0x3A\r\n",
                             "mevo91+ ModeValue1  : 0x0, ModeValue2  : 0x20, dID  : 0x3020061\r\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
}

TEST_F(BoardVoltages, WithoutProcessorGraphicsOnlyTheGraphicsRailIsInternal) {
    Board &b = Load(Json::parse(R"({"cpu": {"graphics": {"present": false}}})"));
    // find() gives -1 for an item that isn't registered, so a host cannot reach the rail at all.
    EXPECT_EQ(b.registry.find(kGfxVoltage), -1);
    EXPECT_NE(b.registry.find(kCoreVoltage), -1) << "the core rail is public regardless";
}

}  // namespace
}  // namespace board_voltage_test
