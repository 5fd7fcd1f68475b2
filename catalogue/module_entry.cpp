// The module's load-time entry: the loader's process notification. All items are
// created and registered on process attach; nothing else is ever done here.
#include <stdint.h>

#include "catalogue/chains.h"
#include "winapi.h"

namespace {
constexpr uint32_t kProcessAttach = 1;
}

extern "C" __attribute__((visibility("default"))) int WINAPI DllMain(void *module, uint32_t reason,
                                                                     void *reserved) {
    (void)module;
    (void)reserved;
    if (reason == kProcessAttach) RunChains();
    return 1;
}

#if !defined(_WIN32)
// ELF has no process notification: the load-time constructor stands in for it.
__attribute__((constructor)) static void OnLibraryLoad() { DllMain(nullptr, kProcessAttach, nullptr); }
#endif
