/*
 * Keeps one bit per page in step with that page's protection: clear while the page is read-only,
 * set once it is writable. arm() publishes the watch in a process-wide slot table before it
 * protects the buffer; a write to a protected page then raises SIGSEGV, and the handler searches
 * the table for a watch whose note_write() accepts the address. protect_again() and let_write()
 * move runs of pages between the two states without a fault, and disarm() lifts the protection
 * before it leaves the table.
 */
#include "vboard/core/write_watch.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>
#endif

namespace vboard {

#ifdef _WIN32

bool WriteWatch::arm(uint8_t *, size_t) { return false; }
void WriteWatch::disarm() {}
void WriteWatch::protect_again(size_t, size_t) {}
void WriteWatch::protect_all_written() {}
void WriteWatch::let_write(size_t, size_t) {}
bool WriteWatch::note_write(const uint8_t *) { return false; }

#else

namespace {

// The armed watches the fault handler looks through (a handful per process at most).
constexpr int kSlots = 8;
std::atomic<WriteWatch *> g_watches[kSlots];
struct sigaction g_previous;
std::once_flag g_installed;
bool g_handler_in_place = false;

void on_fault(int signal, siginfo_t *info, void *context) {
    const uint8_t *at = static_cast<const uint8_t *>(info->si_addr);
    for (std::atomic<WriteWatch *> &slot : g_watches) {
        WriteWatch *watch = slot.load(std::memory_order_acquire);
        // Returning from the handler runs the faulting instruction again, this time on a writable
        // page.
        if (watch && watch->note_write(at)) return;
    }
    // Not a watched page: the handler that was there before takes it.
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction) return g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        return g_previous.sa_handler(signal);
    }
    // None: put the default back, and the access faults again as it would have.
    sigaction(SIGSEGV, &g_previous, nullptr);
}

// Installs the handler once; true when it is in place (a sanitizer's runtime may keep
// its own, and then nothing is watched).
bool install_handler() {
    // A second installation would save on_fault itself as g_previous, and a foreign fault would
    // then call it without end.
    std::call_once(g_installed, [] {
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGSEGV, &action, &g_previous) != 0) return;
        struct sigaction now {};
        g_handler_in_place = sigaction(SIGSEGV, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) &&
                             now.sa_sigaction == on_fault;
    });
    return g_handler_in_place;
}

}  // namespace

bool WriteWatch::arm(uint8_t *base, size_t size) {
    disarm();
    if (size == 0 || reinterpret_cast<uintptr_t>(base) % kPageSize || size % kPageSize || !install_handler())
        return false;
    // Rounds up to whole words: 33 pages need (33 + 31) / 32 = 2. Bits, base_ and size_ are set
    // before a slot is taken, as the handler can use them from then on.
    written_.assign((size / kPageSize + 31) / 32, 0);
    base_ = base;
    size_ = size;
    for (std::atomic<WriteWatch *> &slot : g_watches) {
        WriteWatch *none = nullptr;
        if (!slot.compare_exchange_strong(none, this)) continue;
        if (::mprotect(base, size, PROT_READ) == 0) return true;
        slot.store(nullptr);
        break;
    }
    base_ = nullptr;
    size_ = 0;
    return false;
}

void WriteWatch::disarm() {
    if (!base_) return;
    ::mprotect(base_, size_, PROT_READ | PROT_WRITE);
    for (std::atomic<WriteWatch *> &slot : g_watches) {
        // A failed exchange overwrites the expected value, so it is set afresh for each slot.
        WriteWatch *self = this;
        slot.compare_exchange_strong(self, nullptr);
    }
    base_ = nullptr;
    size_ = 0;
}

void WriteWatch::protect_again(size_t first, size_t count) {
    if (!base_ || count == 0) return;
    // The bits go first: a fault just after mprotect() sets its bit anew, and clearing later would
    // lose that write.
    for (size_t page = first; page < first + count; ++page) written_[page / 32] &= ~(uint32_t(1) << (page % 32));
    ::mprotect(base_ + first * kPageSize, count * kPageSize, PROT_READ);
}

void WriteWatch::protect_all_written() {
    if (!base_) return;
    const size_t pages = size_ / kPageSize;
    for (size_t page = 0; page < pages;) {
        // The shift drops the pages before this one: at page 5 with just bit 2 set, 4 >> 5 is 0
        // and the scan jumps to page 32.
        if ((written_[page / 32] >> (page % 32)) == 0) {
            page = (page / 32 + 1) * 32;  // none written in the rest of this word
            continue;
        }
        if (!written(page)) {
            ++page;
            continue;
        }
        const size_t first = page;
        while (page < pages && written(page)) ++page;
        protect_again(first, page - first);
    }
}

void WriteWatch::let_write(size_t first, size_t count) {
    if (!base_) return;
    bool all_written = true;
    for (size_t page = first; page < first + count; ++page) {
        // Has to look at the old bit before the next line sets it.
        all_written = all_written && written(page);
        written_[page / 32] |= uint32_t(1) << (page % 32);
    }
    if (!all_written) ::mprotect(base_ + first * kPageSize, count * kPageSize, PROT_READ | PROT_WRITE);
}

bool WriteWatch::note_write(const uint8_t *at) {
    if (!base_ || at < base_ || at >= base_ + size_) return false;
    const size_t page = size_t(at - base_) / kPageSize;
    // Atomic, because threads faulting on different pages can share one word.
    __atomic_fetch_or(&written_[page / 32], uint32_t(1) << (page % 32), __ATOMIC_RELAXED);
    return ::mprotect(base_ + page * kPageSize, kPageSize, PROT_READ | PROT_WRITE) == 0;
}

#endif

}  // namespace vboard
