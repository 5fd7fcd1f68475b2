// A firmware-shared buffer: a physical block (found or allocated) and its mapping.
#ifndef FWUPDATE_PHYS_BUFFER_H
#define FWUPDATE_PHYS_BUFFER_H

#include <stdint.h>

#include <stddef.h>

#include "base/le_bytes.h"
#include "hw/phys_mapping.h"

// The mapping (`linear`, `handle`) is the buffer's block mapped; see hw/phys_mapping.h.
struct PhysBuffer : PhysMapping {
    uint32_t physical = 0;     // 0: none
    uintptr_t allocation = 0;  // allocation handle, when `allocated`
    bool allocated = false;
};

// Takes `physical` as the buffer's block (one the firmware published).
void PhysBufferUse(PhysBuffer &buffer, uint32_t physical);
// Allocates a contiguous block of `length` bytes below 4 GiB. False when refused.
bool PhysBufferAllocate(PhysBuffer &buffer, uint32_t length);
// Maps `length` bytes of the buffer's block. False when there is no block or the driver
// refuses the mapping.
bool PhysBufferMap(PhysBuffer &buffer, uint32_t length);
// A 32-bit field of a firmware descriptor. The descriptor lies wherever the firmware
// put it (a DSDT object has no alignment), so the field is read byte by byte.
template <class Descriptor>
uint32_t DescriptorField(const Descriptor *descriptor, uint32_t Descriptor::*field) {
    static constexpr Descriptor kLayout{};
    const size_t offset = size_t(reinterpret_cast<const uint8_t *>(&(kLayout.*field)) -
                                 reinterpret_cast<const uint8_t *>(&kLayout));
    return LoadLe32(reinterpret_cast<const uint8_t *>(descriptor) + offset);
}

// The block that a firmware descriptor publishes in its field `published` when there is
// a descriptor (not null), else a fresh allocation of `length` bytes; then mapped.
// False when the allocation or the mapping is refused.
template <class Descriptor>
bool PhysBufferTake(PhysBuffer &buffer, const Descriptor *descriptor,
                    uint32_t Descriptor::*published, uint32_t length) {
    if (descriptor)
        PhysBufferUse(buffer, DescriptorField(descriptor, published));
    else if (!PhysBufferAllocate(buffer, length))
        return false;
    return PhysBufferMap(buffer, length);
}
// Gives back the mapping (if any) and the allocation (if this module made it).
void PhysBufferRelease(PhysBuffer &buffer);

#endif
