// A firmware-shared buffer: a physical block (found or allocated) and its mapping.
#ifndef FWUPDATE_PHYS_BUFFER_H
#define FWUPDATE_PHYS_BUFFER_H

#include <stdint.h>

struct PhysBuffer {
    uint32_t physical;     // 0: none
    uintptr_t allocation;  // allocation handle, when `allocated`
    bool allocated;
    uintptr_t mapping;     // mapping handle, when `linear` is set
    uint8_t *linear;
};

// Takes `physical` as the buffer's block (one the firmware published).
void PhysBufferUse(PhysBuffer &buffer, uint32_t physical);
// Allocates a contiguous block of `length` bytes below 4 GiB. False when refused.
bool PhysBufferAllocate(PhysBuffer &buffer, uint32_t length);
// Maps `length` bytes of the buffer's block. False when there is no block or the driver
// refuses the mapping.
bool PhysBufferMap(PhysBuffer &buffer, uint32_t length);
// Gives back the mapping (if any) and the allocation (if this module made it).
void PhysBufferRelease(PhysBuffer &buffer);

// Maps `length` bytes at `physical`; null on refusal. The handle is filled on success.
uint8_t *MapPhysical(uint32_t physical, uint32_t length, uintptr_t &handle);
// Ends a mapping made with MapPhysical and forgets it (no-op for null).
void UnmapPhysical(uint8_t *&linear, uintptr_t &handle);

#endif
