// The VRM load-line and phase items, made from their rows and called through the
// callbacks they register, as the host calls them; the VRM controller's SMBus
// traffic is what they are judged by.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cpu/vrm_items.h"
#include "hw/igd.h"
#include "items/registration.h"
#include "support/catalogue_row.h"
#include "support/fresh_board.h"
#include "vboard/board.h"
#include "vboard/firmware/firmware_lock_holder.h"
#include "vboard/devices/smbus_controller.h"
#include "vboard/firmware/variable_store.h"
#include "vboard/devices/vrm_controller.h"

using vboard::Board;
using vboard::Json;
using vboard::SmbusTransaction;

namespace {

// The group's rows, as the catalogue writes them.
const ItemRow &kCoreLoadLine = testsupport::CatalogueRow(0x0E080020);
const ItemRow &kPhaseControl = testsupport::CatalogueRow(0x0E080026);
const ItemRow &kGfxLoadLine = testsupport::CatalogueRow(0x0E08002A);

// A board, with processor graphics probed as the graphics ratio row does before
// this group's chain runs.
Board &FreshProbed(const Json &overrides = Json::object()) {
    Board &b = testsupport::Fresh(overrides);
    // Has to follow the new board, whose PCI space it reads, and precede InitRow, which uses
    // IgdEnabled to decide whether the graphics row is registered or internal.
    IsIgdEnabled(&IgdEnabled);
    return b;
}
Board &FreshProbed(const char *overrides) { return FreshProbed(Json::parse(overrides)); }

// Settings-variable bytes and VRM registers, as JSON objects of "offset": value.
Json Profile(const Json &settings, const Json &registers = Json::object()) {
    // Keys may be hexadecimal text such as "0x4AD" or decimal text such as "1188"; both forms are
    // used below.
    return {{"variables", {{"store", {{"VARSTORE_OCMR_SETTINGS_NAME", {{"bytes", settings}}}}}}},
            {"vrm", {{"registers", registers}}}};
}

// Creates the row's item in `slot`; the host's registry index of it.
size_t Create(Board &b, const ItemRow &row, uint32_t slot) {
    // The size before the call is the index the new item gets. Rows that turn out internal are not
    // registered and have no such index, so tests that expect one call InitRow directly.
    const size_t before = b.registry.size();
    InitRow(row, slot);
    EXPECT_EQ(b.registry.size(), before + 1) << "registered";
    return before;
}

struct HostStatus {
    uint32_t status, value;
};
// The host's status block is an array of words: word 0 comes back as the status, word 2 carries
// the position and word 3 the operation of a set. It starts zeroed, so a position the item does
// not fill in reads as 0.
HostStatus Get(const Board &b, size_t index) {
    uint32_t s[8] = {};
    b.registry.get(index, s);
    return {s[0], s[2]};
}
uint32_t Set(const Board &b, size_t index, uint32_t value, uint32_t operation = OPERATION_APPLY) {
    uint32_t s[8] = {};
    s[2] = value;
    s[3] = operation;
    b.registry.set(index, s);
    return s[0];
}

// The VRM controller's transactions as (read?, register, byte).
struct Access {
    bool read;
    uint8_t reg, value;
    // Lets gtest compare whole sequences, so a missing, extra or reordered access fails the test.
    bool operator==(const Access &o) const { return read == o.read && reg == o.reg && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const Access &a) {
    // The casts keep gtest's failure text readable, as a uint8_t would print as a character.
    // std::hex stays in force for the value as well.
    return os << (a.read ? "read " : "write ") << std::hex << int(a.reg) << "=" << int(a.value);
}
// Returns what the log has gathered since it was last cleared, in bus order, and checks on the way
// that each access is a byte-data transfer to address 0x20. It does not clear the log, so a test
// that wants one call's traffic does that first.
std::vector<Access> VrmTraffic() {
    std::vector<Access> out;
    for (const SmbusTransaction &t : vboard::Board::get().smbus().log) {
        EXPECT_EQ(t.address, 0x20);
        EXPECT_EQ(t.protocol, SmbusTransaction::ByteData);
        out.push_back({t.read, t.command, t.data.empty() ? uint8_t(0) : t.data[0]});
    }
    return out;
}

bool LockFree() {
    // Looks at the Owned bit in the lock word itself, so a path that returns without releasing the
    // lock is caught.
    return !vboard::FirmwareLock::LockWord::Owned::IsSet(vboard::Board::get().global_lock().word());
}

TEST(VrmLoadLine, PositionTwoWritesBothRegistersAndReadsBackAsTwo) {
    Board &b = FreshProbed();
    const size_t item = Create(b, kCoreLoadLine, 0);
    EXPECT_EQ(Set(b, item, 2), ITEM_OK);
    EXPECT_EQ(VrmTraffic(), (std::vector<Access>{{false, 0x0D, 0x99}, {false, 0x0E, 0x99}}));
    EXPECT_TRUE(LockFree());

    // Drops the two writes, leaving the get's own traffic to compare.
    vboard::Board::get().smbus().log.clear();
    const HostStatus got = Get(b, item);
    EXPECT_EQ(got.status, ITEM_OK);
    EXPECT_EQ(got.value, 2u);
    // The get consults both registers, since the position counts only if they agree.
    EXPECT_EQ(VrmTraffic(), (std::vector<Access>{{true, 0x0D, 0x99}, {true, 0x0E, 0x99}}));
    EXPECT_TRUE(LockFree());
    EXPECT_FALSE(vboard::Board::get().smbus().semaphore_taken());
}

// A reading gives a position if the registers agree and their byte belongs to one; otherwise the
// get falls back on the last known position, here the settings byte minus one. With byte 6,
// registers 0x99 and 0x88 give 5, while 0x22 in both gives 6 from the hardware. The status is OK
// either way.
TEST(VrmLoadLine, ReadingsThatMatchNoPositionGiveTheLastPosition) {
    struct Case {
        const char *name;
        const ItemRow *row;
        uint32_t offset;  // of the row's byte in the settings variable
        Json registers;
        uint32_t settingsByte;
        uint32_t expected;
    } cases[] = {
        {"core registers differ", &kCoreLoadLine, 0x4A4, {{"0x0D", "0x99"}, {"0x0E", "0x88"}}, 6, 5},
        {"core registers agree", &kCoreLoadLine, 0x4A4, {{"0x0D", "0x22"}, {"0x0E", "0x22"}}, 6, 6},
        {"core byte no position has", &kCoreLoadLine, 0x4A4, {{"0x0D", "0x12"}, {"0x0E", "0x12"}}, 2, 1},
        {"graphics byte no position has", &kGfxLoadLine, 0x4B1, {{"0x2E", "0x12"}}, 4, 3},
        {"graphics unlabelled position 7", &kGfxLoadLine, 0x4B1, {{"0x2E", "0x00"}}, 4, 7},
    };
    for (const Case &c : cases) {
        // A fresh board for each case, because the item reads its settings byte when it is
        // created.
        Board &b = FreshProbed(Profile({{std::to_string(c.offset), c.settingsByte}}, c.registers));
        const size_t item = Create(b, *c.row, 0);
        const HostStatus got = Get(b, item);
        EXPECT_EQ(got.status, ITEM_OK) << c.name;
        EXPECT_EQ(got.value, c.expected) << c.name;
    }
}

TEST(VrmLoadLine, AfterASetDifferingRegistersGiveThePositionSet) {
    Board &b = FreshProbed();
    const size_t item = Create(b, kCoreLoadLine, 0);
    EXPECT_EQ(Set(b, item, 3), ITEM_OK);
    vboard::Board::get().vrm().registers[0x0E] = 0x99;  // the firmware changed one register behind our back
    // 0x0D still holds the value for position 3 but 0x0E no longer matches, so the answer comes
    // from the remembered position, which the successful set replaced.
    EXPECT_EQ(Get(b, item).value, 3u);
    EXPECT_EQ(Set(b, item, 7), ITEM_OK) << "the unlabelled position is accepted";
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x0D], 0x00);
    // 7 is the highest position accepted. 8 is refused, and the register keeps the 0x00 that
    // position 7 wrote.
    EXPECT_EQ(Set(b, item, 8), ITEM_FAILED);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x0D], 0x00);
}

