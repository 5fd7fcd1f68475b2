// The board's 16 MiB SPI NOR flash: erase sets a 4 KiB sector to 0xFF, programming can
// only clear bits. Fault switches make erases or programs of a sector fail.
#ifndef VBOARD_SPI_FLASH_H
#define VBOARD_SPI_FLASH_H

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace vboard {

class SpiFlash {
public:
    static constexpr uint32_t kSize = 0x01000000;
    static constexpr uint32_t kSectorSize = 0x1000;

    // New contents (cut or padded with 0xFF to the chip size); faults and counters clear.
    // Calls on_change for the whole chip.
    void reset(std::vector<uint8_t> contents = {});
    // Back to `image`, the contents of the chip's last reset(image, tag) with the same
    // non-zero tag: only the sectors erased or programmed since are copied back. Any
    // other chip is reset to `image` whole. Faults and counters clear.
    void reset(const std::vector<uint8_t> &image, uint64_t tag);
    // A reset whose contents are made on first use: faults and counters clear now, and
    // `make` runs when anything first reads or changes the chip, putting the contents
    // in place with put_contents(). Another reset drops a `make` that has not run.
    void reset_later(std::function<void(SpiFlash &)> make);
    // For a reset_later's `make`: the contents as reset(contents) and reset(image, tag)
    // put them, faults and counters left alone.
    void put_contents(std::vector<uint8_t> contents);
    void put_contents(const std::vector<uint8_t> &image, uint64_t tag);
    // Sectors erased or programmed since the last reset.
    const std::set<uint32_t> &changed_sectors() const { return ready(), changed_; }
    const std::vector<uint8_t> &contents() const { return ready(), bytes_; }
    const uint8_t *data() const { return ready(), bytes_.data(); }
    // Counts every change of the contents (a reset, an erase, a program): equal counts
    // mean equal contents. A reset_later's contents put in place on first use count as
    // the reset itself, not as a change after it.
    uint64_t revision() const { return revision_; }

    // Marks the contents as they are now, and answers the mark. The chip keeps them
    // lazily: a sector is copied just before its first erase or program since the mark
    // (a reset copies the rest), so changed_since() compares only the sectors that were
    // touched. A mark lasts until drop_mark() or the next reset; an unknown mark counts
    // as changed.
    unsigned mark();
    bool changed_since(unsigned mark) const;
    void drop_mark(unsigned mark) { marks_.erase(mark); }

    // Erases every sector [offset, offset + length) touches. False (and nothing
    // erased) when the range leaves the chip or a sector's erase fault fires.
    bool erase(uint32_t offset, uint32_t length);
    // Programs `length` bytes: each byte becomes old & new. False (and nothing
    // programmed) when the range leaves the chip or a sector's program fault fires.
    bool program(uint32_t offset, const uint8_t *data, uint32_t length);
    // Reads; false when the range leaves the chip.
    bool read(uint32_t offset, uint8_t *out, uint32_t length) const;

    // Fault switches per sector: the next `times` erases (programs) touching it fail;
    // times < 0: every one.
    void fail_erase(uint32_t sector, int times = -1) { erase_faults_[sector] = times; }
    void fail_program(uint32_t sector, int times = -1) { program_faults_[sector] = times; }
    void clear_faults() { erase_faults_.clear(); program_faults_.clear(); }

    // Counts per sector, failed attempts included.
    unsigned erases(uint32_t sector) const;
    unsigned programs(uint32_t sector) const;

    // Called after the contents of [offset, offset + length) changed (by an erase, a
    // program or a reset).
    std::function<void(uint32_t offset, uint32_t length)> on_change;

private:
    static bool in_chip(uint32_t offset, uint32_t length) {
        return length <= kSize && offset <= kSize - length;
    }
    // Counts the attempt on every sector touched; true when a fault fires on one.
    bool attempt(std::map<uint32_t, int> &faults, std::map<uint32_t, unsigned> &counts,
                 uint32_t offset, uint32_t length);
    void clear_counters();
    // Keeps, for every live mark, the sectors first..last as they are before they change.
    void keep_for_marks(uint32_t first, uint32_t last);
    // Runs a pending reset_later(). A `make` that throws (its contents could not be had)
    // stays pending: the next use tries it again.
    void ready() const {
        if (make_) run_make();
    }
    void run_make() const;
    mutable std::function<void(SpiFlash &)> make_;
    // Per mark: the sectors changed since, as they were at the mark.
    std::map<unsigned, std::map<uint32_t, std::vector<uint8_t>>> marks_;
    unsigned next_mark_ = 1;
    uint64_t revision_ = 0;
    std::vector<uint8_t> bytes_;
    std::set<uint32_t> changed_;
    uint64_t tag_ = 0;
    std::map<uint32_t, int> erase_faults_, program_faults_;
    std::map<uint32_t, unsigned> erase_counts_, program_counts_;
};

}  // namespace vboard

#endif
