// The firmware's side of the ACPI Global Lock in the FACS: SMM code that takes the
// lock at given virtual times and gives it back later, keeping to the Pending
// protocol. When it finds the lock owned it sets Pending and waits for the OS's
// release signal (GBL_EN and GBL_STS rewritten at the PM1a block, then bit 7 at
// P + 0x30); when it releases with Pending set it raises GBL_STS for the OS.
// Profile key "global_lock".
#ifndef VBOARD_FIRMWARE_LOCK_HOLDER_H
#define VBOARD_FIRMWARE_LOCK_HOLDER_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/reg_field.h"

namespace vboard {

class Board;

class FirmwareLock {
public:
    // The Global Lock word in the FACS as the firmware reads it. Its counterpart on the
    // deliverable side, written from the same tables: GlobalLockWord in
    // firmware/global_lock.cpp.
    struct LockWord {
        using Pending = RegBit<uint32_t, 0>;
        using Owned = RegBit<uint32_t, 1>;
    };
    static constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

    // The firmware wants the lock from `from_ms` (virtual time since reset; at once
    // when already passed) and gives it back at `until_ms` (kForever: never). If the
    // lock is busy when it asks, it waits for the release signal; a wait still
    // open at `until_ms` is given up (its Pending bit stays in the word, so the OS
    // still signals its next release, as it should).
    void hold(uint64_t from_ms, uint64_t until_ms = kForever);

    bool owns() const { return owns_; }
    // The lock is owned, and not by the firmware: the OS holds it.
    bool held_by_os() const { return LockWord::Owned::IsSet(word()) && !owns_; }
    bool waiting() const { return waiting_; }
    uint32_t word() const;
    void set_word(uint32_t value);

    struct Event {
        uint64_t at_ms;
        std::string what;
        uint32_t word;  // the lock word after the event
    };
    // What the firmware did and saw, in order.
    std::vector<Event> log;
    // Release signals seen (bit 7 written at P + 0x30), and the ones that broke the
    // protocol: no waiter, the lock still owned, or GBL_EN/GBL_STS not rewritten first.
    unsigned release_signals = 0;
    unsigned protocol_errors = 0;

    // Called by the board.
    void on_pm1_write(unsigned offset, uint8_t value);
    void reset(Board &board);

private:
    uint32_t *lock_word() const;
    void take();
    void release();
    void note(const std::string &what);
    bool owns_ = false;
    bool waiting_ = false;
    bool gave_up_ = false;  // a wait was given up while Pending was ours
    bool saw_enable_ = false, saw_status_ = false;
    Board *board_ = nullptr;  // the board whose FACS holds the word
};

}  // namespace vboard

#endif
