// What a loaded module holds on the board: the live mappings and allocations, and the
// one set the update module keeps for its life (its secure-flash state), checked block
// by block so that one resource too many is a finding, not slack.
#ifndef FUZZ_MODULE_RESOURCES_H
#define FUZZ_MODULE_RESOURCES_H

#include <cstdint>
#include <string>
#include <vector>

#include "vboard/core/memory.h"

namespace fuzz {

struct LiveBlock {
    uint64_t physical;
    uint32_t length;
};
struct LiveResources {
    std::vector<LiveBlock> mappings, allocations;
};

// The mappings and allocations live now, from the board's logs since its last reset.
LiveResources live_resources(const vboard::PhysicalMemory &memory);
// `now` without the blocks of `before` (each block of `before` taken out once).
LiveResources beyond(LiveResources now, const LiveResources &before);

// Empty when `kept` is exactly a state the update module's secure-flash set-up may
// keep for the module's life, else what lies beyond it. The life-long blocks: the 4 KiB
// FADT copy (allocated and mapped), the DSDT header (36 bytes) and the whole DSDT at
// the address the copy names, the 32-byte "WXTB" descriptor at the address the DSDT
// names, and the four secure-flash buffers (512, 256, 64 Ki and 256 bytes) at the
// descriptor's addresses or allocated; the discovery's blocks in that order (each
// needs the one before), the four buffers all or none.
std::string beyond_secure_flash_state(LiveResources kept, const vboard::PhysicalMemory &memory);
// Whether `kept` holds the whole set-up (the four buffers).
bool secure_flash_set_up(const LiveResources &kept);

std::string describe(const LiveResources &r);

}  // namespace fuzz

#endif
