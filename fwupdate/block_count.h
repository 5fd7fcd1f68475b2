// ZEPH_block_count, the progress counter the host watches: a validation run adds up the
// blocks the update run will take, and the update run takes them away one by one as it
// writes or finds them equal, so it counts from the validation total down to 0. The
// counter is unsigned and wraps when an update runs without a check before it. Every
// change of it is made here.
#ifndef FWUPDATE_BLOCK_COUNT_H
#define FWUPDATE_BLOCK_COUNT_H

#include <stdint.h>

// In a validation run: adds `blocks` and answers true, and the caller writes nothing.
// In an update run: false.
bool CountInsteadOfWriting(uint32_t blocks);
// An update run wrote a block, or found it equal to the image.
void TakeBlock();
// An update run tries a block again: puts back what its failed write took.
void PutBlockBack();
uint32_t BlocksLeft();
// The end of a run: an update run ends at 0 whatever it counted; a validation run
// keeps its total for the update that follows.
void EndRunCount();
// A check starts from 0.
void ClearBlockCount();

#endif
