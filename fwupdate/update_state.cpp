/*
 * Holds the state shared by update steps; each StoreUpdateCall replaces callback and flags
 * together.
 */
#include "fwupdate/update_state.h"

void *HostCallback = nullptr;
uint32_t UpdateFlags = 0;
bool MarkedWrite = false;
FlashCommandRecord CommandRecord = {};

void StoreUpdateCall(void *callback, uint32_t flags) {
    HostCallback = callback;
    UpdateFlags = flags;
}
