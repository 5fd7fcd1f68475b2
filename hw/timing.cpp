#include "hw/timing.h"

#include "kernel32.h"

void BusyWaitMs(uint32_t milliseconds) {
    const uint32_t start = GetTickCount();
    // Unsigned difference: right across the wrap of the count.
    while (static_cast<uint32_t>(GetTickCount() - start) <= milliseconds) {
    }
}
