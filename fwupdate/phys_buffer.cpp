/*
 * Manages the physical block behind a buffer, whether published by the firmware or allocated here,
 * and its mapping. The allocated flag records ownership and decides whether release frees the
 * block.
 */
#include "fwupdate/phys_buffer.h"

#include "vandu.h"

void PhysBufferUse(PhysBuffer &buffer, uint32_t physical) {
    buffer.physical = physical;
    buffer.allocated = false;
    buffer.allocation = 0;
}

bool PhysBufferAllocate(PhysBuffer &buffer, uint32_t length) {
    uintptr_t handle = 0;
    const uintptr_t physical = AllocatePhysMemory(length, &handle);
    if (physical == 0) return false;
    // The block is freed at once and the buffer stays unchanged.
    if (physical > 0xFFFFFFFFu) {  // the firmware takes 32-bit addresses only
        FreePhysMemory(handle);
        return false;
    }
    buffer.physical = static_cast<uint32_t>(physical);
    buffer.allocation = handle;
    buffer.allocated = true;
    return true;
}

bool PhysBufferMap(PhysBuffer &buffer, uint32_t length) {
    // An existing mapping is kept as it is, without comparing its length.
    if (buffer.Mapped()) return true;
    if (buffer.physical == 0) return false;
    return buffer.Map(buffer.physical, length);
}

void PhysBufferRelease(PhysBuffer &buffer) {
    buffer.Unmap();
    if (buffer.allocated) FreePhysMemory(buffer.allocation);
    // Clears the ownership flag too, so a second release does not free the block again.
    buffer = PhysBuffer{};
}
