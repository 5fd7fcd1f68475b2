// libBrindle.so on a hardware-reduced machine (as common virtual machines are): the FADT
// names no FACS, no SMI command port and no DSDT in its 32-bit field (only in the
// 64-bit one, which the lookup does not read). Nothing is mapped at physical 0, and the
// variable-backed items give the answers of a mailbox that is not there.
#include <iterator>
#include <string>

#include "firmware_board.h"
#include "support/module_host.h"
#include "variable_item_ids.h"

using namespace fwtest;

namespace {

using testsupport::Status;

// Mappings made or refused at physical 0 so far.
unsigned MapsAtZero(const Board &b) {
    unsigned n = 0;
    for (const auto &e : b.memory.map_log())
        if ((e.kind == vboard::MapEvent::Map || e.kind == vboard::MapEvent::MapFailed) && e.physical == 0)
            ++n;
    return n;
}

class HardwareReducedItems : public testsupport::ModuleHost {
protected:
    void AfterCall(uint32_t) override { EXPECT_EQ(Board::get().memory.live_mappings(), 0u); }
};

// Each stored value differs from what a missing mailbox reads (0).
constexpr char kProfile[] = R"({"acpi": {"hardware_reduced": true},
    "variables": {"store": {"Setup": {"bytes": {"0x02": 1, "0xD16": 1}},
                            "SetupLedData": {"bytes": {"0x03": 2}},
                            "OsIndications": {"bytes": {"0x00": "0x84"}}}}})";

struct ItemAnswerCase {
    const char *what;
    uint32_t id;
    bool set;
    uint32_t value, operation;
    uint32_t status, answered;
};
const ItemAnswerCase kItemAnswers[] = {
    {"Fast Boot reads 0, its default", kFastBoot, false, 0xEE, 0, kOkAtDefault, 0},
    {"Boot mode after G3 reads 0, its default", kBootAfterG3, false, 0xEE, 0, kOkAtDefault, 0},
    {"a saved Fast Boot is lost", kFastBoot, true, 0, 1, kOk, 0},
    {"Enter Setup's write is lost", kEnterSetup, true, 0, 0, kOk, 0},
    {"the LED switch read stored state 0", kLedS0, false, 0xEE, 0, kOk, 1},
    {"the LED switch finds no Global Lock (no FACS)", kLedS0, true, 0, 1, kNotSet, 0},
};

TEST_F(HardwareReducedItems, NothingIsMappedAtZeroAndTheItemsGiveTheirFailureAnswers) {
    Board &b = Load(kProfile);
    EXPECT_EQ(MapsAtZero(b), 0u) << "during attach";
    for (const ItemAnswerCase &c : kItemAnswers) {
        Status s = c.set ? Set(c.id, c.value, c.operation) : Get(c.id, c.value);
        EXPECT_EQ(s.status(), c.status) << c.what;
        if (!c.set) EXPECT_EQ(s.value(), c.answered) << c.what;
    }
    EXPECT_EQ(MapsAtZero(b), 0u);
    EXPECT_TRUE(vboard::Board::get().variables().requests.empty()) << "no request reached the firmware";
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 2), 1u);
    EXPECT_EQ(vboard::Board::get().variables().read("OsIndications", 0), 0x84u);
    EXPECT_EQ(vboard::Board::get().variables().read("SetupLedData", 3), 2u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

}  // namespace
