/*
 * Fills in this tool's module name and passes both calls on to host_setup, turning a failed load
 * into a message that names the file.
 */
#include "module_loader.h"

#include "host_setup.h"

namespace brindlectl {

void *load_module(const std::string &explicit_path, std::string &where, std::string &error) {
    const host_setup::ModuleRequest request{"Brindle", explicit_path, {"kernel32", "Vandu", "Tavrel"}};
    // LoadModule's own text in `error` becomes the tail of the message below.
    void *handle = host_setup::LoadModule(request, where, error);
    if (!handle)
        error = "cannot load " +
                (explicit_path.empty() ? dynlib::ModuleFileName("Brindle") : explicit_path) + ": " +
                error;
    return handle;
}

std::string state_folder(const std::string &option) { return host_setup::StateFolder(option); }

}  // namespace brindlectl
