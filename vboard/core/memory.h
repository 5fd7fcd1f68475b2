// Physical address space: RAM and device regions, mappings with handles, and
// contiguous allocations below 4 GiB.
#ifndef VBOARD_MEMORY_H
#define VBOARD_MEMORY_H

#include <cstdint>
#include <functional>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vboard/core/page_bytes.h"

namespace vboard {

// A region's device side. RAM has none. A device region's bytes are refreshed from
// the device when a mapping is made and handed back to it when the mapping ends.
struct MemoryDevice {
    std::function<void(uint64_t base, uint8_t *view, uint32_t length)> on_map;
    std::function<void(uint64_t base, const uint8_t *view, uint32_t length)> on_unmap;
    // on_unmap puts the device's bytes back in the view: a mapping that ended left no
    // page of kept storage changed (one still live at a reset counts as touched).
    bool unmap_puts_back = false;
};

struct MapEvent {
    enum Kind { Map, Unmap, MapFailed, UnmapUnknown } kind;
    uint64_t physical;
    uint32_t length;
    uintptr_t handle;
};

struct AllocEvent {
    enum Kind { Allocate, Free, AllocateFailed, FreeUnknown } kind;
    uint64_t physical;
    uint32_t length;
    uintptr_t handle;
};

class PhysicalMemory {
public:
    void reset();
    // Declares [base, base + size) as backed. Storage is zero-filled and committed
    // by the host only where it is touched.
    void add_region(const std::string &name, uint64_t base, uint64_t size,
                    MemoryDevice device = {});
    // Pages of a region, one bit each.
    class PageSet {
    public:
        void insert_range(uint64_t first, uint64_t last);  // pages first..last
        bool empty() const { return count_ == 0; }
        void clear();
        template <typename F>
        void for_each(F f) const {
            for (size_t w = 0; w < words_.size(); ++w)
                for (uint64_t bits = words_[w]; bits; bits &= bits - 1)
                    f(uint64_t(w) * 64 + uint64_t(__builtin_ctzll(bits)));
        }
        // f(first, count) for each run of consecutive pages, in order.
        template <typename F>
        void for_each_run(F f) const {
            uint64_t first = 0, count = 0;
            for_each([&](uint64_t page) {
                if (count != 0 && page == first + count) {
                    ++count;
                    return;
                }
                if (count != 0) f(first, count);
                first = page;
                count = 1;
            });
            if (count != 0) f(first, count);
        }

    private:
        std::vector<uint64_t> words_;
        uint64_t count_ = 0;  // pages inserted since the last clear (an upper bound)
    };
    // Storage a component keeps across resets (a window that mirrors a device's own
    // bytes): the memory uses `bytes` (made the region's size when it is shorter:
    // zero-filled, or left as it comes when `fill` will put the bytes in place) and notes in `touched`
    // every page that a write, a direct pointer or a mapping may have changed, so the
    // component can put back only those at its next build. `fill`, when set, puts the
    // bytes in place on the region's first use (any read, write, pointer or mapping)
    // and is then cleared: a board that never looks at the region never pays for it.
    // Storage of page_bytes(): page-aligned, zero-filled.
    struct KeptStorage {
        PageBytes bytes;
        uint64_t size = 0;  // of `bytes`
        PageSet touched;  // page numbers within the region
        std::function<void()> fill;
    };
    static constexpr uint64_t kPageSize = 0x1000;
    // The largest region the board backs (RAM included), and the end of the physical
    // space the board decodes (64-bit: allocations and RAM stay far below it).
    static constexpr uint64_t kRegionLimit = kPageBytesLimit;  // a region's bytes are page_bytes()
    static constexpr uint64_t kAddressLimit = 1ull << 36;
    void add_region(const std::string &name, uint64_t base, uint64_t size, MemoryDevice device,
                    KeptStorage *kept);
    // Makes mappings that overlap the range fail, as with a page the driver refuses.
    void set_unmappable(uint64_t base, uint64_t size);
    void clear_unmappable() { unmappable_.clear(); }

    // Board-side access (the firmware's and the tests' view); false if unbacked.
    bool read(uint64_t physical, void *out, size_t length) const;
    bool write(uint64_t physical, const void *data, size_t length);
    bool fill(uint64_t physical, uint8_t value, size_t length);
    uint32_t read32(uint64_t physical) const;
    void write32(uint64_t physical, uint32_t value);
    // Direct pointer into backing storage (null if the range is not in one region).
    uint8_t *at(uint64_t physical, uint64_t length);

    // Driver side.
    void *map(uint64_t physical, uint32_t length, uintptr_t *handle);
    bool unmap(uintptr_t handle, void *linear);
    size_t live_mappings() const { return mappings_.size(); }
    const std::vector<MapEvent> &map_log() const { return map_log_; }
    void clear_log() { map_log_.clear(); alloc_log_.clear(); }

    // Contiguous allocations from the allocation pool.
    uint64_t allocate(uint32_t length, uintptr_t *handle);
    bool free(uintptr_t handle);
    size_t live_allocations() const { return allocations_.size(); }
    const std::vector<AllocEvent> &alloc_log() const { return alloc_log_; }
    // Fault switch: the next `count` allocations fail (count < 0: all of them).
    void fail_allocations(int count) { fail_allocs_ = count; }
    void set_allocation_pool(uint64_t base, uint64_t size);

private:
    struct Region {
        std::string name;
        uint64_t base, size;
        MemoryDevice device;
        std::unique_ptr<uint8_t, void (*)(void *)> storage{nullptr, nullptr};
        KeptStorage *kept = nullptr;
        void touch(uint64_t physical, uint64_t length) {
            if (!kept || length == 0) return;
            kept->touched.insert_range((physical - base) / kPageSize, (physical - base + length - 1) / kPageSize);
        }
        // Runs the kept storage's fill on the region's first use.
        void ready() {
            if (!kept || !kept->fill) return;
            const std::function<void()> fill = std::move(kept->fill);
            kept->fill = nullptr;
            if (kept->size < size) {
                kept->bytes = page_bytes(size, PageUse::Whole);  // the fill puts every byte
                kept->size = size;
                storage.reset(kept->bytes.get());
            }
            fill();
        }
    };
    struct Mapping {
        uintptr_t handle;
        Region *region;
        uint64_t physical;
        uint32_t length;
        uint8_t *linear;
    };
    Region *find(uint64_t physical, uint64_t length);
    const Region *find(uint64_t physical, uint64_t length) const;
    std::vector<std::unique_ptr<Region>> regions_;
    // Region storage by name and size, kept across resets (see add_region).
    struct Spare {
        PageBytes bytes;
        KeptStorage touched;  // only its page set is used
    };
    std::map<std::pair<std::string, uint64_t>, Spare> spares_;
    std::vector<std::pair<uint64_t, uint64_t>> unmappable_;
    // Live mappings in the order they were made: handles only grow within a life, so
    // the list is sorted by handle, and it is short.
    std::vector<Mapping> mappings_;
    std::vector<MapEvent> map_log_;
    uintptr_t next_handle_ = 0x100;
    struct Allocation {
        uint64_t physical;
        uint32_t length;
    };
    std::map<uintptr_t, Allocation> allocations_;
    std::vector<AllocEvent> alloc_log_;
    uint64_t pool_base_ = 0, pool_size_ = 0;
    int fail_allocs_ = 0;
};

}  // namespace vboard

#endif
