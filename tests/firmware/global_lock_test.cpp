// The Global Lock as the FACS word and the PM1 ports see it, against the board's
// firmware side of the lock.
#include <gtest/gtest.h>

#include "firmware/global_lock.h"
#include "firmware_board.h"
#include "kernel32.h"

using namespace fwtest;
using vboard::PortAccess;

namespace {

// The board's default PM1 base. Tests that use Pm1Writes must not move the block in their profile,
// or its writes fall outside the filter.
constexpr uint16_t kPm1 = 0x1800;

std::vector<PortAccess> Pm1Writes(const Board &b) {
    std::vector<PortAccess> out;
    for (const PortAccess &a : b.ports.log())
        if (a.write && a.port >= kPm1 && a.port < kPm1 + 0x40) out.push_back(a);
    return out;
}

TEST(GlobalLock, AFreeWordIsTakenAtOnceAndGivenBackQuietly) {
    Board &b = Fresh();
    ASSERT_EQ(LockWord(), 0u);
    EXPECT_EQ(AcquireGlobalLock(3000), 1u);
    // In the lock word bit 0 is Pending and bit 1 is Owned, so 2 means owned with nobody waiting
    // and 3 means owned with a waiter.
    EXPECT_EQ(LockWord(), 2u);
    EXPECT_EQ(b.clock.sleep_calls(), 0u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
    ReleaseGlobalLock();
    EXPECT_EQ(LockWord(), 0u);
    EXPECT_TRUE(Pm1Writes(b).empty());
    EXPECT_EQ(b.memory.live_mappings(), 0u);
    EXPECT_EQ(vboard::Board::get().global_lock().release_signals, 0u);
    // The FACS is mapped up to its flags word, once per operation.
    unsigned facsMaps = 0;
    for (const auto &e : b.memory.map_log())
        if (e.kind == vboard::MapEvent::Map && e.physical == vboard::Board::get().acpi().facs) {
            // The lock is the double word at offset 16 of the FACS and the flags word is at 20, so
            // 24 bytes cover both.
            EXPECT_EQ(e.length, 24u);
            ++facsMaps;
        }
    EXPECT_EQ(facsMaps, 2u);
}

TEST(GlobalLock, TakingClearsTheOtherBits) {
    // Bits 0 and 1 are clear, so the lock is free. Taking it stores exactly 2, not 0xFFFFFFF2;
    // releasing, in contrast, leaves the upper bits alone.
    Fresh(R"({"acpi": {"global_lock": "0xFFFFFFF0"}})");
    EXPECT_EQ(AcquireGlobalLock(3000), 1u);
    EXPECT_EQ(LockWord(), 2u);
}

TEST(GlobalLock, HeldByTheFirmwareForeverFailsAfter3000Attempts) {
    // A hold without an end time never expires, so the attempt limit is what ends the wait.
    Board &b = Fresh(R"({"global_lock": {"holds": [{"from": 0}]}})");
    ASSERT_TRUE(vboard::Board::get().global_lock().owns());
    ASSERT_EQ(LockWord(), 2u);
    EXPECT_EQ(AcquireGlobalLock(3000), 0u);
    EXPECT_EQ(LockWord(), 3u) << "Pending set on the module's behalf";
    // Each failed attempt costs one sleep of 1 ms, the last one included.
    EXPECT_EQ(b.clock.sleep_calls(), 3000u);
    EXPECT_EQ(b.clock.slept(), 3000u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
    EXPECT_TRUE(vboard::Board::get().global_lock().owns());
}

TEST(GlobalLock, ReleasedByTheFirmwareIsTakenSoonAfter) {
    Board &b = Fresh(R"({"global_lock": {"holds": [{"from": 0, "until": 25}]}})");
    EXPECT_EQ(AcquireGlobalLock(3000), 1u);
    EXPECT_EQ(LockWord(), 2u);
    EXPECT_GE(b.clock.now(), 25u);
    EXPECT_LE(b.clock.slept(), 27u);
    ASSERT_FALSE(vboard::Board::get().global_lock().log.empty());
    // The module's failed attempts had set Pending, which is why the firmware raises GBL_STS on
    // release. Taking the lock then clears Pending, so the module's own release has nobody to
    // signal.
    EXPECT_EQ(vboard::Board::get().global_lock().log.back().what, "released the lock with pending set: GBL_STS raised");
    EXPECT_TRUE(vboard::Board::get().pm1().status & vboard::Pm1::Status::GblSts::kMask);
    ReleaseGlobalLock();
    EXPECT_EQ(LockWord(), 0u);
    EXPECT_EQ(vboard::Board::get().global_lock().release_signals, 0u) << "nobody was waiting";
}

TEST(GlobalLock, WithoutALimitTheModuleWaitsAsLongAsTheFirmwareHoldsIt) {
    // The hold lasts longer than the 3000 attempts used elsewhere, so a hidden limit of that size
    // would show up as a failure.
    Board &b = Fresh(R"({"global_lock": {"holds": [{"from": 0, "until": 5000}]}})");
    EXPECT_EQ(AcquireGlobalLock(0), 1u);
    EXPECT_GE(b.clock.now(), 5000u);
    EXPECT_EQ(LockWord(), 2u);
    ReleaseGlobalLock();
}

TEST(GlobalLock, ReleaseWithPendingSignalsTheFirmwareInOrder) {
    Board &b = Fresh();
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    vboard::Board::get().global_lock().hold(10);  // the firmware wants the lock while the module has it
    // Moves the board's clock past 10 ms, where the firmware tries for the lock, finds it owned
    // and sets Pending: the word goes from 2 to 3.
    Sleep(20);
    ASSERT_TRUE(vboard::Board::get().global_lock().waiting());
    ASSERT_EQ(LockWord(), 3u);
    b.ports.clear_log();

    ReleaseGlobalLock();
    const std::vector<PortAccess> writes = Pm1Writes(b);
    // The order matters to the board, which counts a protocol error otherwise: first set the
    // global lock enable bit, then clear the old status by writing 1 to it, and last raise the
    // signal at +0x30.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].port, kPm1 + 2);
    EXPECT_TRUE(writes[0].value & 0x20);
    EXPECT_EQ(writes[1].port, kPm1);
    EXPECT_TRUE(writes[1].value & 0x20);
    EXPECT_EQ(writes[2].port, kPm1 + 0x30);
    EXPECT_TRUE(writes[2].value & 0x80);
    for (const PortAccess &w : writes) EXPECT_EQ(w.size, 1u);
    // Each write is a read-modify-write of the byte.
    const auto &log = b.ports.log();
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].write) {
            ASSERT_GT(i, 0u);
            EXPECT_FALSE(log[i - 1].write);
            EXPECT_EQ(log[i - 1].port, log[i].port);
        }
    EXPECT_EQ(vboard::Board::get().global_lock().release_signals, 1u);
    EXPECT_EQ(vboard::Board::get().global_lock().protocol_errors, 0u);
    EXPECT_TRUE(vboard::Board::get().global_lock().owns()) << "the firmware took the lock on the signal";
    // The same value as while the module held the lock, but the owner is now the firmware. The
    // word doesn't tell who owns it; owns() does.
    EXPECT_EQ(LockWord(), 2u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(GlobalLock, ReleaseKeepsTheOtherBitsAndSignalsOnPending) {
    // 0x11 is Pending plus an unrelated bit, without Owned. Release clears the two lock bits,
    // keeps 0x10 and signals because Pending was set.
    Board &b = Fresh(R"({"acpi": {"global_lock": "0x11"}})");
    b.ports.clear_log();
    ReleaseGlobalLock();
    EXPECT_EQ(LockWord(), 0x10u);
    EXPECT_EQ(Pm1Writes(b).size(), 3u);
}

TEST(GlobalLock, WithGblEnClearFailsAfterTenSecondsWithoutTouchingTheFacs) {
    Board &b = Fresh(R"({"pm1": {"enable": 0}, "acpi": {"global_lock": "0x10"}})");
    EXPECT_EQ(AcquireGlobalLock(3000), 0u);
    EXPECT_GE(b.clock.slept(), 10000u);
    EXPECT_LE(b.clock.slept(), 10001u);
    // Acquiring waits for GBL_EN before it looks at the lock. The word keeps its 0x10, though it
    // was free to take.
    EXPECT_EQ(MapsOf(b, vboard::Board::get().acpi().facs), 0u);
    EXPECT_EQ(LockWord(), 0x10u);
}

TEST(GlobalLock, WaitsForGblEnToBeSet) {
    Board &b = Fresh(R"({"pm1": {"enable": 0}})");
    b.clock.at(50, [] { vboard::Board::get().pm1().enable = vboard::Pm1::Enable::GblEn::kMask; });
    EXPECT_EQ(WaitGlobalLockEnabled(10000), 1u);
    // Polling once per millisecond sees the bit in the same millisecond it is set.
    EXPECT_EQ(b.clock.slept(), 50u);

    // Given up after the first read and exactly `polls` re-reads, 1 ms apart.
    vboard::Board::get().pm1().enable = 0;
    b.ports.clear_log();
    const uint64_t slept = b.clock.slept();
    EXPECT_EQ(WaitGlobalLockEnabled(3), 0u);
    unsigned reads = 0;
    for (const PortAccess &a : b.ports.log()) {
        EXPECT_FALSE(a.write);
        if (a.port == kPm1 && a.size == 4) ++reads;
    }
    EXPECT_EQ(reads, 4u);
    // Four reads and four milliseconds: there is one sleep per read, not just between reads.
    EXPECT_EQ(b.clock.slept() - slept, 4u);

    // 0: no limit.
    b.clock.at(b.clock.now() + 20000, [] { vboard::Board::get().pm1().enable = vboard::Pm1::Enable::GblEn::kMask; });
    EXPECT_EQ(WaitGlobalLockEnabled(0), 1u);
}

TEST(GlobalLock, AWaitTheFirmwareGaveUpIsStillSignalled) {
    Board &b = Fresh();
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    // Between 10 and 20 ms the firmware wants the lock, then it gives up without clearing Pending.
    // Release sees just the bit, so it signals anyway, and with no taker the word ends at 0
    // instead of 2.
    vboard::Board::get().global_lock().hold(10, 20);  // wants it while the module has it, then stops waiting
    Sleep(30);
    ASSERT_FALSE(vboard::Board::get().global_lock().waiting());
    ASSERT_EQ(LockWord(), 3u) << "its Pending bit is still there";
    b.ports.clear_log();
    ReleaseGlobalLock();
    EXPECT_EQ(LockWord(), 0u);
    EXPECT_EQ(Pm1Writes(b).size(), 3u);
    EXPECT_EQ(vboard::Board::get().global_lock().release_signals, 1u);
    EXPECT_EQ(vboard::Board::get().global_lock().protocol_errors, 0u);
    EXPECT_FALSE(vboard::Board::get().global_lock().owns());
}

TEST(GlobalLock, WithoutAFadtThereIsNoLock) {
    // Both ways to the FADT have to be closed: with the table service left on, the lookup would
    // succeed without an RSDP.
    Board &b = Fresh(R"({"firmware_table_api": false, "acpi": {"rsdp": false}})");
    EXPECT_EQ(AcquireGlobalLock(3000), 0u);
    EXPECT_TRUE(Pm1Writes(b).empty());
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

}  // namespace