// Byte 3 gives position 2. Byte 0 must give 0 too, since subtracting one from it would wrap.
TEST(VrmItems, TheSettingsByteIsThePositionPlusOne) {
    struct Case {
        uint32_t byte, position;
    } cases[] = {{0, 0}, {1, 0}, {3, 2}};
    for (const Case &c : cases) {
        Board &b = FreshProbed(Profile({{"0x4AD", c.byte}}));
        const size_t item = Create(b, kPhaseControl, 0);
        // A reference to the live log, so the last check also sees requests made after this line.
        const auto &requests = vboard::Board::get().variables().requests;
        // Creation makes one request, for the single byte at the row's offset; later gets and sets
        // work from the remembered position.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].command, vboard::VariableStore::kReadField);
        EXPECT_EQ(requests[0].name, u"VARSTORE_OCMR_SETTINGS_NAME");
        EXPECT_EQ(requests[0].offset, 0x4ADu);
        EXPECT_EQ(requests[0].width, 1u);
        EXPECT_EQ(Get(b, item).value, c.position) << c.byte;
        EXPECT_TRUE(vboard::Board::get().smbus().log.empty()) << "phase control reads no register";
        EXPECT_EQ(Set(b, item, 1, OPERATION_SAVE), ITEM_OK);
        EXPECT_EQ(requests.size(), 1u) << "the variable is never written";
    }
}

