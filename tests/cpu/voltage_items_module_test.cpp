// The internal voltage items of libBrindle.so: sub-item lists in and out through
// the host's buffer, and what reaches the processor's mailbox.
#include <cstring>
#include <vector>

#include "cpu_host.h"

using namespace cputest;
using vboard::VfWord;

// Its helpers share names with its neighbours' in the executable's one unit.
namespace voltage_items_module_test {
namespace {

constexpr uint32_t kCore = 0x030D0012, kSa = 0x030D0022, kL2 = 0x030D0026, kCache = 0x030D0028;
// Ends a list of sub-items. It stands where the next sub-item number would, so a set list is pairs
// of number and position followed by this word.
constexpr uint32_t kEnd = 0xFFFFFFFF;

class VoltageItems : public CpuModule {
protected:
    // Offers the item a buffer of 32 marked words but reports `length` bytes as its size, so a
    // write beyond the list, or into a buffer that is too short, shows as a lost 0xEEEEEEEE.
    Status GetList(uint32_t id, std::vector<uint32_t> &words, uint32_t length) {
        words.assign(32, 0xEEEEEEEE);
        Status s;
        s.length() = length;
        s.data(words.data());
        Call(id, s, false);
        return s;
    }
    // The words are kept in the fixture because the status carries a bare pointer to them, which
    // must outlive this function's argument. A `length` of 0 means the whole list at four bytes a
    // word; another value lets a test claim less than the buffer holds.
    Status SetList(uint32_t id, std::vector<uint32_t> pairs, uint32_t length = 0) {
        list_ = std::move(pairs);
        Status s;
        s.length() = length ? length : static_cast<uint32_t>(list_.size() * 4);
        s.data(list_.data());
        Call(id, s, true);
        return s;
    }
    std::vector<uint32_t> list_;
};

TEST_F(VoltageItems, GetReturnsTheWorkedExampleWords) {
    Load();
    vboard::Board::get().processor().set_domain_vf(0, VfWord::from_mv(57, 1200, true, -50).encode());
    std::vector<uint32_t> words;
    Status s = GetList(kCore, words, 88);
    EXPECT_EQ(s.status(), 1u);
    EXPECT_EQ(s.length(), 88u);
    // Three entries of seven words plus the terminator make 22 words, or 88 bytes. In the first,
    // offset -50 is position 949 because positions count from -999, whose low 24 bits are
    // 0xFFFC19; 1999 positions reach 999. In the second, 1200 mV is position 950 above a base of
    // 250, and 1671 positions reach 1920 mV. The third is the mode, with two positions.
    const std::vector<uint32_t> expected = {0, 949, 0x08000000, 0, 0x00FFFC19, 1, 1999,
                                            1, 950, 0x08000000, 750, 250, 1, 1671,
                                            2, 1, 0x08000000, 0, 0, 1, 2, 0xFFFFFFFF};
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 22), expected);
    EXPECT_EQ(words[22], 0xEEEEEEEEu) << "not a byte past the list";
    EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0012\r\n"));
}

TEST_F(VoltageItems, ShortBufferGetsNothingButOk) {
    Load();
    std::vector<uint32_t> words;
    // One byte less than the 88 the list needs: it is written whole or not at all, and the length
    // the host gave stays as it was.
    Status s = GetList(kCache, words, 87);
    EXPECT_EQ(s.status(), 1u);
    EXPECT_EQ(s.length(), 87u);
    EXPECT_EQ(words[0], 0xEEEEEEEEu);
}

TEST_F(VoltageItems, SystemAgentAndL2Ranges) {
    Load();
    // The target of 650 mV lies below this item's base of 700, so the position is held at 0
    // instead of wrapping to a huge unsigned value.
    vboard::Board::get().processor().set_domain_vf(4, VfWord::from_mv(0, 650, false, 120).encode());
    std::vector<uint32_t> words;
    GetList(kSa, words, 88);
    EXPECT_EQ(words[1], 120u) << "system agent offsets are positions as they are";
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[6], 1000u);
    EXPECT_EQ(words[8], 0u) << "a target at or below the base reads as position 0";
    EXPECT_EQ(words[10], 300u);
    EXPECT_EQ(words[11], 700u);
    EXPECT_EQ(words[13], 901u);
    GetList(kL2, words, 88);
    EXPECT_EQ(words[11], 700u);
    // 1101 positions from 700 reach 1800 mV, where the system agent's 901 stop at 1600.
    EXPECT_EQ(words[13], 1101u);
}

TEST_F(VoltageItems, CacheListSetsTargetAndOffsetAndKeepsTheRest) {
    Load();
    // A ratio and mode that the list does not mention, so that the write can be seen to carry over
    // what was read.
    vboard::Board::get().processor().set_domain_vf(2, VfWord::from_mv(49, 0, true, -30).encode());
    vboard::Board::get().processor().clear_commands();
    Status s = SetList(kCache, {1, 950, 0, 999, kEnd, 0});
    EXPECT_EQ(s.status(), 1u);
    const auto sets = CommandsOf(0x11);
    // Both pairs are gathered into one write: 950 + 250 gives 1200 mV and 999 - 999 gives offset
    // 0.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].param1, 2u);
    const VfWord w = VfWord::decode(sets[0].data_in);
    EXPECT_EQ(w.target_mv(), 1200);
    EXPECT_EQ(w.offset_mv(), 0);
    EXPECT_EQ(w.max_ratio, 49u);
    EXPECT_TRUE(w.mode);
    EXPECT_TRUE(Traced("*ptr  : 0x1, *(ptr + 1)  : 0x3B6\r\n"));
    EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0028\r\n"));
}

