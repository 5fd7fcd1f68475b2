#include "module_loader.h"

#include "tools/common/host_setup.h"

namespace tansyflash {

std::string module_file() { return dynlib::ModuleFileName(TANSY_MODULE); }

void *open_module(const std::string &explicit_path, std::string &error) {
    // The tool links its platform libraries, so none is loaded ahead of the module.
    const host_setup::ModuleRequest request{TANSY_MODULE, explicit_path, {}};
    std::string where;
    return host_setup::LoadModule(request, where, error);
}

std::string state_folder(const std::string &option) { return host_setup::StateFolder(option); }

void *find_symbol(void *module, const char *name) { return dynlib::FindSymbol(module, name); }

void close_module(void *module) { dynlib::CloseLibrary(module); }

}  // namespace tansyflash
