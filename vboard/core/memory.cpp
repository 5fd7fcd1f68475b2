/*
 * Backs a physical address space with host pages and hands out mappings and allocations within it.
 * Reads, writes, mappings and allocations resolve their address through find, which also runs a
 * region's pending fill. Paths that may change bytes mark pages in the region's page set, and the
 * next add_region with the same name and size zeroes just those pages. Mappings and allocations
 * draw handles from one counter. A reset drops regions, mappings and allocations but keeps the
 * spare storage, so regions must be added again afterwards.
 */
#include "vboard/core/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace vboard {

namespace {
constexpr uint64_t kPage = 0x1000;
// Both ranges are half-open, so neighbours do not overlap: 0x1000 to 0x2000 and 0x2000 to 0x3000
// give false.
bool overlaps(uint64_t a, uint64_t alen, uint64_t b, uint64_t blen) {
    return a < b + blen && b < a + alen;
}
}  // namespace

void PhysicalMemory::PageSet::insert_range(uint64_t first, uint64_t last) {
    if (words_.size() <= last / 64) words_.resize(last / 64 + 1, 0);
    // Sets up to one word of bits per turn. For pages 62 to 65 the first turn has bit 62 and n 2,
    // filling the top two bits of word 0; the second starts at page 64 and sets the low two bits
    // of word 1. A full word is handled apart because shifting a 64-bit value by 64 is undefined.
    for (uint64_t page = first; page <= last;) {
        const uint64_t bit = page % 64;
        const uint64_t n = std::min<uint64_t>(64 - bit, last - page + 1);
        words_[page / 64] |= (n == 64 ? ~0ull : ((1ull << n) - 1)) << bit;
        page += n;
    }
    // Pages already in the set are counted again, so this is good for telling empty from non-empty
    // but not for an exact number.
    count_ += last - first + 1;
}

void PhysicalMemory::PageSet::clear() {
    if (count_ == 0) return;
    std::fill(words_.begin(), words_.end(), 0);
    count_ = 0;
}

void PhysicalMemory::reset() {
    // Such mappings were not marked when made, because their unmap restores the bytes. One still
    // live has had no unmap, so its pages are marked now. This must come before regions_ is
    // cleared, since the mappings point into it.
    for (const Mapping &m : mappings_)
        if (m.region->device.unmap_puts_back) m.region->touch(m.physical, m.length);
    mappings_.clear();
    regions_.clear();
    unmappable_.clear();
    map_log_.clear();
    allocations_.clear();
    alloc_log_.clear();
    next_handle_ = 0x100;
    pool_base_ = pool_size_ = 0;
    fail_allocs_ = 0;
}

void PhysicalMemory::add_region(const std::string &name, uint64_t base, uint64_t size,
                                MemoryDevice device) {
    if (size > kRegionLimit)
        throw std::runtime_error("memory: region \"" + name + "\" of " + std::to_string(size) +
                                 " bytes is more than the " + std::to_string(kRegionLimit) +
                                 " bytes a region can have");
    // The storage of a region of the same name and size outlives the board's resets:
    // only the pages the last life touched are zeroed again.
    Spare &spare = spares_[{name, size}];
    if (!spare.bytes) {
        spare.bytes = page_bytes(size);
    } else {
        spare.touched.touched.for_each([&](uint64_t page) {
            // The last page may be partial: with size 0x1800, page 1 has only 0x800 bytes to put
            // back.
            put_back_page(spare.bytes.get() + page * kPageSize, std::min(kPageSize, size - page * kPageSize), 0);
        });
    }
    spare.touched.touched.clear();
    auto r = std::make_unique<Region>();
    r->name = name;
    r->base = base;
    r->size = size;
    r->device = std::move(device);
    // The spare owns the bytes, so the region's deleter does nothing; otherwise a reset would free
    // storage that the spare still holds.
    r->storage = std::unique_ptr<uint8_t, void (*)(void *)>(spare.bytes.get(), [](void *) {});
    r->kept = &spare.touched;
    regions_.push_back(std::move(r));
}

