/*
 * Loads the module library, binds its exports by name into an UpdateModule, and reads its message
 * and flash image through those pointers. The struct is ready for use once open_module has
 * returned true. close_module unloads the library and clears that struct, so a copy made earlier
 * would keep dangling pointers.
 */
#include "update_module.h"

#include <cstring>

#include "host_setup.h"

namespace tansyflash {

std::string UpdateModule::message_text() const {
    // A field with no terminator in its 128 bytes gives all 128 characters; an unbound one gives
    // an empty string.
    return message ? std::string(message, strnlen(message, 128)) : std::string();
}

void *UpdateModule::symbol(const char *name) const { return dynlib::FindSymbol(handle, name); }

uint32_t UpdateModule::read_flash(std::vector<uint8_t> &image, uint32_t &size) const {
    constexpr uint32_t kFlashSize = 0x1000000;
    image.assign(kFlashSize, 0);
    size = kFlashSize;
    return read(image.data(), &size);
}

std::string module_file() { return dynlib::ModuleFileName(TANSY_MODULE); }

bool open_module(const std::string &explicit_path, UpdateModule &m, std::string &error) {
    // The tool links its platform libraries, so none is loaded ahead of the module.
    const host_setup::ModuleRequest request{TANSY_MODULE, explicit_path, {}};
    std::string where;
    // Overwrites any old handle without closing it, so an open module must go through close_module
    // first.
    m = UpdateModule{};
    m.handle = host_setup::LoadModule(request, where, error);
    if (!m.handle) {
        error = "cannot load " + module_file() + ": " + error;
        return false;
    }
    m.caller_id = static_cast<uint32_t *>(m.symbol("ZEPH_caller_id"));
    m.block_count = static_cast<uint32_t *>(m.symbol("ZEPH_block_count"));
    m.message = static_cast<const char *>(m.symbol("ZEPH_message"));
    m.check = reinterpret_cast<ImageFn>(m.symbol("ZEPH_check_bios_image"));
    m.update = reinterpret_cast<ImageFn>(m.symbol("ZEPH_update_bios_firmware"));
    m.read = reinterpret_cast<ReadFn>(m.symbol("ZEPH_get_bios_image"));
    m.precheck = reinterpret_cast<PreCheckFn>(m.symbol("ZEPH_platform_specific_update_pre_check"));
    m.version = reinterpret_cast<VersionFn>(m.symbol("ZEPH_check_bios_sw_version"));
    // One missing export fails the whole load, so callers need not test single pointers.
    if (!m.caller_id || !m.block_count || !m.message || !m.check || !m.update || !m.read || !m.precheck ||
        !m.version) {
        error = where + " lacks the update module's exports";
        close_module(m);
        return false;
    }
    return true;
}

void close_module(UpdateModule &m) {
    if (m.handle) dynlib::CloseLibrary(m.handle);
    m = UpdateModule{};
}

}  // namespace tansyflash
