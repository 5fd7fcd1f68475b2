/*
 * Turns the kind of run into counter arithmetic: a validation run adds whole areas at the gate, an
 * update run passes it and moves by single blocks.
 */
#include "fwupdate/block_count.h"

#include "fwupdate/tansy.h"
#include "fwupdate/update_state.h"

bool CountInsteadOfWriting(uint32_t blocks) {
    if (!ValidationRun()) return false;
    ZEPH_block_count += blocks;
    return true;
}

void TakeBlock() { --ZEPH_block_count; }
void PutBlockBack() { ++ZEPH_block_count; }
uint32_t BlocksLeft() { return ZEPH_block_count; }

void EndRunCount() {
    if (!ValidationRun()) ClearBlockCount();
}

void ClearBlockCount() { ZEPH_block_count = 0; }
