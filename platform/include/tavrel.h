/* Tavrel: the host's item registry. */
#ifndef PLATFORM_TAVREL_H
#define PLATFORM_TAVREL_H

#include "winapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares how an item reaches the host's registry: one callback fills ten descriptor words, and
   two more get and set through eight status words. */
typedef void(CDECLCALL *ItemInfoCallback)(uint32_t descriptor[10]);
typedef void(CDECLCALL *ItemStatusCallback)(uint32_t status[8]);

PLATFORM_API uint32_t WINAPI Register(ItemInfoCallback info, ItemStatusCallback get,
                                      ItemStatusCallback set);

#ifdef __cplusplus
}
#endif

#endif
