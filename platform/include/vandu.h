/* Vandu: the I/O driver library (ports, physical memory, MSRs, SMIs). */
#ifndef PLATFORM_VANDU_H
#define PLATFORM_VANDU_H

#include "winapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares port, physical-memory and MSR calls with the records that some of them take by value. A
   by-value record is copied onto the stack on i386, so module and library must agree on its exact
   size, which the assertions at the end check in C++. */
typedef struct {
    uint32_t word[7];
} VanduRegisterBlock;

#pragma pack(push, 1)
/* Four 32-bit words and one byte make 17 bytes; without the packing, alignment would round the
   record up to 20. */
typedef struct {
    uint32_t BufferAddress;
    uint32_t FlashOffset;
    uint32_t Length;
    uint32_t Checksum;
    uint8_t Command;
} FlashCommandRecord;
#pragma pack(pop)

typedef void(CDECLCALL *FlashCommandCallback)(FlashCommandRecord record);

PLATFORM_API uint32_t WINAPI GetPortVal(uint32_t port, uint32_t *value, uint32_t size);
PLATFORM_API uint32_t WINAPI SetPortVal(uint32_t port, uint32_t value, uint32_t size);
PLATFORM_API void *WINAPI MapPhysToLin(uintptr_t physical, uint32_t length, uintptr_t *handle);
PLATFORM_API uint32_t WINAPI UnmapPhysicalMemory(uintptr_t handle, void *linear);
PLATFORM_API uintptr_t WINAPI AllocatePhysMemory(uint32_t length, uintptr_t *handle);
PLATFORM_API uint32_t WINAPI FreePhysMemory(uintptr_t handle);
PLATFORM_API uint32_t WINAPI Vandu_ReadMSR(uint32_t index, uint32_t value[2]);
PLATFORM_API uint32_t WINAPI Vandu_WriteMSR(uint32_t index, const uint32_t value[2]);
PLATFORM_API uint32_t WINAPI SetPortValReg(uint32_t port, uint32_t value, uint32_t size,
                                           VanduRegisterBlock regs);
/* Uses cdecl like FlashCommandCallback, whereas the calls above are stdcall on i386. */
PLATFORM_API void CDECLCALL SEG32_CALLBACK(void *callback, FlashCommandRecord record);

#ifdef __cplusplus
}

static_assert(sizeof(VanduRegisterBlock) == 28, "seven register words");
static_assert(sizeof(FlashCommandRecord) == 17, "packed 17-byte record");
#endif

#endif
