// The boot and lighting items of libBrindle.so through the host's callbacks, on the
// board's variable store and Global Lock.
#include <string>

#include "firmware_board.h"
#include "support/module_host.h"
#include "variable_item_ids.h"

using namespace fwtest;

namespace {

using testsupport::Status;

// After each host call nothing is mapped and the module does not hold the lock.
class ModuleItems : public testsupport::ModuleHost {
protected:
    void AfterCall(uint32_t) override {
        EXPECT_EQ(Board::get().memory.live_mappings(), 0u);
        // The Owned bit alone doesn't prove a leak, because some tests let the firmware hold the
        // lock during the call. It counts against the module when the board's firmware side is not
        // the owner.
        const bool module_owns = (LockWord() & 2) && !vboard::Board::get().global_lock().owns();
        EXPECT_FALSE(module_owns) << "the module left the Global Lock taken";
    }
};

TEST_F(ModuleItems, GroupHeaderAndRegistrationOrder) {
    Board &b = Load();
    const long header = b.registry.find(0x100600A0);
    // A negative index means the row is not registered. Checking it first keeps the position
    // comparisons below from matching on failed lookups.
    ASSERT_GE(header, 0);
    EXPECT_EQ(b.registry.find(kEnterSetup), header + 1);
    EXPECT_EQ(b.registry.find(kFastBoot), header + 2);
    EXPECT_EQ(b.registry.find(kBootAfterG3), header + 3);
    // The lighting chain comes later (after the watchdog chain) and has no header row.
    const long led = b.registry.find(kLedS0);
    ASSERT_GT(led, header + 3);
    EXPECT_EQ(b.registry.find(kLedS5), led + 1);
    uint32_t before[10];
    b.registry.info(led - 1, before);
    // The top byte of an id names its group, 0x13 for the lighting rows. A header would be the row
    // just in front of the first switch, so a different group there means there is none.
    EXPECT_NE(before[0] >> 24, 0x13u) << "the lighting group has no header";
    Status s = Get(0x100600A0, 7);
    EXPECT_EQ(s.status(), kOk);
    // The 7 handed in by the host is replaced with 0: a header answers with success although it
    // has no setting behind it.
    EXPECT_EQ(s.value(), 0u);

    uint32_t d[10];
    b.registry.info(b.registry.find(kFastBoot), d);
    // Word 7 holds the address of the option texts as a 32-bit number, so it is widened to
    // uintptr_t before the cast. The same goes for the label in word 1.
    const char *const *options = reinterpret_cast<const char *const *>(uintptr_t(d[7]));
    EXPECT_STREQ(reinterpret_cast<const char *>(uintptr_t(d[1])), "Fast Boot");
    EXPECT_EQ(d[6], 2u);
    EXPECT_STREQ(options[0], "Disabled");
    EXPECT_STREQ(options[1], "Auto");
    b.registry.info(b.registry.find(kBootAfterG3), d);
    // Compared letter for letter; the text in the module and this string have to change together.
    EXPECT_STREQ(reinterpret_cast<const char *>(uintptr_t(d[1])), "Boot mode afer G3");
    options = reinterpret_cast<const char *const *>(uintptr_t(d[7]));
    EXPECT_STREQ(options[0], "Normal Boot");
    EXPECT_STREQ(options[1], "Fast Boot");
}

// The six descriptors word by word, as the host reads them.
TEST_F(ModuleItems, DescriptorsOfTheBootAndLightingRows) {
    Board &b = Load();
    // Fields follow the descriptor words: id 0, label 1, flags 2, default 3, minimum 4, step 5,
    // count 6 and options 7. Rows with option texts have step 0; the plain switches have step 1
    // and no texts. An empty options list leaves null pointers, which the loop takes as the sign
    // to expect a null table.
    struct Row {
        uint32_t id;
        const char *label;
        uint32_t flags, defaultValue, minimum, step, count;
        const char *options[2];
    } rows[] = {
        {0x100600A0, nullptr, 0x40000000, 0, 0, 0, 0, {}},
        {kEnterSetup, "Enter Bios Setting", 0, 0, 0, 1, 2, {}},
        {kFastBoot, "Fast Boot", 0, 0, 0, 0, 2, {"Disabled", "Auto"}},
        {kBootAfterG3, "Boot mode afer G3", 0, 0, 0, 0, 2, {"Normal Boot", "Fast Boot"}},
        {kLedS0, "RGB LED S0 Switch", 0, 1, 0, 1, 2, {}},
        {kLedS5, "RGB LED S5 Switch", 0, 1, 0, 1, 2, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.id);
        uint32_t d[10];
        const long index = b.registry.find(r.id);
        ASSERT_GE(index, 0);
        b.registry.info(index, d);
        EXPECT_EQ(d[0], r.id);
        const char *label = reinterpret_cast<const char *>(uintptr_t(d[1]));
        // The header has no label, and a null pointer must be checked as such rather than as an
        // empty text.
        if (r.label)
            EXPECT_STREQ(label, r.label);
        else
            EXPECT_EQ(label, nullptr);
        EXPECT_EQ(d[2], r.flags);
        EXPECT_EQ(d[3], r.defaultValue);
        EXPECT_EQ(d[4], r.minimum);
        EXPECT_EQ(d[5], r.step);
        EXPECT_EQ(d[6], r.count);
        const char *const *options = reinterpret_cast<const char *const *>(uintptr_t(d[7]));
        if (r.options[0]) {
            ASSERT_NE(options, nullptr);
            EXPECT_STREQ(options[0], r.options[0]);
            EXPECT_STREQ(options[1], r.options[1]);
        } else {
            EXPECT_EQ(options, nullptr);
        }
        EXPECT_EQ(d[8], 0u);
        EXPECT_EQ(d[9], 0u);
    }
}

TEST_F(ModuleItems, LedSwitchesReadTheirBytesDuringAttach) {
    Load();
    unsigned reads[8] = {};
    // Command 0x80000006 is a read and 0x80000007 a write. The offset check keeps the index inside
    // the eight counters.
    for (const auto &r : vboard::Board::get().variables().requests)
        if (r.name == u"SetupLedData" && r.command == 0x80000006u && r.offset < 8 && r.width == 1)
            ++reads[r.offset];
    // One read per switch while the module loads, S0 from byte 3 and S5 from byte 4. The switches
    // later answer from this kept state.
    EXPECT_EQ(reads[3], 1u);
    EXPECT_EQ(reads[4], 1u);
}

// One board and one module load per case: the module caches what it read.
struct FastBootCase {
    // The status tells whether the value equals the item's default position: a stored 0 gives
    // kOkAtDefault and a stored 1 gives kOk.
    uint32_t stored, status;
};
class FastBoot : public ModuleItems, public ::testing::WithParamInterface<FastBootCase> {};

TEST_P(FastBoot, ReadsAndSavesByteTwoOfSetup) {
    const FastBootCase c = GetParam();
    Json p;
    p["variables"]["store"]["Setup"]["bytes"]["0x02"] = c.stored;
    Load(p);
    Status s = Get(kFastBoot);
    EXPECT_EQ(s.value(), c.stored);
    EXPECT_EQ(s.status(), c.status);
    // Counted after the first Get, which may read the variable; the second Get must add no
    // request.
    const size_t reads = vboard::Board::get().variables().requests.size();
    Get(kFastBoot);
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), reads) << "answered from the cache";

    // Going through 1 first makes the following write of 0 a real change in both cases, including
    // the one that starts with 0 stored.
    Set(kFastBoot, 1);
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 2), 1u);
    s = Set(kFastBoot, 0);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 2), 0u);
    const auto &last = vboard::Board::get().variables().requests.back();
    EXPECT_EQ(last.command, 0x80000007u);
    EXPECT_EQ(last.offset, 2u);
    EXPECT_EQ(last.width, 1u);
    // The kept value has to follow a successful save, or this would still report the old 1 with
    // status kOk.
    s = Get(kFastBoot);
    EXPECT_EQ(s.value(), 0u);
    EXPECT_EQ(s.status(), kOkAtDefault);
}

