// Millisecond busy-wait on the system tick count.
#ifndef HW_TIMING_H
#define HW_TIMING_H

#include <stdint.h>

// Spins until the tick count has moved on by more than `milliseconds` since the
// call began; never sleeps. Safe across the wrap of the 32-bit tick count.
void BusyWaitMs(uint32_t milliseconds);

#endif
