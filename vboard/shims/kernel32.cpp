// Linux stand-in for the Windows kernel services the deliverables use. Time, the
// debugger stream and the firmware tables come from the virtual board.
#include "kernel32.h"

#include <cstring>
#include <strings.h>

#include "vboard/board.h"

using vboard::Board;

extern "C" {

// Forwards the exported calls to the Board singleton, so time, debug text and firmware tables come
// from whatever the last reset built. Dynamic lookup works without a real module: LoadLibraryA
// hands out the address of a private byte, and GetProcAddress accepts that pointer alone as its
// module. A caller that looks a function up by name therefore reaches the same one as a caller
// that links to it.
KERNEL32_API void WINAPI OutputDebugStringA(const char *text) { Board::get().debug.write(text); }

KERNEL32_API void WINAPI Sleep(uint32_t milliseconds) { Board::get().clock.sleep(milliseconds); }

KERNEL32_API uint32_t WINAPI GetTickCount(void) { return Board::get().clock.tick(); }

KERNEL32_API uint32_t WINAPI GetSystemFirmwareTable(uint32_t provider, uint32_t id, void *buffer,
                                                    uint32_t size) {
    Board &board = Board::get();
    // Board::reset empties the provider before it builds the components, so until one installs a
    // provider the answer is 0, just as when the profile turns the API off.
    if (!board.firmware_table_api || !board.firmware_table_provider) return 0;
    return board.firmware_table_provider(provider, id, buffer, size);
}

namespace {
// The one module this stand-in can load: itself.
char kernel32_module;
}

KERNEL32_API void *WINAPI LoadLibraryA(const char *name) {
    Board &board = Board::get();
    // Logged before the name is checked, so refused loads show up too; a null name is kept as an
    // empty string.
    board.loaded_libraries.emplace_back(name ? name : "");
    if (name && (strcasecmp(name, "kernel32.dll") == 0 || strcasecmp(name, "kernel32") == 0))
        return &kernel32_module;
    return nullptr;
}

KERNEL32_API void *WINAPI GetProcAddress(void *module, const char *name) {
    if (module != &kernel32_module || !name) return nullptr;
    struct Export {
        const char *name;
        void *address;
    };
    // Built on each call because the last entry follows the current profile: with the flag off,
    // its name gives null like an unknown one.
    const Export exports[] = {
        {"OutputDebugStringA", reinterpret_cast<void *>(&OutputDebugStringA)},
        {"Sleep", reinterpret_cast<void *>(&Sleep)},
        {"GetTickCount", reinterpret_cast<void *>(&GetTickCount)},
        {"LoadLibraryA", reinterpret_cast<void *>(&LoadLibraryA)},
        {"GetProcAddress", reinterpret_cast<void *>(&GetProcAddress)},
        {"GetSystemFirmwareTable", Board::get().firmware_table_api
                                       ? reinterpret_cast<void *>(&GetSystemFirmwareTable)
                                       : nullptr},
    };
    for (const Export &e : exports)
        if (std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}

}  // extern "C"