// "Auto" is stored as 1; the default position is 0 ("Disabled").
INSTANTIATE_TEST_SUITE_P(StoredByte, FastBoot,
                         ::testing::Values(FastBootCase{1, kOk}, FastBootCase{0, kOkAtDefault}));

TEST_F(ModuleItems, SetWithoutSaveWritesNothing) {
    Load();
    const size_t before = vboard::Board::get().variables().requests.size();
    // Operations 0 and 2 are accepted and answered with kOk, but the value is not saved. Success
    // from Set is therefore no proof that the store changed.
    for (uint32_t operation : {0u, 2u}) EXPECT_EQ(Set(kFastBoot, 0, operation).status(), kOk);
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before);
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 2), 1u);
}

TEST_F(ModuleItems, BootModeAfterG3UsesByte0xD16) {
    // A stored 1 differs from the default position 0, so reading the right byte gives kOk and not
    // kOkAtDefault.
    Load(R"({"variables": {"store": {"Setup": {"bytes": {"0xD16": 1}}}}})");
    Status s = Get(kBootAfterG3);
    EXPECT_EQ(s.value(), 1u);
    EXPECT_EQ(s.status(), kOk);
    Set(kBootAfterG3, 0);
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 0xD16), 0u);
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 0xD15), 0u);
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 0xD17), 0u);
}

