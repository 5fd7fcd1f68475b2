// The overclocking mailbox against the board's processor: waits, the single write,
// the two read-backs and what each path leaves in the caller's variables.
#include <gtest/gtest.h>

#include "cpu/oc_mailbox.h"
#include "cpu_board.h"

using namespace cputest;

namespace {

constexpr uint32_t kMsr = 0x150;

TEST(OcMailbox, StaysBusyTimesOutAfterAThousandPassesWithoutWriting) {
    Board &b = Fresh(R"({"cpu": {"mailbox": {"stuck": true}}})");
    // Recognisable values, so the checks at the end can show that a timeout leaves both of the
    // caller's variables alone.
    uint32_t completion = 0xC0DE, data = 0x1234;
    const uint64_t before = b.clock.now();
    EXPECT_EQ(OcMailboxWrite(kOcMailboxKind, 0x11, 0x55, &completion), kResultTimeout);
    EXPECT_EQ(AccessesOf(b, kMsr, false).size(), 1000u);
    EXPECT_GE(b.clock.now() - before, 1000u) << "each pass waits at least 1 ms";
    EXPECT_EQ(OcMailboxRead(kOcMailboxKind, 0x10, &data, &completion), kResultTimeout);
    // The log is not cleared between the calls, so the second timeout adds its own 1000 reads to
    // the first.
    EXPECT_EQ(AccessesOf(b, kMsr, false).size(), 2000u);
    EXPECT_TRUE(AccessesOf(b, kMsr, true).empty()) << "nothing is written to a busy mailbox";
    EXPECT_EQ(completion, 0xC0DEu);
    EXPECT_EQ(data, 0x1234u);
    EXPECT_TRUE(vboard::Board::get().processor().commands().empty());
}

TEST(OcMailbox, OtherKindsNeverReadTheRegisterAndTimeOut) {
    Board &b = Fresh();
    EXPECT_EQ(OcMailboxWaitReady(1), kResultTimeout);
    EXPECT_TRUE(b.msrs.log().empty());
}

TEST(OcMailbox, ReadyMailboxIsWrittenOnceWithTheRunBitAndCommandWord) {
    Board &b = Fresh();
    // The command is made to complete with code 7, yet the call below returns success. The result
    // covers only the exchange, so callers must look at the completion code too.
    vboard::Board::get().processor().fail_command(0x11, 0x07);
    uint32_t completion = 0;
    EXPECT_EQ(OcMailboxWrite(kOcMailboxKind, 0x00020211, 0xABCD0123, &completion), kResultSuccess);
    const auto writes = AccessesOf(b, kMsr, true);
    ASSERT_EQ(writes.size(), 1u);
    // The high half is the command word 0x00020211 with the top bit set, giving 0x80020211; the
    // low half is the data unchanged.
    EXPECT_EQ(writes[0].value, 0x80020211ABCD0123ull);
    EXPECT_EQ(completion, 0x07u) << "bits 39:32 of the first read-back";
    // Wait (one read), command, wait (one read), two read-backs.
    const auto &log = b.msrs.log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_FALSE(log[0].write);
    EXPECT_TRUE(log[1].write);
    EXPECT_FALSE(log[2].write || log[3].write || log[4].write);
    ASSERT_EQ(vboard::Board::get().processor().commands().size(), 1u);
    // In 0x00020211 the low byte 0x11 is the command, and the two bytes above it, both 0x02, are
    // the parameters.
    EXPECT_EQ(vboard::Board::get().processor().commands()[0].param1, 2u);
    EXPECT_EQ(vboard::Board::get().processor().commands()[0].param2, 2u);
}

TEST(OcMailbox, BusyForSomePollsStillRunsTheCommand) {
    Board &b = Fresh(R"({"cpu": {"mailbox": {"busy_polls": 5}, "avx": "0x3E5"}})");
    uint32_t data = 0, completion = 0xFF;
    EXPECT_EQ(OcMailboxRead(kOcMailboxKind, 0x1A, &data, &completion), kResultSuccess);
    EXPECT_EQ(data, 0x3E5u);
    EXPECT_EQ(completion, 0u);
    // One read finds the mailbox ready before the command, six follow it (five busy and one
    // ready), and two are the read-backs: nine in all.
    EXPECT_EQ(AccessesOf(b, kMsr, false).size(), 1u + 6u + 2u);
}

// A change in one half between the two read-backs is accepted. The caller's variables are written
// only on success, so after interference they still hold 0x77 and 0x99.
TEST(OcMailbox, OnlyBothHalvesChangedIsInterference) {
    struct Case {
        const char *halves;
        uint32_t result;
    } cases[] = {{"low", kResultSuccess}, {"high", kResultSuccess}, {"both", kResultInvalidParameter}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.halves);
        Fresh(R"({"cpu": {"avx": "0x3E5"}})");
        vboard::Board::get().processor().set_interference(c.halves);
        uint32_t data = 0x77, completion = 0x99;
        EXPECT_EQ(OcMailboxRead(kOcMailboxKind, 0x1A, &data, &completion), c.result);
        if (c.result == kResultSuccess) {
            EXPECT_EQ(data, 0x3E5u) << "the first read-back counts";
            EXPECT_EQ(completion, 0u);
        } else {
            EXPECT_EQ(data, 0x77u) << "the entry value stays";
            EXPECT_EQ(completion, 0x99u);
        }
    }
}

// The data variable goes in as well as out: its entry value becomes the low half of the write, so
// callers must initialise it even for a read.
TEST(OcMailbox, ReadSendsTheCallersEntryData) {
    Board &b = Fresh();
    for (uint32_t entry : {0u, 0x00C0FFEEu}) {
        // Cleared for each pass so that exactly one write is expected, not the sum of both.
        b.msrs.clear_log();
        uint32_t data = entry, completion = 0;
        OcMailboxRead(kOcMailboxKind, 0x14, &data, &completion);
        const auto writes = AccessesOf(b, kMsr, true);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(uint32_t(writes[0].value), entry);
        EXPECT_EQ(uint32_t(writes[0].value >> 32), 0x80000014u);
    }
}

}  // namespace
