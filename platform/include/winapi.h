/* Calling conventions of the platform libraries. */
#ifndef PLATFORM_WINAPI_H
#define PLATFORM_WINAPI_H

#include <stdint.h>

#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#define CDECLCALL __attribute__((cdecl))
#else
#define WINAPI
#define CDECLCALL
#endif

#ifdef __cplusplus
#define PLATFORM_EXTERN_C extern "C"
#else
#define PLATFORM_EXTERN_C
#endif

/* Symbols a platform library defines; the deliverables only import them. */
#if defined(_WIN32) && defined(PLATFORM_BUILDING_LIBRARY)
#define PLATFORM_API __declspec(dllexport)
#elif defined(_WIN32)
#define PLATFORM_API __declspec(dllimport)
#else
#define PLATFORM_API __attribute__((visibility("default")))
#endif

#endif