// The stored byte's four states: the switch shown, and what a write of 0 or 1 stores.
struct LedCase {
    // One byte holds two on/off values, the switch and its companion. State 0 is on with the
    // companion on, 1 is both off, 2 is on with the companion off and 3 is off with the companion
    // on. A write changes the switch and keeps the companion: from state 2, writing 0 gives 1,
    // while from state 0 it gives 3.
    uint32_t stored, shown, written, stored_after;
};
class LedSwitch : public ModuleItems, public ::testing::WithParamInterface<LedCase> {};

TEST_P(LedSwitch, ShowsItsStateAndWritesUnderTheGlobalLock) {
    const LedCase c = GetParam();
    Json p;
    p["variables"]["store"]["SetupLedData"]["bytes"]["0x03"] = c.stored;
    // A marker in the byte of the S5 switch. A write to S0 wider than one byte, or at the wrong
    // offset, would destroy it.
    p["variables"]["store"]["SetupLedData"]["bytes"]["0x04"] = 0x5A;
    Load(p);
    // 0xEE can't be a switch value, so seeing 0 or 1 afterwards proves that the module filled it
    // in.
    Status s = Get(kLedS0, 0xEE);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), c.shown);
    s = Set(kLedS0, c.written);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(vboard::Board::get().variables().read("SetupLedData", 3), c.stored_after);
    EXPECT_EQ(vboard::Board::get().variables().read("SetupLedData", 4), 0x5Au) << "the other switch's byte";
    // The last request must be a write even when the state stays the same, as in the case that
    // stores 1 over 1.
    const auto &write = vboard::Board::get().variables().requests.back();
    EXPECT_EQ(write.command, 0x80000007u);
    EXPECT_EQ(write.offset, 3u);
    EXPECT_TRUE(write.lock_held_by_os) << "written under the Global Lock";
    EXPECT_EQ(Get(kLedS0).value(), c.written);
}

INSTANTIATE_TEST_SUITE_P(States, LedSwitch,
                         ::testing::Values(LedCase{0, 1, 0, 3}, LedCase{0, 1, 1, 0},  // companion on
                                           LedCase{1, 0, 0, 1}, LedCase{1, 0, 1, 2},  // companion off
                                           LedCase{2, 1, 0, 1}, LedCase{2, 1, 1, 2},
                                           LedCase{3, 0, 0, 3}, LedCase{3, 0, 1, 0}));

TEST_F(ModuleItems, LedSwitchWritesEveryTimeAndMapsOtherValuesToState3) {
    Load();
    const size_t before = vboard::Board::get().variables().requests.size();
    // 7 is neither on nor off and is stored as state 3, which shows as 0. The third argument is
    // the operation; Fast Boot would write nothing for 0, but the LED switches ignore it.
    Status s = Set(kLedS5, 7, 0);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(vboard::Board::get().variables().read("SetupLedData", 4), 3u);
    // A single request also shows that the byte is not read again before the write; the module
    // works from the state it kept at load.
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before + 1) << "written although operation is 0";
    EXPECT_EQ(Get(kLedS5).value(), 0u);
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before + 1) << "never read again";
}

