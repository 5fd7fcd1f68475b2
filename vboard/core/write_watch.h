// The pages of a buffer that the program writes, found by page protection: while the
// watch is armed the pages are read-only, and the first write to one faults; the fault
// handler notes the page as written, makes it writable again and lets the write go on.
// A fault anywhere else is handed to the handler that was there before. On Windows
// builds the watch is not available (arm() answers false) and the caller compares.
#ifndef VBOARD_WRITE_WATCH_H
#define VBOARD_WRITE_WATCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vboard {

class WriteWatch {
public:
    static constexpr size_t kPageSize = 0x1000;

    WriteWatch() = default;
    WriteWatch(const WriteWatch &) = delete;
    WriteWatch &operator=(const WriteWatch &) = delete;
    ~WriteWatch() { disarm(); }

    // Watches the page-aligned [base, base + size): every page read-only and unwritten.
    // False (nothing watched) when the system cannot.
    bool arm(uint8_t *base, size_t size);
    // Every page writable again, the watch ended.
    void disarm();
    bool armed() const { return base_ != nullptr; }
    const uint8_t *base() const { return base_; }  // null when not armed
    // Page `page` (of the buffer) written since arm() or its last protect_again().
    bool written(size_t page) const { return (written_[page / 32] >> (page % 32)) & 1; }
    // Pages first .. first + count - 1 read-only and unwritten again (one call for the
    // run: a call per page would split the mapping's area at every page, for the
    // kernel to merge again).
    void protect_again(size_t first, size_t count);
    // Every written page read-only and unwritten again.
    void protect_all_written();
    // Pages first .. first + count - 1 writable and noted as written, for a caller about
    // to write them: one call for the run where the writes would fault once a page (no
    // call when all of them are written already).
    void let_write(size_t first, size_t count);
    // For the fault handler: a write at `at` faulted. True when it is in a watched
    // page, which is then noted and made writable.
    bool note_write(const uint8_t *at);

private:
    uint8_t *base_ = nullptr;
    size_t size_ = 0;
    std::vector<uint32_t> written_;  // one bit per page, set by the fault handler
};

}  // namespace vboard

#endif
