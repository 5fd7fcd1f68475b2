/*
 * Keeps the flash contents in one flat byte vector and tracks changes to it sector by sector. A
 * reset either fills that vector at once or leaves a callback that the next call going through
 * ready() runs. Erase and program share one order of steps: range check, counters and faults,
 * copies for live marks, then the change, its bookkeeping and on_change. The set of touched
 * sectors lets a tagged reset copy back only those, and the mark copies let changed_since()
 * compare without a full snapshot.
 */
#include "vboard/devices/spi_flash.h"

#include <cstring>

namespace vboard {

void SpiFlash::clear_counters() {
    clear_faults();
    erase_counts_.clear();
    program_counts_.clear();
}

void SpiFlash::reset(std::vector<uint8_t> contents) {
    make_ = nullptr;
    marks_.clear();
    clear_counters();
    put_contents(std::move(contents));
}

void SpiFlash::reset(const std::vector<uint8_t> &image, uint64_t tag) {
    make_ = nullptr;
    marks_.clear();
    clear_counters();
    put_contents(image, tag);
}

// Leaves bytes_, changed_ and tag_ as they were, so a `make` that puts the same tagged image back
// still copies only the touched sectors.
void SpiFlash::reset_later(std::function<void(SpiFlash &)> make) {
    marks_.clear();
    clear_counters();
    ++revision_;
    make_ = std::move(make);
}

void SpiFlash::run_make() const {
    // Moved out and cleared before the call, so that chip methods used inside `make` find nothing
    // pending in ready() and do not run it again.
    std::function<void(SpiFlash &)> make = std::move(make_);
    make_ = nullptr;
    SpiFlash &self = const_cast<SpiFlash &>(*this);
    const uint64_t revision = revision_;
    try {
        make(self);
    } catch (...) {
        make_ = std::move(make);
        throw;
    }
    self.revision_ = revision;  // the contents of the reset, not a change after it
}

void SpiFlash::put_contents(std::vector<uint8_t> contents) {
    if (!marks_.empty() && bytes_.size() == kSize) keep_for_marks(0, kSize / kSectorSize - 1);
    ++revision_;
    bytes_ = std::move(contents);
    bytes_.resize(kSize, 0xFF);
    changed_.clear();
    tag_ = 0;
    if (on_change) on_change(0, kSize);
}

void SpiFlash::put_contents(const std::vector<uint8_t> &image, uint64_t tag) {
    // The sector copy below relies on bytes_ differing from the image only in changed_; an equal
    // non-zero tag is the caller's word for that.
    if (tag == 0 || tag != tag_ || bytes_.size() != kSize || image.size() != kSize) {
        put_contents(std::vector<uint8_t>(image));
        tag_ = tag;
        return;
    }
    ++revision_;
    for (uint32_t s : changed_) {
        keep_for_marks(s, s);
        std::memcpy(bytes_.data() + s * kSectorSize, image.data() + s * kSectorSize, kSectorSize);
        if (on_change) on_change(s * kSectorSize, kSectorSize);
    }
    changed_.clear();
}

bool SpiFlash::attempt(std::map<uint32_t, int> &faults, std::map<uint32_t, unsigned> &counts,
                       uint32_t offset, uint32_t length) {
    bool failed = false;
    const uint32_t first = offset / kSectorSize;
    const uint32_t last = (offset + (length ? length - 1 : 0)) / kSectorSize;
    for (uint32_t s = first; s <= last; ++s) {
        // The loop runs on after a fault, so every touched sector is counted and each finite fault
        // among them uses up one of its times. A spent fault stays at 0.
        ++counts[s];
        auto it = faults.find(s);
        if (it == faults.end() || it->second == 0) continue;
        failed = true;
        if (it->second > 0) --it->second;
    }
    return failed;
}

bool SpiFlash::erase(uint32_t offset, uint32_t length) {
    ready();
    if (length == 0 || !in_chip(offset, length)) return false;
    if (attempt(erase_faults_, erase_counts_, offset, length)) return false;
    // Rounds out to whole sectors: offset 0x1FFF with length 2 gives start 0x1000 and end 0x3000,
    // so sectors 1 and 2 are erased.
    const uint32_t start = offset / kSectorSize * kSectorSize;
    const uint32_t end = (offset + length + kSectorSize - 1) / kSectorSize * kSectorSize;
    keep_for_marks(start / kSectorSize, end / kSectorSize - 1);
    std::memset(bytes_.data() + start, 0xFF, end - start);
    ++revision_;
    for (uint32_t s = start / kSectorSize; s < end / kSectorSize; ++s) changed_.insert(s);
    if (on_change) on_change(start, end - start);
    return true;
}

bool SpiFlash::program(uint32_t offset, const uint8_t *data, uint32_t length) {
    ready();
    if (!in_chip(offset, length)) return false;
    if (length == 0) return true;
    if (attempt(program_faults_, program_counts_, offset, length)) return false;
    keep_for_marks(offset / kSectorSize, (offset + length - 1) / kSectorSize);
    // Bits only go from 1 to 0: 0xF0 programmed with 0x3C leaves 0x30.
    for (uint32_t i = 0; i < length; ++i) bytes_[offset + i] &= data[i];
    ++revision_;
    for (uint32_t s = offset / kSectorSize; s <= (offset + length - 1) / kSectorSize; ++s) changed_.insert(s);
    if (on_change) on_change(offset, length);
    return true;
}

bool SpiFlash::read(uint32_t offset, uint8_t *out, uint32_t length) const {
    ready();
    if (!in_chip(offset, length)) return false;
    std::memcpy(out, bytes_.data() + offset, length);
    return true;
}

void SpiFlash::keep_for_marks(uint32_t first, uint32_t last) {
    // The first copy a mark gets of a sector stays; a later one would no longer show the contents
    // at the mark.
    for (auto &[mark, kept] : marks_)
        for (uint32_t s = first; s <= last; ++s)
            if (!kept.count(s))
                kept.emplace(s, std::vector<uint8_t>(bytes_.begin() + s * kSectorSize,
                                                     bytes_.begin() + (s + 1) * kSectorSize));
}

unsigned SpiFlash::mark() {
    ready();
    const unsigned mark = next_mark_++;
    marks_[mark];
    return mark;
}

// Compares bytes, so a sector erased and then programmed back to its old contents counts as
// unchanged.
bool SpiFlash::changed_since(unsigned mark) const {
    const auto it = marks_.find(mark);
    if (it == marks_.end()) return true;
    for (const auto &[sector, before] : it->second)
        if (std::memcmp(bytes_.data() + sector * kSectorSize, before.data(), kSectorSize) != 0) return true;
    return false;
}

unsigned SpiFlash::erases(uint32_t sector) const {
    auto it = erase_counts_.find(sector);
    return it == erase_counts_.end() ? 0 : it->second;
}

unsigned SpiFlash::programs(uint32_t sector) const {
    auto it = program_counts_.find(sector);
    return it == program_counts_.end() ? 0 : it->second;
}

}  // namespace vboard