TEST(VrmPhase, ExtremeAsTheTenRegistersSeeIt) {
    // Every bit the profile does not own set, so a lost bit shows.
    Board &b = FreshProbed(Profile(Json::object(), {{"0x1D", "0xDF"}, {"0x1E", "0xEF"}, {"0x05", "0xFF"},
                                               {"0x01", "0xAA"}, {"0x06", "0xAA"}}));
    const size_t item = Create(b, kPhaseControl, 0);
    EXPECT_EQ(Set(b, item, 1), ITEM_OK);
    // Registers 0x1D, 0x1E and 0x05 are shared with other settings, so they are read first and
    // changed in part: 0xDF gains bit 5, 0xEF gains bit 4, and 0xFF loses bits 4 to 6 to become
    // 0x8F. The other seven are written whole, which is why the 0xAA in 0x01 is simply replaced by
    // 0x33.
    EXPECT_EQ(VrmTraffic(), (std::vector<Access>{
                                {true, 0x1D, 0xDF}, {false, 0x1D, 0xFF},
                                {true, 0x1E, 0xEF}, {false, 0x1E, 0xFF},
                                {false, 0x01, 0x33}, {false, 0x02, 0x33}, {false, 0x03, 0x19},
                                {false, 0x04, 0x00},
                                {true, 0x05, 0xFF}, {false, 0x05, 0x8F},
                                {false, 0x06, 0x00}, {false, 0x0B, 0x44}, {false, 0x0C, 0x44},
                            }));
    EXPECT_EQ(Get(b, item).value, 1u);
    EXPECT_TRUE(LockFree());

    vboard::Board::get().smbus().log.clear();
    // Position 0 clears the two bits that position 1 set but wants the same bits 4 to 6 clear in
    // 0x05. Its traffic has the same size: three reads and ten writes.
    EXPECT_EQ(Set(b, item, 0), ITEM_OK);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x1D], 0xDF);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x1E], 0xEF);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x05], 0x8F);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x01], 0x00);
    EXPECT_EQ(vboard::Board::get().smbus().log.size(), 13u);
}

TEST(VrmPhase, ThreeMovesOnlyTheIndexTwoAndFourFail) {
    // The firmware holds the Global Lock: position 3 does not even ask for it.
    Board &b = FreshProbed(R"({"global_lock": {"holds": [{"from": 0, "until": 100000}]}})");
    const size_t item = Create(b, kPhaseControl, 0);
    // A copy, not a reference, so the later comparison has something to differ from.
    const auto before = vboard::Board::get().vrm().registers;
    // This set succeeds although the lock is held for the whole time, because it touches no
    // register and just stores the index.
    EXPECT_EQ(Set(b, item, 3), ITEM_OK);
    EXPECT_LT(b.clock.now(), 100u) << "no lock attempts";
    // Refused before the lock is tried, as ITEM_FAILED and not the ITEM_NOT_SET that a held lock
    // gives. 0xFFFFFFFF checks that the range test is unsigned.
    for (uint32_t position : {2u, 4u, 0xFFFFFFFFu}) EXPECT_EQ(Set(b, item, position), ITEM_FAILED) << position;
    EXPECT_TRUE(vboard::Board::get().smbus().log.empty());
    EXPECT_EQ(vboard::Board::get().vrm().registers, before);

    // A get of this item does take the lock, so the stored position can be read back only after
    // the hold has ended at 100000.
    b.clock.sleep(200000);  // the firmware has let go
    EXPECT_EQ(Get(b, item).value, 3u);
}

