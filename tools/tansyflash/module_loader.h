// Loading the update module of this tool's width (kept apart from the board's headers,
// which define the platform's calling conventions their own way).
#ifndef TANSYFLASH_MODULE_LOADER_H
#define TANSYFLASH_MODULE_LOADER_H

#include <string>

namespace tansyflash {

// The module's file name on this platform ("libTansy64.so", "Tansy32.dll", ...).
std::string module_file();
// `explicit_path` empty: the search both tools share (tools/common/host_setup.h): on
// Linux ../lib beside this program, then the loader's search; on Windows the loader's
// search, which starts in the program's folder. Null with `error` set on failure.
void *open_module(const std::string &explicit_path, std::string &error);
// The board's state folder: `option` (--state), else $BRINDLE_STATE, else ./state.
std::string state_folder(const std::string &option);
void *find_symbol(void *module, const char *name);
void close_module(void *module);

}  // namespace tansyflash

#endif
