// PCI configuration space of bus 0, reached through the memory-mapped window at
// 0xC0000000. The window's bytes are the configuration registers themselves; a
// function that is not present reads all ones and ignores writes.
#ifndef VBOARD_PCI_H
#define VBOARD_PCI_H

#include <cstdint>
#include <set>

#include "vboard/core/memory.h"

namespace vboard {

class PciConfig {
public:
    static constexpr uint64_t kWindowBase = 0xC0000000;
    static constexpr uint64_t kBusSize = 1u << 20;  // bus 0 only
    static constexpr uint64_t address(unsigned bus, unsigned dev, unsigned fn, unsigned reg) {
        return kWindowBase | (uint64_t(bus) << 20) | (uint64_t(dev) << 15) | (uint64_t(fn) << 12) |
               reg;
    }
    // Declares the window in `memory`; all functions absent.
    void reset(PhysicalMemory &memory);
    void add_function(unsigned dev, unsigned fn);
    bool present(unsigned dev, unsigned fn) const { return present_.count(dev * 8 + fn) != 0; }
    void write32(unsigned dev, unsigned fn, unsigned reg, uint32_t value);
    uint32_t read32(unsigned dev, unsigned fn, unsigned reg) const;

private:
    PhysicalMemory::KeptStorage kept_;  // the window's bytes
    uint8_t *space_ = nullptr;          // kBusSize bytes inside the memory region
    std::set<unsigned> present_;
};

}  // namespace vboard

#endif
