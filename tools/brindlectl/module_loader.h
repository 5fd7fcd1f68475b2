// Loads the item module into this process. Loading runs its load-time entry, which
// builds and registers its items, so the board must be set up before this is called.
#ifndef BRINDLECTL_MODULE_LOADER_H
#define BRINDLECTL_MODULE_LOADER_H

#include <string>

namespace brindlectl {

// `explicit_path` empty: the search both tools share (tools/common/host_setup.h): on
// Linux ../lib beside this program, then the loader's ordinary search for
// libBrindle.so; on Windows the loader's search, which begins in this program's folder.
// Returns the handle, or null with `error` set. `where` names what was loaded.
void *load_module(const std::string &explicit_path, std::string &where, std::string &error);

// The board's state folder: `option` (--state), else $BRINDLE_STATE, else ./state.
std::string state_folder(const std::string &option);

}  // namespace brindlectl

#endif