void PhysicalMemory::add_region(const std::string &name, uint64_t base, uint64_t size,
                                MemoryDevice device, KeptStorage *kept) {
    if (size > kRegionLimit)
        throw std::runtime_error("memory: region \"" + name + "\" of " + std::to_string(size) +
                                 " bytes is more than the " + std::to_string(kRegionLimit) +
                                 " bytes a region can have");
    // When a fill is pending, growing is left to Region::ready, so the bytes pointer taken below
    // may still be replaced on first use. The caller's KeptStorage must outlive the region, which
    // keeps a pointer to it.
    if (kept->size < size && !kept->fill) {
        kept->bytes = page_bytes(size, PageUse::Whole);
        kept->size = size;
    }
    auto r = std::make_unique<Region>();
    r->name = name;
    r->base = base;
    r->size = size;
    r->device = std::move(device);
    r->storage = std::unique_ptr<uint8_t, void (*)(void *)>(kept->bytes.get(), [](void *) {});
    r->kept = kept;
    regions_.push_back(std::move(r));
}

void PhysicalMemory::set_unmappable(uint64_t base, uint64_t size) {
    unmappable_.emplace_back(base, size);
}

PhysicalMemory::Region *PhysicalMemory::find(uint64_t physical, uint64_t length) {
    // The range must lie wholly within one region, and the first one added wins. Comparing offsets
    // instead of end addresses avoids wraparound, and length is tested first so that size - length
    // cannot go below zero.
    for (auto &r : regions_)
        if (physical >= r->base && length <= r->size && physical - r->base <= r->size - length) {
            // Has to run before the storage pointer is used, because it may swap in a larger
            // block.
            r->ready();
            return r.get();
        }
    return nullptr;
}

const PhysicalMemory::Region *PhysicalMemory::find(uint64_t physical, uint64_t length) const {
    return const_cast<PhysicalMemory *>(this)->find(physical, length);
}

uint8_t *PhysicalMemory::at(uint64_t physical, uint64_t length) {
    Region *r = find(physical, length);
    if (!r) return nullptr;
    // The caller may write through the pointer unseen, so the whole range is marked even if it is
    // only read. PhysicalMemory::read goes through find instead and marks nothing.
    r->touch(physical, length);
    return r->storage.get() + (physical - r->base);
}

bool PhysicalMemory::read(uint64_t physical, void *out, size_t length) const {
    const Region *r = find(physical, length);
    if (!r) return false;
    if (length) std::memcpy(out, r->storage.get() + (physical - r->base), length);  // out may be null then
    return true;
}

bool PhysicalMemory::write(uint64_t physical, const void *data, size_t length) {
    uint8_t *p = at(physical, length);
    if (!p) return false;
    if (length) std::memcpy(p, data, length);  // data may be null then
    return true;
}

bool PhysicalMemory::fill(uint64_t physical, uint8_t value, size_t length) {
    uint8_t *p = at(physical, length);
    if (!p) return false;
    std::memset(p, value, length);
    return true;
}

uint32_t PhysicalMemory::read32(uint64_t physical) const {
    // Stays 0 when the address is not backed, as the result of read is not passed on.
    uint32_t v = 0;
    read(physical, &v, 4);
    return v;
}

void PhysicalMemory::write32(uint64_t physical, uint32_t value) { write(physical, &value, 4); }

