#include "module_loader.h"

#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tools/common/dynlib.h"

namespace tansyflash {

std::string module_file() { return dynlib::ModuleFileName(TANSY_MODULE); }

void *open_module(const std::string &explicit_path, std::string &error) {
    std::vector<std::string> candidates;
    if (!explicit_path.empty()) {
        candidates.push_back(explicit_path);
    } else {
#ifndef _WIN32
        char path[4096];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (n > 0) {
            path[n] = '\0';
            const std::string p(path);
            const size_t slash = p.rfind('/');
            if (slash != std::string::npos)
                candidates.push_back(p.substr(0, slash) + "/../lib/" + module_file());
        }
#endif
        candidates.push_back(module_file());
    }
    for (const std::string &path : candidates) {
        if (void *module = dynlib::OpenLibrary(path.c_str())) return module;
        error += (error.empty() ? "" : "; ") + path + ": " + dynlib::LastError();
    }
    return nullptr;
}

void *find_symbol(void *module, const char *name) { return dynlib::FindSymbol(module, name); }

void close_module(void *module) { dynlib::CloseLibrary(module); }

}  // namespace tansyflash
