/*
 * Brings ranges of the flash into line with the ROM image, one block of at most 4 KiB at a time.
 * The area and volume routines first offer their block count to CountInsteadOfWriting, which ends
 * them there in a validation run. In an update run an area equal to the flash is only counted
 * down; any other goes through WriteArea's loop of compare, erase, write and verify. Blocks that
 * still differ after the retries are noted in Failures, which adds up until ForgetWriteFailures
 * clears it.
 */
#include "fwupdate/area_writer.h"

#include "fwupdate/block_count.h"
#include "fwupdate/bytes.h"
#include "fwupdate/flash_access.h"
#include "fwupdate/flash_commands.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/tansy.h"

namespace {

constexpr uint32_t kFlashBlocks = kFlashSize / kFlashBlockSize;

struct WriteFailureState {
    uint8_t failed[kFlashBlocks / 8];
    uint32_t count;
};
WriteFailureState Failures = {};

void NoteFailure(uint32_t offset) {
    const uint32_t block = offset / kFlashBlockSize;
    if (block >= kFlashBlocks) return;
    // One bit per block: offset 0xCC1000 is block 3265, so byte 408, bit 1. A block that fails in
    // two calls keeps one bit but adds 2 to the count.
    Failures.failed[block / 8] |= uint8_t(1u << (block % 8));
    ++Failures.count;
}

// How many leading bytes of a range's first block the verify leaves out: the volume
// header, its extended header and 24 bytes, when the block starts a volume. Header
// fields that point outside the block leave nothing out.
uint32_t VerifySkip(const uint8_t *block, uint32_t n) {
    if (n < kFvExtHeaderOffset + 2 ||
        !SameBytes(block + kFvSignatureOffset, kFvSignature, sizeof kFvSignature))
        return 0;
    // Summed in 64 bits so that a huge extended size cannot wrap into a small skip. A 72-byte
    // header with a 64-byte extended header gives 72 + 24 + 64 = 160.
    uint64_t skip = LoadLe16(block + kFvHeaderLengthOffset) + uint64_t(kFvVerifySkipExtra);
    const uint32_t ext = LoadLe16(block + kFvExtHeaderOffset);
    if (ext != 0) {
        if (uint64_t(ext) + kFvExtHeaderSizeOffset + 4 > n) return 0;
        skip += LoadLe32(block + ext + kFvExtHeaderSizeOffset);
    }
    return skip <= n ? uint32_t(skip) : 0;
}

// What ProgramArea does in an update run (a validation run only counts).
void WriteWhereDiffering(const uint8_t *image, const RomArea &area) {
    const uint8_t *flash = FlashWindow();
    if (!flash) return;
    if (SameBytes(image + area.offset, flash + area.offset, area.size))
        SkipArea(area.size);
    else
        WriteArea(area.offset, image + area.offset, area.size);
}

}  // namespace

void ForgetWriteFailures() { Failures = WriteFailureState{}; }
uint32_t WriteFailures() { return Failures.count; }

bool WriteFailedWithin(uint32_t offset, uint32_t length) {
    // Starts at the block holding the offset, so partly covered blocks count: offset 0x1800 with
    // length 0x1000 tests blocks 1 and 2.
    for (uint32_t block = offset / kFlashBlockSize;
         block < kFlashBlocks && uint64_t(block) * kFlashBlockSize < uint64_t(offset) + length; ++block)
        if (Failures.failed[block / 8] & (1u << (block % 8))) return true;
    return false;
}

void WriteArea(uint32_t offset, const uint8_t *source, uint32_t length) {
    if (CountInsteadOfWriting(BlockCount(length))) return;
    const uint8_t *flash = FlashWindow();
    if (!flash || !source || offset > kFlashSize || length > kFlashSize - offset) return;
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = MinOf(length - done, kFlashBlockSize);
        const uint32_t at = offset + done;
        const uint8_t *block = source + done;
        for (uint32_t budget = kWriteRetries;;) {
            // The comparison is strict, so the last block of a range is erased and written even
            // when equal; a range of 0x3000 bytes can pass over its first two blocks only.
            if (length - done > kFlashBlockSize && SameBytes(block, flash + at, n)) {
                TakeBlock();
                NotifyHost();
                break;
            }
            FlashErase(at, n);
            FlashWrite(at, n, block);
            const uint32_t skip = done == 0 ? VerifySkip(block, n) : 0;
            if (SameBytes(block + skip, flash + at + skip, n - skip)) break;
            // The budget is tested after an attempt, so a block gets up to 21 writes: the first
            // and 20 retries. The loop then moves on to the next block.
            if (budget == 0) {
                NoteFailure(at);  // left differing
                break;
            }
            --budget;
            PutBlockBack();
        }
        done += n;
    }
}

void SkipArea(uint32_t length) {
    // With 100 blocks left and an area of 16, the loop stops at 84. If fewer are left than the
    // area takes, the target wraps to a large number and only the final notice is sent.
    const uint32_t target = BlocksLeft() - BlockCount(length);
    while (BlocksLeft() > target) {
        NotifyHost();
        TakeBlock();
    }
    NotifyHost();
}

void EraseRange(uint32_t offset, uint32_t length) {
    for (uint32_t done = 0; done < length; done += MinOf(length - done, kFlashBlockSize))
        FlashErase(offset + done, MinOf(length - done, kFlashBlockSize));
}

void ProgramArea(const uint8_t *image, const RomArea &area) {
    if (CountInsteadOfWriting(BlockCount(area.size))) return;
    WriteWhereDiffering(image, area);
}

void ProgramVolume(uint8_t *image, const RomArea &area) {
    if (CountInsteadOfWriting(BlockCount(area.size))) return;
    static constexpr uint8_t kErased[sizeof kFvSignature] = {0xFF, 0xFF, 0xFF, 0xFF};
    // 0xFF is the erased state, which lets CommitVolumeSignature program the four bytes later
    // without an erase. It also makes VerifySkip answer 0, so the volume's first block is verified
    // whole.
    CopyBytes(image + area.offset + kFvSignatureOffset, kErased, sizeof kErased);
    WriteWhereDiffering(image, area);
    // Must follow the write, because CommitVolumeSignature takes the signature from this image.
    CopyBytes(image + area.offset + kFvSignatureOffset, kFvSignature, sizeof kFvSignature);
}

void CommitVolumeSignature(const uint8_t *image, const RomArea &area) {
    if (CountInsteadOfWriting(1)) return;
    const uint32_t at = area.offset + kFvSignatureOffset;
    FlashWrite(at, sizeof kFvSignature, image + at);
}
