/*
 * Sends flash requests to the firmware by filling the shared buffers and raising a software SMI. A
 * read, erase or write records the request in CommandRecord, notifies the host, fills the function
 * block, writes the command port and then raises the SMI. Data passes through the one data buffer,
 * so the next read or write overwrites an earlier result.
 */
#include "fwupdate/flash_commands.h"

#include "fwupdate/block_count.h"
#include "fwupdate/bytes.h"
#include "fwupdate/flash_access.h"
#include "fwupdate/io_ports.h"
#include "fwupdate/update_state.h"
#include "vandu.h"

namespace {

// Seven characters and the terminator fill the eight bytes, and all eight are copied into the
// request.
constexpr char kClearNvramRequest[8] = "ClearNV";

// Fills the function block for a request on the data buffer.
void SetFunctionBlock(uint32_t high, uint32_t offset, uint32_t length) {
    FlashFunctionBlock *block = FlashFunction();
    block->BufferAddressLow = FlashDataBufferAddress();
    block->BufferAddressHigh = high;
    block->FlashOffset = offset;
    block->Length = length;
}

// The SMI carries only the function block's physical address, so the block must be filled before
// this call.
void RaiseFlashSmi(uint8_t command) { RaiseSmi(command, FlashFunctionAddress()); }

bool FlashOpen() { return FlashDataBuffer() != nullptr && FlashFunction() != nullptr; }

}  // namespace

uint32_t FlashChecksum(const uint8_t *data, uint32_t length) {
    uint32_t sum = 0;
    // One to three trailing bytes are left out of the sum. For the words 1 and 2 the sum is 3 and
    // the result 0xFFFFFFFC.
    for (uint32_t i = 0; i + 4 <= length; i += 4) sum += LoadLe32(data + i);
    return ~sum;
}

void NotifyHost() {
    if (HostCallback) SEG32_CALLBACK(HostCallback, CommandRecord);
}

void FlashEnable() {
    if (ValidationRun() || !FlashOpen()) return;
    CommandRecord.Command = kSmiFlashEnable;
    CommandRecord.BufferAddress = FlashDataBufferAddress();
    RaiseFlashSmi(kSmiFlashEnable);
    NotifyHost();
}

void FlashRead(uint32_t offset, uint32_t length) {
    if (!FlashOpen()) return;
    // A longer request is cut to the buffer size, not split, so the caller has to loop over larger
    // ranges.
    length = MinOf(length, kFlashDataBufferSize);
    CommandRecord.FlashOffset = offset;
    CommandRecord.Length = length;
    CommandRecord.Command = kSmiFlashRead;
    NotifyHost();
    // Zeroed beforehand so that data from an earlier command cannot pass for the result of this
    // read.
    FillBytes(FlashDataBuffer(), 0, length);
    SetFunctionBlock(0, offset, length);
    WritePort8(kPortFlashCommand, kSmiFlashRead);
    RaiseFlashSmi(kSmiFlashRead);
}

void FlashErase(uint32_t offset, uint32_t length) {
    // A validation run stops here, before the host is notified or the hardware touched.
    if (ValidationRun() || !FlashOpen()) return;
    CommandRecord.FlashOffset = offset;
    CommandRecord.Length = length;
    CommandRecord.Command = kSmiFlashErase;
    NotifyHost();
    SetFunctionBlock(0, offset, length);
    WritePort8(kPortFlashCommand, kSmiFlashErase);
    RaiseFlashSmi(kSmiFlashErase);
    if (FlashFunction()->Status != 0) WritePostCode(kPostEraseFailed);
}

void FlashWrite(uint32_t offset, uint32_t length, const uint8_t *data) {
    // The counting call stands first so that it runs even when the flash is closed or data is
    // null.
    if (CountInsteadOfWriting(1) || !FlashOpen() || !data) return;
    length = MinOf(length, kFlashDataBufferSize);
    TakeBlock();
    CommandRecord.FlashOffset = offset;
    CommandRecord.Length = length;
    CopyBytes(FlashDataBuffer(), data, length);
    // Summed over the buffer copy, after the length was cut, so it covers exactly the bytes handed
    // to the firmware.
    CommandRecord.Checksum = FlashChecksum(FlashDataBuffer(), length);
    CommandRecord.Command = kSmiFlashWrite;
    NotifyHost();
    // The high address word carries the write mark here; the other commands leave it 0.
    SetFunctionBlock(MarkedWrite ? kFlashMarkedWrite : 0, offset, length);
    WritePort8(kPortFlashCommand, kSmiFlashWrite);
    RaiseFlashSmi(kSmiFlashWrite);
    if (FlashFunction()->Status != 0) WritePostCode(kPostWriteFailed);
}

void FlashDisable() {
    // Ahead of the guard, so the CMOS byte is cleared in a validation run and with the flash
    // closed as well.
    WriteCmos(kCmosFlashState, 0);
    if (ValidationRun() || !FlashOpen()) return;
    CommandRecord.Command = kSmiFlashDisable;
    CommandRecord.BufferAddress = FlashDataBufferAddress();
    NotifyHost();
    RaiseFlashSmi(kSmiFlashDisable);
}

void RequestClearNvram() {
    if (!FlashOpen()) return;
    CopyBytes(FlashDataBuffer(), kClearNvramRequest, sizeof(kClearNvramRequest));
    // Goes out under the read command with offset and length 0; the text in the data buffer
    // carries the request.
    SetFunctionBlock(0, 0, 0);
    RaiseFlashSmi(kSmiFlashRead);
}
