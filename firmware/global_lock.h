// The ACPI Global Lock in the FACS, shared with the firmware's SMM code.
#ifndef FIRMWARE_GLOBAL_LOCK_H
#define FIRMWARE_GLOBAL_LOCK_H

#include <stdint.h>

// 1 once GBL_EN reads set, 0 when it stayed clear through `polls` re-reads, 1 ms
// apart (0: wait without limit).
uint32_t WaitGlobalLockEnabled(uint32_t polls);

// 1 when the caller now owns the lock, 0 when it does not. `attempts`
// compare-and-swaps, 1 ms apart (0: no limit).
uint32_t AcquireGlobalLock(uint32_t attempts);

// Gives the lock back after a successful AcquireGlobalLock, and tells the firmware
// when it has been waiting for it.
void ReleaseGlobalLock();

#endif
