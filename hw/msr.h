// Model-specific registers: 64-bit values exchanged with the driver through an
// 8-byte buffer, low double word (EAX half) first. Both pass the driver's result on.
#ifndef HW_MSR_H
#define HW_MSR_H

#include <stdint.h>

// A failed read leaves *out as it was.
uint32_t MsrRead(uint32_t index, uint64_t *out);
uint32_t MsrWrite(uint32_t index, uint64_t value);

#endif
