// Vandu on the virtual board: every driver call goes to the board's devices.
#include "vandu.h"

#include "vboard/board.h"

using vboard::Board;

extern "C" {

// Passes driver calls on to the board's ports, memory, MSRs and SMI logic, and turns their results
// into the 1 or 0 the callers expect. Port calls check width and range before narrowing the port
// to 16 bits; otherwise 0x10070 would reach port 0x70. SetPortValReg builds on SetPortVal and adds
// the register block an SMI handler may need.
PLATFORM_API uint32_t WINAPI GetPortVal(uint32_t port, uint32_t *value, uint32_t size) {
    if (!value || (size != 1 && size != 2 && size != 4) || port > 0xFFFF) return 0;
    *value = Board::get().ports.read(static_cast<uint16_t>(port), size);
    return 1;
}

PLATFORM_API uint32_t WINAPI SetPortVal(uint32_t port, uint32_t value, uint32_t size) {
    if ((size != 1 && size != 2 && size != 4) || port > 0xFFFF) return 0;
    Board::get().ports.write(static_cast<uint16_t>(port), value, size);
    return 1;
}

PLATFORM_API void *WINAPI MapPhysToLin(uintptr_t physical, uint32_t length, uintptr_t *handle) {
    return Board::get().memory.map(physical, length, handle);
}

PLATFORM_API uint32_t WINAPI UnmapPhysicalMemory(uintptr_t handle, void *linear) {
    return Board::get().memory.unmap(handle, linear) ? 1 : 0;
}

PLATFORM_API uintptr_t WINAPI AllocatePhysMemory(uint32_t length, uintptr_t *handle) {
    return static_cast<uintptr_t>(Board::get().memory.allocate(length, handle));
}

PLATFORM_API uint32_t WINAPI FreePhysMemory(uintptr_t handle) {
    return Board::get().memory.free(handle) ? 1 : 0;
}

PLATFORM_API uint32_t WINAPI Vandu_ReadMSR(uint32_t index, uint32_t value[2]) {
    uint64_t v = 0;
    if (!value || !Board::get().msrs.read(index, v)) return 0;
    // The low half goes first: 0x0000000100000002 is returned as value[0] = 2 and value[1] = 1.
    value[0] = static_cast<uint32_t>(v);
    value[1] = static_cast<uint32_t>(v >> 32);
    return 1;
}

PLATFORM_API uint32_t WINAPI Vandu_WriteMSR(uint32_t index, const uint32_t value[2]) {
    if (!value) return 0;
    // Widening before the shift matters, since shifting a 32-bit value by 32 is undefined.
    return Board::get().msrs.write(index, uint64_t(value[1]) << 32 | value[0]) ? 1 : 0;
}

PLATFORM_API uint32_t WINAPI SetPortValReg(uint32_t port, uint32_t value, uint32_t size,
                                           VanduRegisterBlock regs) {
    Board &board = Board::get();
    // Must precede the port write: a write to the SMI command port raises the SMI from within
    // SetPortVal.
    board.smi.load_registers(regs);
    const uint32_t result = SetPortVal(port, value, size);
    board.smi.load_registers({});  // a write to another port raised nothing
    return result;
}

PLATFORM_API void CDECLCALL SEG32_CALLBACK(void *callback, FlashCommandRecord record) {
    // Logged before the callback runs, so the record is kept even when the callback is null.
    Board::get().host_callbacks.push_back(record);
    if (callback) reinterpret_cast<FlashCommandCallback>(callback)(record);
}

}  // extern "C"