void *PhysicalMemory::map(uint64_t physical, uint32_t length, uintptr_t *handle) {
    bool refused = length == 0;
    for (const auto &u : unmappable_)
        if (overlaps(physical, length, u.first, u.second)) refused = true;
    Region *r = refused ? nullptr : find(physical, length);
    if (!r) {
        map_log_.push_back({MapEvent::MapFailed, physical, length, 0});
        return nullptr;
    }
    uint8_t *linear = r->storage.get() + (physical - r->base);
    // Marked at map time because later writes through the pointer are not observed.
    if (!r->device.unmap_puts_back) r->touch(physical, length);
    if (r->device.on_map) r->device.on_map(physical, linear, length);
    // Handles only grow until a reset, which keeps mappings_ sorted for the binary search in
    // unmap.
    const uintptr_t h = next_handle_++;
    mappings_.push_back({h, r, physical, length, linear});
    if (handle) *handle = h;
    map_log_.push_back({MapEvent::Map, physical, length, h});
    return linear;
}

bool PhysicalMemory::unmap(uintptr_t handle, void *linear) {
    const auto it = std::lower_bound(mappings_.begin(), mappings_.end(), handle,
                                     [](const Mapping &m, uintptr_t h) { return m.handle < h; });
    // Handle and pointer must both match; a mismatch is logged and leaves the mapping live.
    if (it == mappings_.end() || it->handle != handle || it->linear != linear) {
        map_log_.push_back({MapEvent::UnmapUnknown, 0, 0, handle});
        return false;
    }
    // Copied because the erase invalidates the iterator, while the callback and the log still need
    // the fields.
    const Mapping m = *it;
    mappings_.erase(it);
    if (m.region->device.on_unmap) m.region->device.on_unmap(m.physical, m.linear, m.length);
    map_log_.push_back({MapEvent::Unmap, m.physical, m.length, handle});
    return true;
}

void PhysicalMemory::set_allocation_pool(uint64_t base, uint64_t size) {
    pool_base_ = base;
    pool_size_ = size;
}

uint64_t PhysicalMemory::allocate(uint32_t length, uintptr_t *handle) {
    // Rounds up to whole pages, 0x1001 to 0x2000; widening first keeps lengths near 4 GiB from
    // overflowing.
    const uint64_t rounded = (uint64_t(length) + kPage - 1) & ~(kPage - 1);
    bool fail = length == 0 || fail_allocs_ != 0;
    // A positive count is used up even by a zero-length request; a negative one stays and fails
    // every call.
    if (fail_allocs_ > 0) --fail_allocs_;
    // First fit among the gaps between live blocks, which are kept page-aligned.
    uint64_t candidate = pool_base_;
    if (!fail) {
        std::map<uint64_t, uint64_t> used;
        for (const auto &a : allocations_)
            used[a.second.physical] = (uint64_t(a.second.length) + kPage - 1) & ~(kPage - 1);
        // The map sorts blocks by address. With the pool at 0x100000, one-page blocks at 0x100000
        // and 0x103000 and a request of 0x2000, the candidate moves to 0x101000 and stops there,
        // since it ends exactly at 0x103000.
        for (const auto &[start, size] : used) {
            if (candidate + rounded <= start) break;
            candidate = std::max(candidate, start + size);
        }
        if (candidate + rounded > pool_base_ + pool_size_ || candidate + rounded > (1ull << 32))
            fail = true;
    }
    if (fail) {
        alloc_log_.push_back({AllocEvent::AllocateFailed, 0, length, 0});
        return 0;
    }
    // Clears what an earlier owner of the block left, as free does not wipe it.
    uint8_t *p = at(candidate, rounded);
    if (p) std::memset(p, 0, rounded);
    const uintptr_t h = next_handle_++;
    allocations_[h] = {candidate, length};
    if (handle) *handle = h;
    alloc_log_.push_back({AllocEvent::Allocate, candidate, length, h});
    return candidate;
}

bool PhysicalMemory::free(uintptr_t handle) {
    auto it = allocations_.find(handle);
    if (it == allocations_.end()) {
        alloc_log_.push_back({AllocEvent::FreeUnknown, 0, 0, handle});
        return false;
    }
    alloc_log_.push_back({AllocEvent::Free, it->second.physical, it->second.length, handle});
    allocations_.erase(it);
    return true;
}

}  // namespace vboard