TEST(VrmItems, WithoutProcessorGraphicsTheGraphicsLoadLineIsInternal) {
    Board &b = FreshProbed(R"({"pci": {"00:00.0": {"0x54": "0x00000000"}}})");
    ASSERT_EQ(IgdEnabled, 0);
    b.debug.reset(false);
    InitRow(kCoreLoadLine, 0);
    InitRow(kPhaseControl, 1);
    InitRow(kGfxLoadLine, 2);
    EXPECT_EQ(b.registry.size(), 2u);
    // The two registered rows keep their places and the graphics row is absent from the host's
    // list, though the trace below shows that it was still initialized.
    EXPECT_EQ(b.registry.find(0x0E08002A), -1);
    // The trace writes its line ends as the debugger shows them.
    const std::vector<std::string> expected = {
        "to initialize item 0E080020\r\n", "IGD_OR_OGD = 0 \r\n", "register item 0E080020\r\n",
        "to initialize item 0E080026\r\n", "IGD_OR_OGD = 0 \r\n", "register item 0E080026\r\n",
        "to initialize item 0E08002A\r\n", "IGD_OR_OGD = 0 \r\n", "register internal item 0E08002A\r\n",
    };
    EXPECT_EQ(b.debug.lines(), expected);
}

TEST(VrmItems, WithProcessorGraphicsAllThreeRegisterWithoutTheTrace) {
    Board &b = FreshProbed();
    ASSERT_EQ(IgdEnabled, 1);
    b.debug.reset(false);
    InitRow(kCoreLoadLine, 0);
    InitRow(kPhaseControl, 1);
    InitRow(kGfxLoadLine, 2);
    EXPECT_EQ(b.registry.size(), 3u);
    EXPECT_EQ(b.debug.text().find("IGD_OR_OGD"), std::string::npos);
    uint32_t d[10] = {};
    // Index 2 is the third row created, as all three were registered in order.
    b.registry.info(2, d);
    EXPECT_EQ(d[0], 0x0E08002Au);
    EXPECT_EQ(d[2] & ITEM_FLAG_INTERNAL, 0u);
    EXPECT_EQ(d[6], 7u);
}

TEST(VrmItems, WhileTheFirmwareHoldsTheGlobalLockNothingReachesTheBus) {
    // Byte 3 puts each item at position 2, which differs from the 1 the sets below ask for, so a
    // set that moved the position without the lock would show.
    Json p = Profile({{"0x4A4", 3}, {"0x4AD", 3}, {"0x4B1", 3}});
    p["global_lock"] = Json::parse(R"({"holds": [{"from": 0, "until": 100000}]})");
    Board &b = FreshProbed(p);
    const size_t core = Create(b, kCoreLoadLine, 0);
    const size_t phase = Create(b, kPhaseControl, 1);
    const size_t gfx = Create(b, kGfxLoadLine, 2);
    const auto before = vboard::Board::get().vrm().registers;
    b.debug.reset(false);
    // Forgets the port accesses of probing and creation, so the loop over the port log judges the
    // gets and sets alone.
    b.ports.clear_log();
    for (size_t item : {core, phase, gfx}) {
        EXPECT_EQ(Get(b, item).status, ITEM_NOT_SET) << item;
        EXPECT_EQ(Set(b, item, 1), ITEM_NOT_SET) << item;
    }
    EXPECT_TRUE(vboard::Board::get().smbus().log.empty());
    // An empty transaction log would miss a controller that was touched but never started, so its
    // port range is checked as well.
    for (const auto &a : b.ports.log()) EXPECT_FALSE(a.port >= 0xEFA0 && a.port < 0xEFC0) << a.port;
    EXPECT_EQ(vboard::Board::get().vrm().registers, before);
    const std::string trace = b.debug.text();
    for (const char *line : {"item 0E080020 GetItem function return invalid status\r\n",
                             "item 0E080026 SetItem function return invalid status\r\n",
                             "item 0E08002A SetItem function return invalid status\r\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;

    b.clock.sleep(200000);  // the firmware has let go
    // Still 2, from the settings byte, and not the 1 that was refused.
    EXPECT_EQ(Get(b, phase).value, 2u) << "a set without the lock did not move the position";
    EXPECT_EQ(Set(b, core, 1), ITEM_OK);
    EXPECT_EQ(vboard::Board::get().vrm().registers[0x0D], 0xCC);
    EXPECT_TRUE(LockFree());
}

}  // namespace
