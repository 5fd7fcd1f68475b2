// A mapping of physical memory through the I/O driver, and the one way every path
// gives it back. Header-only, so that both widths (Brindle and the 32- and 64-bit
// update modules) compile the same code.
//
// PhysMapping is a plain record (no destructor), so it may live in a module-lifetime
// global of a library that runs no load-time code; ScopedPhysMapping is the same
// record released when its scope ends, on every return path.
#ifndef HW_PHYS_MAPPING_H
#define HW_PHYS_MAPPING_H

#include <stdint.h>

#include "vandu.h"

struct PhysMapping {
    uint8_t *linear = nullptr;  // null: nothing mapped
    uintptr_t handle = 0;

    // Maps `length` bytes at `physical`, giving back a mapping held before. False (and
    // nothing held) when the driver refuses.
    bool Map(uint32_t physical, uint32_t length) {
        Unmap();
        uintptr_t h = 0;
        void *view = MapPhysToLin(physical, length, &h);
        if (!view) return false;
        linear = static_cast<uint8_t *>(view);
        handle = h;
        return true;
    }
    // Gives the mapping back and forgets it; nothing when none is held.
    void Unmap() {
        if (!linear) return;
        UnmapPhysicalMemory(handle, linear);
        linear = nullptr;
        handle = 0;
    }
    bool Mapped() const { return linear != nullptr; }
};

struct ScopedPhysMapping : PhysMapping {
    ScopedPhysMapping() = default;
    ScopedPhysMapping(const ScopedPhysMapping &) = delete;
    ScopedPhysMapping &operator=(const ScopedPhysMapping &) = delete;
    ~ScopedPhysMapping() { Unmap(); }
};

#endif
