// The update flow shared by the check (a validation run) and the update.
#ifndef FWUPDATE_UPDATE_RUN_H
#define FWUPDATE_UPDATE_RUN_H

#include <stdint.h>

// Stores the callback and flags, checks the platform, opens the flash access, runs
// the update and closes the access again.
uint32_t UpdateFlow(uint8_t *capsule, void *callback, uint32_t flags);
// The body of a run, with the flash access open.
uint32_t RunUpdate(uint8_t *capsule);

#endif
