#include "vboard/devices/pci.h"

#include <cstring>

#include "vboard/core/memory.h"

namespace vboard {

void PciConfig::reset(PhysicalMemory &memory) {
    MemoryDevice device;
    // Writes to absent functions go nowhere: they read all ones again. The functions
    // present keep what was written until the next reset, which sets their pages back
    // itself, so an ended mapping leaves nothing for the reset to put back.
    device.on_unmap = [this](uint64_t base, const uint8_t *, uint32_t length) {
        const uint64_t first = (base - kWindowBase) >> 12, last = (base - kWindowBase + length - 1) >> 12;
        for (uint64_t f = first; f <= last; ++f)
            if (!present_.count(static_cast<unsigned>(f))) put_back_page(space_ + (f << 12), 4096, 0xFF);
    };
    device.unmap_puts_back = true;
    // The window's storage outlives the board's resets. Every function reads all ones
    // again: only the pages the last life may have changed need it (the functions it
    // had, and the pages written through the memory or a mapping still live).
    const bool fresh = kept_.size == 0;
    memory.add_region("pci-config", kWindowBase, kBusSize, device, &kept_);
    space_ = kept_.bytes.get();
    const auto all_ones = [this](uint64_t page) { put_back_page(space_ + (page << 12), 4096, 0xFF); };
    if (fresh) {
        std::memset(space_, 0xFF, kBusSize);
    } else {
        kept_.touched.for_each(all_ones);
        for (const unsigned f : present_) all_ones(f);
    }
    kept_.touched.clear();
    present_.clear();
}

void PciConfig::add_function(unsigned dev, unsigned fn) {
    const unsigned f = dev * 8 + fn;
    if (present_.insert(f).second) std::memset(space_ + (f << 12), 0, 4096);
}

void PciConfig::write32(unsigned dev, unsigned fn, unsigned reg, uint32_t value) {
    if (!present(dev, fn) || reg > 4092) return;
    std::memcpy(space_ + ((dev * 8 + fn) << 12) + reg, &value, 4);
}

uint32_t PciConfig::read32(unsigned dev, unsigned fn, unsigned reg) const {
    if (!present(dev, fn) || reg > 4092) return 0xFFFFFFFF;
    uint32_t v;
    std::memcpy(&v, space_ + ((dev * 8 + fn) << 12) + reg, 4);
    return v;
}

}  // namespace vboard
