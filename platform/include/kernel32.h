/* The Windows kernel services the deliverables use. On Linux a stand-in library
 * (libkernel32.so) keeps the Windows names and calling convention. */
#ifndef PLATFORM_KERNEL32_H
#define PLATFORM_KERNEL32_H

#include "winapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KERNEL32_API __declspec(dllimport)
#else
#define KERNEL32_API PLATFORM_API
#endif

KERNEL32_API void WINAPI OutputDebugStringA(const char *text);
KERNEL32_API void WINAPI Sleep(uint32_t milliseconds);
KERNEL32_API uint32_t WINAPI GetTickCount(void);
KERNEL32_API void *WINAPI LoadLibraryA(const char *name);
KERNEL32_API void *WINAPI GetProcAddress(void *module, const char *name);

/* Looked up at run time with GetProcAddress, never imported. */
typedef uint32_t(WINAPI *GetSystemFirmwareTableFn)(uint32_t provider, uint32_t id, void *buffer,
                                                   uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
