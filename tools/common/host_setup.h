// What both host tools settle the same way before they talk to a module: the board's
// state folder and where the module is loaded from. Header-only, like dynlib.h.
//
// State folder: --state DIR, else $BRINDLE_STATE when set and not empty, else ./state.
// Module: the file given with --lib and nothing else; without it, on Linux ../lib
// beside the program first (the module built with this tool), then the loader's
// ordinary search for the file name (LD_LIBRARY_PATH, the cache, the system folders);
// on Windows the loader's search, which begins in the program's folder.
#ifndef TOOLS_COMMON_HOST_SETUP_H
#define TOOLS_COMMON_HOST_SETUP_H

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#ifndef _WIN32
#include <limits.h>
#include <unistd.h>
#endif

#include "dynlib.h"

namespace host_setup {

inline std::string StateFolder(const std::string &option) {
    if (!option.empty()) return option;
    if (const char *env = std::getenv("BRINDLE_STATE"); env && *env) return env;
    return "state";
}

inline bool Readable(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

inline std::string FolderOf(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder this program was started from; empty where it cannot be told (Windows
// needs none: its loader searches there first).
inline std::string ProgramFolder() {
#ifndef _WIN32
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    return FolderOf(buf);
#else
    return std::string();
#endif
}

struct ModuleRequest {
    std::string name;          // "Brindle", "Tansy64": the file name is the platform's
    std::string explicit_path;  // --lib; empty: search
    // Platform libraries loaded first from the folder of a module taken by path, so that
    // its imports bind to those of its own folder (both loaders match an import against
    // the modules already loaded before they search). The system's kernel32 is never
    // replaced on Windows.
    std::vector<std::string> platform;
};

// Loads the module; the handle, with `where` naming what was loaded, or null with
// `error` naming every place tried.
inline void *LoadModule(const ModuleRequest &request, std::string &where, std::string &error) {
    const std::string file = dynlib::ModuleFileName(request.name);
    auto from_path = [&](const std::string &path) -> void * {
        if (!Readable(path)) {
            error += (error.empty() ? "" : "; ") + path + ": not found";
            return nullptr;
        }
        for (const std::string &lib : request.platform) {
#ifdef _WIN32
            if (lib == "kernel32") continue;
#endif
            const std::string platform_path = FolderOf(path) + "/" + dynlib::ModuleFileName(lib);
            if (Readable(platform_path)) dynlib::OpenLibrary(platform_path.c_str(), true);
        }
        void *handle = dynlib::OpenLibrary(path.c_str());
        if (!handle) error += (error.empty() ? "" : "; ") + path + ": " + dynlib::LastError();
        return handle;
    };

    error.clear();
    void *handle = nullptr;
    if (!request.explicit_path.empty()) {
        handle = from_path(request.explicit_path);
        if (handle) where = request.explicit_path;
        return handle;
    }
    const std::string folder = ProgramFolder();
    if (!folder.empty()) {
        const std::string beside = folder + "/../lib/" + file;
        if ((handle = from_path(beside))) {
            where = beside;
            error.clear();
            return handle;
        }
    }
    if ((handle = dynlib::OpenLibrary(file.c_str()))) {
        where = file;
        error.clear();
        return handle;
    }
    error += (error.empty() ? "" : "; ") + file + ": " + dynlib::LastError();
    return nullptr;
}

}  // namespace host_setup

#endif
