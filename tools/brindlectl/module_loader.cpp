#include "module_loader.h"

#ifdef _WIN32
// Windows: the loader finds Brindle.dll and its imports (Vandu.dll, Tavrel.dll) beside
// this program first; an explicit path also has its own folder searched for them.
#include "tools/common/dynlib.h"

namespace brindlectl {

void *load_module(const std::string &explicit_path, std::string &where, std::string &error) {
    const std::string name = explicit_path.empty() ? "Brindle.dll" : explicit_path;
    const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExA(name.c_str(), nullptr,
                                    explicit_path.empty() ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(old_mode);
    if (!module) {
        error = "cannot load " + name + ": " + dynlib::LastError();
        return nullptr;
    }
    where = name;
    return reinterpret_cast<void *>(module);
}

}  // namespace brindlectl

#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

namespace brindlectl {

namespace {

const char kModuleName[] = "libBrindle.so";
// The module's own imports: its platform libraries, found by soname. When the module
// is taken from a folder the loader does not search, these are loaded from the same
// folder first so that its imports bind to them.
const char *const kPlatformLibraries[] = {"libkernel32.so", "libVandu.so", "libTavrel.so"};

std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_error() {
    const char *e = dlerror();
    return e ? e : "unknown loader error";
}

void *load_from(const std::string &path, std::string &error) {
    if (::access(path.c_str(), R_OK) != 0) {
        error = path + ": not found";
        return nullptr;
    }
    const std::string folder = folder_of(path);
    for (const char *lib : kPlatformLibraries) {
        const std::string candidate = folder + "/" + lib;
        if (::access(candidate.c_str(), R_OK) == 0) dlopen(candidate.c_str(), RTLD_NOW | RTLD_GLOBAL);
    }
    void *handle = dlopen(path.c_str(), RTLD_NOW);
    if (!handle) error = last_error();
    return handle;
}

std::string program_folder() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    return folder_of(buf);
}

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
    if (void *handle = dlopen(kModuleName, RTLD_NOW)) {
        where = kModuleName;
        return handle;
    }
    const std::string search_error = last_error();
    const std::string folder = program_folder();
    if (!folder.empty()) {
        const std::string path = folder + "/../lib/" + kModuleName;
        std::string e;
        if (void *handle = load_from(path, e)) {
            where = path;
            return handle;
        }
        error = std::string("cannot load ") + kModuleName + ": " + search_error + "; " + e;
        return nullptr;
    }
    error = std::string("cannot load ") + kModuleName + ": " + search_error;
    return nullptr;
}

}  // namespace brindlectl

#endif  // _WIN32
