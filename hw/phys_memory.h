// Byte, word and double-word access to physical memory. Every call maps the one
// 4 KiB page that holds the address, makes a single access and unmaps it again.
// Results: kResultSuccess, or kResultInvalidParameter when the page cannot be
// mapped or the access would run past the end of its page; a failed read leaves
// its output as it was.
#ifndef HW_PHYS_MEMORY_H
#define HW_PHYS_MEMORY_H

#include <stdint.h>

#include "base/result_codes.h"

constexpr uint32_t kPhysPageSize = 0x1000;

uint32_t PhysRead8(uint32_t address, uint8_t *out);
uint32_t PhysRead16(uint32_t address, uint16_t *out);
uint32_t PhysRead32(uint32_t address, uint32_t *out);
uint32_t PhysWrite8(uint32_t address, uint8_t value);
uint32_t PhysWrite16(uint32_t address, uint16_t value);
uint32_t PhysWrite32(uint32_t address, uint32_t value);

#endif
