// The firmware's side of the ACPI Global Lock. The lock word lives in the FACS in
// RAM and is changed here with compare-and-exchange, as SMM code would.
#include "vboard/firmware/firmware_lock_holder.h"

#include "vboard/board_build.h"

namespace vboard {

// "global_lock": { "holds": [ { "from": 0, "until": 5 }, { "from": 100 } ] }
// (times in virtual milliseconds since reset; no "until": never released).
Json global_lock_defaults() { return Json::parse(R"({ "holds": [] })"); }
VBOARD_PROFILE_SHAPE(lock_holds, "global_lock.holds[]", Json::parse(R"({ "from": 0, "until": 0 })"));

// Looks the address up on each call instead of keeping a pointer. Null means there is no board
// yet, no FACS or no memory behind the address, and callers have to check for it.
uint32_t *FirmwareLock::lock_word() const {
    if (!board_ || board_->acpi().facs == 0) return nullptr;
    return reinterpret_cast<uint32_t *>(
        board_->memory.at(board_->acpi().global_lock_address(), sizeof(uint32_t)));
}

void build_global_lock(Board &board, const Json &section) {
    FirmwareLock &lock = board.global_lock();
    // reset() has to come before the holds: it sets the board whose clock and lock word hold()
    // uses.
    lock.reset(board);
    board.pm1().on_write = [&lock](unsigned offset, uint8_t value) { lock.on_pm1_write(offset, value); };
    for (const Json &h : section["holds"]) {
        const uint64_t from = h.contains("from") ? to_u64(h["from"]) : 0;
        // A missing or null "until" both mean that the lock is never given back.
        const uint64_t until =
            h.contains("until") && !h["until"].is_null() ? to_u64(h["until"]) : FirmwareLock::kForever;
        // A hold already due is taken inside this call, so the FACS must be in place by now;
        // without it take() does nothing and does not try again.
        lock.hold(from, until);
    }
}

// Clears the firmware's own state and counters. The lock word in RAM is left as it is, and
// callbacks already given to the clock are not withdrawn here.
void FirmwareLock::reset(Board &board) {
    board_ = &board;
    log.clear();
    release_signals = protocol_errors = 0;
    owns_ = waiting_ = gave_up_ = saw_enable_ = saw_status_ = false;
}

uint32_t FirmwareLock::word() const {
    const uint32_t *w = lock_word();
    // Without a FACS the word reads as 0, which looks like a free lock.
    return w ? __atomic_load_n(w, __ATOMIC_SEQ_CST) : 0;
}

void FirmwareLock::set_word(uint32_t value) {
    if (uint32_t *w = lock_word()) __atomic_store_n(w, value, __ATOMIC_SEQ_CST);
}

void FirmwareLock::note(const std::string &what) {
    // Reads the word at the moment of the call, so it must come after the change it reports.
    log.push_back({board_->clock.now(), what, word()});
}

void FirmwareLock::hold(uint64_t from_ms, uint64_t until_ms) {
    Clock &clock = board_->clock;
    if (from_ms <= clock.now())
        take();
    else
        clock.at(from_ms, [this] { take(); });
    if (until_ms != kForever) clock.at(until_ms, [this] { release(); });
}

// Acquire as ACPI defines it: Owned set, and Pending too when somebody owns it.
void FirmwareLock::take() {
    uint32_t *w = lock_word();
    if (!w || owns_) return;
    gave_up_ = false;
    uint32_t old = __atomic_load_n(w, __ATOMIC_SEQ_CST), desired;
    do {
        // With Pending as bit 0 and Owned as bit 1, a free word 0 becomes 2 and an owned 2 becomes
        // 3; other bits are kept. A failed exchange reloads `old`, so the new value is worked out
        // again from what the OS just wrote.
        desired = LockWord::Pending::With(LockWord::Owned::With(old, 1), LockWord::Owned::Get(old));
    } while (!__atomic_compare_exchange_n(w, &old, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
    if (LockWord::Owned::IsSet(old)) {
        waiting_ = true;
        // Register writes from before this wait must not count towards its release signal.
        saw_enable_ = saw_status_ = false;
        note("lock owned by the OS: pending set, waiting for its release");
    } else {
        owns_ = true;
        waiting_ = false;
        note("took the lock");
    }
}

// Release: clear Owned and Pending; a waiting OS gets GBL_STS.
void FirmwareLock::release() {
    uint32_t *w = lock_word();
    if (!w) return;
    // Giving up leaves the word alone, as the OS owns it. gave_up_ lets on_pm1_write() accept the
    // one signal that the remaining Pending bit still brings.
    if (waiting_) {
        waiting_ = false;
        gave_up_ = true;
        note("gave up waiting for the lock");
        return;
    }
    if (!owns_) return;
    uint32_t old = __atomic_load_n(w, __ATOMIC_SEQ_CST);
    while (!__atomic_compare_exchange_n(w, &old, LockWord::Pending::With(LockWord::Owned::With(old, 0), 0),
                                        false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
    owns_ = false;
    // Pending is tested in the value that was replaced, since the word itself no longer has it. A
    // waiter that set the bit just before the exchange is therefore still signalled.
    if (LockWord::Pending::IsSet(old)) {
        board_->pm1().raise_status(Pm1::Status::GblSts::kMask);
        note("released the lock with pending set: GBL_STS raised");
    } else {
        note("released the lock");
    }
}

void FirmwareLock::on_pm1_write(unsigned offset, uint8_t value) {
    if (offset == Pm1::kEnableOffset && Pm1::Enable::GblEn::IsSet(value)) saw_enable_ = true;
    if (offset == Pm1::kStatusOffset && Pm1::Status::GblSts::IsSet(value)) saw_status_ = true;
    if (offset != Pm1::kChipsetOffset || !Pm1::Chipset::GlobalLockReleased::IsSet(value)) return;

    ++release_signals;
    // The two rewrites may come in either order, but both must precede the signal. They are used
    // up by it, so the next signal needs its own pair.
    const bool in_order = saw_enable_ && saw_status_;
    saw_enable_ = saw_status_ = false;
    // A signal out of order is counted and still handled below, so one signal can add two errors.
    if (!in_order) {
        ++protocol_errors;
        note("release signal without GBL_EN and GBL_STS rewritten before it");
    }
    if (!waiting_ && gave_up_) {
        // The Pending bit the firmware left behind asked for this signal.
        gave_up_ = false;
        note("release signal seen after the firmware gave up waiting");
        return;
    }
    if (!waiting_) {
        ++protocol_errors;
        note("release signal while the firmware was not waiting");
        return;
    }
    const uint32_t now = word();
    // The firmware keeps waiting here, so a later signal, sent once the lock is free, can still
    // succeed.
    if (LockWord::Owned::IsSet(now)) {
        ++protocol_errors;
        note("release signal while the lock is still owned (" + hex(now) + ")");
        return;
    }
    note("release signal seen");
    waiting_ = false;
    // The OS may have taken the lock again since the word was read; take() then sets Pending and
    // starts a new wait.
    take();
}

}  // namespace vboard
