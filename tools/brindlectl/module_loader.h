// Loads the item module into this process. Loading runs its load-time entry, which
// builds and registers its items, so the board must be set up before this is called.
#ifndef BRINDLECTL_MODULE_LOADER_H
#define BRINDLECTL_MODULE_LOADER_H

#include <string>

namespace brindlectl {

// `explicit_path` empty: the loader's ordinary search for the module's file
// (libBrindle.so: LD_LIBRARY_PATH, the cache, the system folders; Brindle.dll: this
// program's folder first), then, on Linux, ../lib beside this program.
// Returns the handle, or null with `error` set. `where` names what was loaded.
void *load_module(const std::string &explicit_path, std::string &where, std::string &error);

}  // namespace brindlectl

#endif
