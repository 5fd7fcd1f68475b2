#include "fwupdate/phys_buffer.h"

#include "vandu.h"

uint8_t *MapPhysical(uint32_t physical, uint32_t length, uintptr_t &handle) {
    uintptr_t h = 0;
    void *linear = MapPhysToLin(physical, length, &h);
    if (!linear) return nullptr;
    handle = h;
    return static_cast<uint8_t *>(linear);
}

void UnmapPhysical(uint8_t *&linear, uintptr_t &handle) {
    if (!linear) return;
    UnmapPhysicalMemory(handle, linear);
    linear = nullptr;
    handle = 0;
}

void PhysBufferUse(PhysBuffer &buffer, uint32_t physical) {
    buffer.physical = physical;
    buffer.allocated = false;
    buffer.allocation = 0;
}

bool PhysBufferAllocate(PhysBuffer &buffer, uint32_t length) {
    uintptr_t handle = 0;
    const uintptr_t physical = AllocatePhysMemory(length, &handle);
    if (physical == 0) return false;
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
    if (buffer.linear) return true;
    if (buffer.physical == 0) return false;
    buffer.linear = MapPhysical(buffer.physical, length, buffer.mapping);
    return buffer.linear != nullptr;
}

void PhysBufferRelease(PhysBuffer &buffer) {
    UnmapPhysical(buffer.linear, buffer.mapping);
    if (buffer.allocated) FreePhysMemory(buffer.allocation);
    buffer = PhysBuffer{};
}
