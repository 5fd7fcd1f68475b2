#include "fwupdate/flash_commands.h"

#include "fwupdate/bytes.h"
#include "fwupdate/flash_access.h"
#include "fwupdate/io_ports.h"
#include "fwupdate/update_state.h"
#include "vandu.h"

namespace {

constexpr char CLEAR_NVRAM_REQUEST[8] = "ClearNV";

// Fills the function block for a request on the data buffer.
void SetFunctionBlock(uint32_t high, uint32_t offset, uint32_t length) {
    FlashFunctionBlock *block = FlashFunction();
    block->BufferAddressLow = FlashDataBufferAddress();
    block->BufferAddressHigh = high;
    block->FlashOffset = offset;
    block->Length = length;
}

void RaiseFlashSmi(uint8_t command) { RaiseSmi(command, FlashFunctionAddress()); }

bool FlashOpen() { return FlashDataBuffer() != nullptr && FlashFunction() != nullptr; }

}  // namespace

uint32_t FlashChecksum(const uint8_t *data, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 4 <= length; i += 4) sum += LoadLe32(data + i);
    return ~sum;
}

void NotifyHost() {
    if (HostCallback) SEG32_CALLBACK(HostCallback, CommandRecord);
}

void FlashEnable() {
    if (ValidationRun() || !FlashOpen()) return;
    CommandRecord.Command = SMI_FLASH_ENABLE;
    CommandRecord.BufferAddress = FlashDataBufferAddress();
    RaiseFlashSmi(SMI_FLASH_ENABLE);
    NotifyHost();
}

void FlashRead(uint32_t offset, uint32_t length) {
    if (!FlashOpen()) return;
    length = MinOf(length, FLASH_DATA_BUFFER_SIZE);
    CommandRecord.FlashOffset = offset;
    CommandRecord.Length = length;
    CommandRecord.Command = SMI_FLASH_READ;
    NotifyHost();
    FillBytes(FlashDataBuffer(), 0, length);
    SetFunctionBlock(0, offset, length);
    WritePort8(PORT_FLASH_COMMAND, SMI_FLASH_READ);
    RaiseFlashSmi(SMI_FLASH_READ);
}

void FlashErase(uint32_t offset, uint32_t length) {
    if (ValidationRun() || !FlashOpen()) return;
    CommandRecord.FlashOffset = offset;
    CommandRecord.Length = length;
    CommandRecord.Command = SMI_FLASH_ERASE;
    NotifyHost();
    SetFunctionBlock(0, offset, length);
    WritePort8(PORT_FLASH_COMMAND, SMI_FLASH_ERASE);
    RaiseFlashSmi(SMI_FLASH_ERASE);
    if (FlashFunction()->Status != 0) WritePostCode(POST_ERASE_FAILED);
}

void FlashWrite(uint32_t offset, uint32_t length, const uint8_t *data) {
    if (ValidationRun()) {
        ++ZEPH_block_count;
        return;
    }
    if (!FlashOpen() || !data) return;
    length = MinOf(length, FLASH_DATA_BUFFER_SIZE);
    --ZEPH_block_count;
    CommandRecord.FlashOffset = offset;
    CommandRecord.Length = length;
    CopyBytes(FlashDataBuffer(), data, length);
    CommandRecord.Checksum = FlashChecksum(FlashDataBuffer(), length);
    CommandRecord.Command = SMI_FLASH_WRITE;
    NotifyHost();
    SetFunctionBlock(MarkedWrite ? FLASH_MARKED_WRITE : 0, offset, length);
    WritePort8(PORT_FLASH_COMMAND, SMI_FLASH_WRITE);
    RaiseFlashSmi(SMI_FLASH_WRITE);
    if (FlashFunction()->Status != 0) WritePostCode(POST_WRITE_FAILED);
}

void FlashDisable() {
    WriteCmos(CMOS_FLASH_STATE, 0);
    if (ValidationRun() || !FlashOpen()) return;
    CommandRecord.Command = SMI_FLASH_DISABLE;
    CommandRecord.BufferAddress = FlashDataBufferAddress();
    NotifyHost();
    RaiseFlashSmi(SMI_FLASH_DISABLE);
}

void RequestClearNvram() {
    if (!FlashOpen()) return;
    CopyBytes(FlashDataBuffer(), CLEAR_NVRAM_REQUEST, sizeof(CLEAR_NVRAM_REQUEST));
    SetFunctionBlock(0, 0, 0);
    RaiseFlashSmi(SMI_FLASH_READ);
}
