// Finding a firmware buffer descriptor that the DSDT names (AML name object with a
// 32-bit constant), through the FADT.
#ifndef FWUPDATE_DSDT_OBJECT_H
#define FWUPDATE_DSDT_OBJECT_H

#include <stdint.h>

#include "fwupdate/phys_buffer.h"

// What one discovery holds: the FADT copy, the DSDT header and table mappings and the
// descriptor mapping. A discovery that is asked again continues from what it holds.
struct DsdtDiscovery {
    PhysBuffer fadt;  // 4 KiB, allocated
    bool fadtRead = false;
    PhysMapping header;
    PhysMapping dsdt;
    uint32_t dsdtLength = 0;
    PhysMapping object;
    uint32_t objectAddress = 0;
};

// Maps `size` bytes of the descriptor whose address the DSDT holds under `name`; null
// when the name is absent or anything on the way fails.
uint8_t *FindDsdtObject(DsdtDiscovery &discovery, const char (&name)[5], uint32_t size);
// Gives back every mapping and the FADT buffer of a discovery.
void ReleaseDsdtDiscovery(DsdtDiscovery &discovery);

#endif
