// Loading a module at run time, the same way on Linux (dlopen) and Windows
// (LoadLibraryA). Header-only: host programs include it and link ${CMAKE_DL_LIBS}.
#ifndef TOOLS_COMMON_DYNLIB_H
#define TOOLS_COMMON_DYNLIB_H

#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace dynlib {

// A module's file name on this platform: "libBrindle.so" / "Brindle.dll".
inline std::string ModuleFileName(const std::string &name) {
#ifdef _WIN32
    return name + ".dll";
#else
    return "lib" + name + ".so";
#endif
}

// `name` is a path, or a bare file name for the platform's ordinary search (the
// loader path on Linux; on Windows the program's folder first, then the system's).
// `global`: on Linux, later modules may bind to this one's symbols (RTLD_GLOBAL);
// Windows binds imports by module name, so it has no effect there.
inline void *OpenLibrary(const char *name, bool global = false) {
#ifdef _WIN32
    (void)global;
    // Never the "cannot find the module" dialog box: a failure is a null handle.
    const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    void *module = reinterpret_cast<void *>(LoadLibraryA(name));
    SetErrorMode(old_mode);
    return module;
#else
    return dlopen(name, RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
#endif
}

inline void *FindSymbol(void *module, const char *name) {
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

inline void CloseLibrary(void *module) {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

// Text of the last loading failure.
inline std::string LastError() {
#ifdef _WIN32
    char text[256];
    const DWORD code = GetLastError();
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                        0, text, sizeof text, nullptr))
        return "error " + std::to_string(code);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s + " (error " + std::to_string(code) + ")";
#else
    const char *e = dlerror();
    return e ? e : "unknown loader error";
#endif
}

}  // namespace dynlib

#endif