TEST_F(ModuleItems, LedSwitchWithAnUnknownStoredStateKeepsTheHostsValue) {
    // 5 lies outside the four states 0 to 3. Get still reports success but leaves the host's value
    // as it was, so the status doesn't show that the value is meaningless.
    Load(R"({"variables": {"store": {"SetupLedData": {"bytes": {"0x03": 5}}}}})");
    Status s = Get(kLedS0, 0xEE);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), 0xEEu) << "no state to show";
    // Its companion counts as off.
    Set(kLedS0, 1);
    // With the companion taken as off, on is stored as 2 and off as 1. The first write therefore
    // replaces the unknown 5 with a known state.
    EXPECT_EQ(vboard::Board::get().variables().read("SetupLedData", 3), 2u);
    Set(kLedS0, 0);
    EXPECT_EQ(vboard::Board::get().variables().read("SetupLedData", 3), 1u);
}

TEST_F(ModuleItems, LedSwitchLeavesTheStatusWhenTheFirmwareHoldsTheLock) {
    // A hold without an end makes the module run out of attempts, and state 2, shown as on, gives
    // the refused write something to change.
    Board &b = Load(R"({"global_lock": {"holds": [{"from": 0}]},
                        "variables": {"store": {"SetupLedData": {"bytes": {"0x03": 2}}}}})");
    const size_t before = vboard::Board::get().variables().requests.size();
    Status s = Set(kLedS0, 0);
    // The module gives up without setting a status, so the host finds the value it had put there
    // and logs the item as invalid.
    EXPECT_EQ(s.status(), kNotSet);
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before) << "nothing written";
    EXPECT_EQ(vboard::Board::get().variables().read("SetupLedData", 3), 2u);
    EXPECT_NE(b.debug.text().find("item 13060040 SetItem function return invalid status"), std::string::npos);
    // The kept state may change only once the byte is written. If it were updated first, the
    // switch would show 0 while the store still held 2.
    EXPECT_EQ(Get(kLedS0).value(), 1u) << "the kept state is unchanged";
}

TEST_F(ModuleItems, EnterBiosSettingSetsBitZeroOfOsIndications) {
    // Byte 0 already has other bits set and byte 1 is a marker. Setting bit 0 turns 0x84 into
    // 0x85, and the word reads back as 0x7785 with its high byte untouched.
    Load(R"({"variables": {"store": {"OsIndications": {"bytes": {"0x00": "0x84", "0x01": "0x77"}}}}})");
    const size_t before = vboard::Board::get().variables().requests.size();
    // Neither the value 0 nor operation 0 holds the write back: any Set works as a request to
    // enter firmware setup at the next boot, which is what bit 0 of OsIndications asks for.
    Status s = Set(kEnterSetup, 0, 0);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(vboard::Board::get().variables().read("OsIndications", 0, 2), 0x7785u);
    // One byte read, then written back with bit 0 set.
    ASSERT_EQ(vboard::Board::get().variables().requests.size(), before + 2);
    for (size_t i = before; i < before + 2; ++i) {
        const auto &r = vboard::Board::get().variables().requests[i];
        EXPECT_EQ(r.command, i == before ? 0x80000006u : 0x80000007u);
        EXPECT_EQ(r.offset, 0u);
        EXPECT_EQ(r.width, 1u);
    }
    EXPECT_EQ(vboard::Board::get().variables().requests.back().value, 0x85u);
    // Repeating the request is harmless, since the bit is combined with OR and not toggled.
    Set(kEnterSetup, 1);
    EXPECT_EQ(vboard::Board::get().variables().read("OsIndications", 0, 2), 0x7785u);
    const auto &last = vboard::Board::get().variables().requests.back();
    EXPECT_EQ(last.name, u"OsIndications");
    EXPECT_EQ(last.guid, vboard::parse_guid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C"));
    s = Get(kEnterSetup, 9);
    // The item can be set but not read: Get reports kUnsupported and leaves the host's 9 in place.
    EXPECT_EQ(s.status(), kUnsupported);
    EXPECT_EQ(s.value(), 9u);
}

}  // namespace