TEST_F(VoltageItems, TargetPositionZeroSendsNoTarget) {
    Load();
    vboard::Board::get().processor().set_domain_vf(0, VfWord::from_mv(57, 1300, true, 0).encode());
    SetList(kCore, {1, 0, kEnd, 0});
    // Position 0 is sent as code 0, not as the 250 mV its base would give.
    EXPECT_EQ(VfWord::decode(CommandsOf(0x11).back().data_in).target_code, 0u);
}

// The module loads once per process, so each processor gets its own test.
class TargetWithBins : public VoltageItems {
protected:
    int SentTarget(int bins, uint32_t mode) {
        Load(Json{{"cpu", {{"oc_bins", bins}}}});
        // Sends the mode and target position 950 in one list, so the target is judged with the new
        // mode. It survives as 1200 mV if the mode is 1 or the processor has 7 bins; with mode 0
        // and 5 bins it is sent as 0.
        SetList(kCore, {2, mode, 1, 950, kEnd, 0});
        return VfWord::decode(CommandsOf(0x11).back().data_in).target_mv();
    }
};
TEST_F(TargetWithBins, ModeZeroWithoutFullBinsDropsTheTarget) { EXPECT_EQ(SentTarget(5, 0), 0); }
TEST_F(TargetWithBins, ModeOneKeepsTheTarget) { EXPECT_EQ(SentTarget(5, 1), 1200); }
TEST_F(TargetWithBins, FullBinsKeepTheTarget) { EXPECT_EQ(SentTarget(7, 0), 1200); }

TEST_F(VoltageItems, FivrBitThreeIsClearedEvenWhenTheWriteFails) {
    Load(R"({"cpu": {"fivr": "0x0C"}})");
    vboard::Board::get().processor().fail_command(0x11, 0x05);
    Status s = SetList(kCore, {0, 999, kEnd, 0});
    EXPECT_EQ(s.status(), 0u);
    const auto &cmds = vboard::Board::get().processor().commands();
    std::vector<uint8_t> order;
    for (const auto &c : cmds) order.push_back(c.command);
    const std::vector<uint8_t> expected = {0x14, 0x15, 0x10, 0x11};
    // The FIVR word is read and written before the voltage word is read and written. A failure in
    // the last step does not undo the second, so the register stays at 0x04, which is 0x0C without
    // bit 3.
    EXPECT_EQ(std::vector<uint8_t>(order.end() - 4, order.end()), expected);
    EXPECT_EQ(CommandsOf(0x15).back().data_in, 0x04u);
    EXPECT_EQ(vboard::Board::get().processor().fivr(), 0x04u);
    EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x5 \r\n"));
}

TEST_F(VoltageItems, FailedReadStopsAfterTheFivrWrite) {
    Load();
    vboard::Board::get().processor().fail_command(0x10, 0x06, 5);
    vboard::Board::get().processor().clear_commands();
    EXPECT_EQ(SetList(kL2, {0, 999, kEnd, 0}).status(), 0u);
    EXPECT_EQ(CommandsOf(0x15).size(), 1u);
    EXPECT_TRUE(CommandsOf(0x11).empty());
    std::vector<uint32_t> words;
    Status s = GetList(kL2, words, 88);
    EXPECT_EQ(s.status(), 1u) << "a get answers OK whatever it found";
    EXPECT_EQ(words[0], 0xEEEEEEEEu);
}

TEST_F(VoltageItems, L2IsInternalWithoutECores) {
    Load(R"({"cpu": {"e_cores": {"present": false}}})");
    EXPECT_FALSE(Registered(kL2));
    EXPECT_TRUE(Traced("register internal item 030D0026"));
    EXPECT_TRUE(Registered(kCache));
}

// A list whose terminator lies past the length the host gave is refused before
// anything reaches the processor; the words past the length are never read.
TEST_F(VoltageItems, ListWithoutTerminatorInsideItsLengthIsRefused) {
    Load();
    struct Case {
        std::vector<uint32_t> words;
        uint32_t length;
        uint32_t status;
    } cases[] = {
        {{1, 950, kEnd, 0}, 8, 0},        // terminator just past the length
        {{1, 950, kEnd, 0}, 11, 0},       // terminator word cut short
        {{1, 950, 0, 999}, 16, 0},        // no terminator at all
        {{1, 950, kEnd, 0}, 12, 1},       // the terminator word is enough
        {{kEnd, 0}, 8, 1},                // an empty list writes the settings as read
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        vboard::Board::get().processor().clear_commands();
        Status s = SetList(kCache, c.words, c.length);
        // The vectors really hold the words beyond the claimed length, so code that read on would
        // find the terminator and send a write. The terminator fills bytes 8 to 11 here, which is
        // why 11 is refused and 12 accepted.
        EXPECT_EQ(s.status(), c.status);
        EXPECT_EQ(CommandsOf(0x11).size(), c.status ? 1u : 0u);
        if (!c.status) EXPECT_TRUE(vboard::Board::get().processor().commands().empty()) << "not even the FIVR bits";
    }
    Status none;
    // A length that is not 0, so the refusal comes from the missing buffer.
    none.length() = 64;
    Call(kCache, none, true);
    EXPECT_EQ(none.status(), 0u) << "no buffer at all";
}

}  // namespace
}  // namespace voltage_items_module_test
