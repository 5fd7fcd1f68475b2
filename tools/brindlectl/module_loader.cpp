#include "module_loader.h"

#include <cstdio>

#include "dynlib.h"

#ifndef _WIN32
#include <limits.h>
#include <unistd.h>
#endif

namespace brindlectl {

namespace {

bool readable(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The module's imports are its platform libraries, bound by file name. When the module
// is taken from a folder the loader does not search, the platform libraries of the
// same folder are loaded first so that its imports bind to them: both loaders match
// an import against the modules already loaded before searching.
void preload_platform(const std::string &folder) {
    for (const char *name : {"kernel32", "Vandu", "Tavrel"}) {
#ifdef _WIN32
        if (std::string(name) == "kernel32") continue;  // the system's own
#endif
        const std::string path = folder + "/" + dynlib::ModuleFileName(name);
        if (readable(path)) dynlib::OpenLibrary(path.c_str(), true);
    }
}

void *load_from(const std::string &path, std::string &error) {
    if (!readable(path)) {
        error = path + ": not found";
        return nullptr;
    }
    preload_platform(folder_of(path));
    void *handle = dynlib::OpenLibrary(path.c_str());
    if (!handle) error = dynlib::LastError();
    return handle;
}

#ifndef _WIN32
std::string program_folder() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    return folder_of(buf);
}
#endif

}  // namespace

void *load_module(const std::string &explicit_path, std::string &where, std::string &error) {
    if (!explicit_path.empty()) {
        std::string e;
        void *handle = load_from(explicit_path, e);
        if (handle)
            where = explicit_path;
        else
            error = "cannot load " + explicit_path + ": " + e;
        return handle;
    }
    const std::string file = dynlib::ModuleFileName("Brindle");
    if (void *handle = dynlib::OpenLibrary(file.c_str())) {
        where = file;
        return handle;
    }
    error = "cannot load " + file + ": " + dynlib::LastError();
#ifndef _WIN32
    const std::string folder = program_folder();
    if (!folder.empty()) {
        const std::string path = folder + "/../lib/" + file;
        std::string e;
        if (void *handle = load_from(path, e)) {
            where = path;
            error.clear();
            return handle;
        }
        error += "; " + e;
    }
#endif
    return nullptr;
}

}  // namespace brindlectl
