/*
 * Gives typed access to physical memory by passing a small load or store to WithPage, which owns
 * the mapping. Nothing stays mapped between calls, so each access pays for a map and an unmap.
 */
#include "hw/phys_memory.h"

#include "hw/phys_mapping.h"

namespace {

constexpr uint32_t kPageMask = kPhysPageSize - 1;

// Maps the page holding [address, address + width), runs `access` on the byte at
// the address inside the view, and unmaps.
template <class Access>
uint32_t WithPage(uint32_t address, uint32_t width, Access access) {
    const uint32_t offset = address & kPageMask;
    // Only one page is mapped. At offset 0xFFE two bytes just fit, while four would end at 0x1002
    // and are refused.
    if (offset + width > kPhysPageSize) return kResultInvalidParameter;
    ScopedPhysMapping page;
    if (!page.Map(address & ~kPageMask, kPhysPageSize)) return kResultInvalidParameter;
    // The view is unmapped on return, so `access` must not keep the pointer. Volatile keeps the
    // compiler from dropping the register access.
    access(static_cast<volatile uint8_t *>(page.linear) + offset);
    return kResultSuccess;
}

template <class T>
uint32_t Read(uint32_t address, T *out) {
    if (!out) return kResultInvalidParameter;
    return WithPage(address, sizeof(T), [out](volatile uint8_t *p) {
        *out = *reinterpret_cast<volatile T *>(p);
    });
}

template <class T>
uint32_t Write(uint32_t address, T value) {
    return WithPage(address, sizeof(T), [value](volatile uint8_t *p) {
        *reinterpret_cast<volatile T *>(p) = value;
    });
}

}  // namespace

uint32_t PhysRead8(uint32_t address, uint8_t *out) { return Read(address, out); }
uint32_t PhysRead16(uint32_t address, uint16_t *out) { return Read(address, out); }
uint32_t PhysRead32(uint32_t address, uint32_t *out) { return Read(address, out); }
uint32_t PhysWrite8(uint32_t address, uint8_t value) { return Write(address, value); }
uint32_t PhysWrite16(uint32_t address, uint16_t value) { return Write(address, value); }
uint32_t PhysWrite32(uint32_t address, uint32_t value) { return Write(address, value); }
