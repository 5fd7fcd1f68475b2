// What the current check or update call stored for the steps that follow it.
#ifndef FWUPDATE_UPDATE_STATE_H
#define FWUPDATE_UPDATE_STATE_H

#include <stdint.h>

#include "fwupdate/tansy.h"
#include "vandu.h"

// The host's progress callback (null: no notifications) and the update flags of the
// last check or update call. They stay set after the call returns.
extern void *HostCallback;
extern uint32_t UpdateFlags;
// Set only while the record store is written: flash writes then carry the mark.
extern bool MarkedWrite;
// The record handed to the host with every flash command.
extern FlashCommandRecord CommandRecord;

inline bool ValidationRun() { return (UpdateFlags & FLAG_VALIDATE_ONLY) != 0; }

// Stores the callback and flags of a check or update call.
void StoreUpdateCall(void *callback, uint32_t flags);

#endif
