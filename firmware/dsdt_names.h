// Finding the 32-bit value the DSDT declares under a name. Shared by Brindle (the
// mailbox buffer "RAMB") and the update module (the descriptors "WXTB", "ANVM").
//
// The AML encoding of a name object holding a 32-bit constant: the name opcode 0x08,
// the four name characters, the DWord prefix 0x0C, the value. The value therefore
// begins 5 bytes after the name's first character, whichever way the name is matched.
#ifndef FIRMWARE_DSDT_NAMES_H
#define FIRMWARE_DSDT_NAMES_H

#include <stdint.h>

enum class DsdtNameMatch {
    Characters,  // the four characters alone, wherever they stand
    NameObject,  // the name opcode followed by the four characters
};

// The value behind the first match of `name` in dsdt[0, length). False when there is
// no match or the first one stands too close to the table's end to carry its value.
bool FindDsdtNameValue(const uint8_t *dsdt, uint32_t length, const char (&name)[5],
                       DsdtNameMatch match, uint32_t *value);

#endif
