// The update module (Tansy32/Tansy64) of this tool's width: loading it, and the
// exports the tool calls, bound once by name.
#ifndef TANSYFLASH_UPDATE_MODULE_H
#define TANSYFLASH_UPDATE_MODULE_H

#include <cstdint>
#include <string>
#include <vector>

#include "vandu.h"  // CDECLCALL, FlashCommandRecord: the platform contract

namespace tansyflash {

using ImageFn = uint32_t(CDECLCALL *)(uint8_t *capsule, void *callback, uint32_t flags);
using ReadFn = uint32_t(CDECLCALL *)(uint8_t *buffer, uint32_t *size);
using PreCheckFn = uint32_t(CDECLCALL *)(uint32_t type, uint32_t *result);
using VersionFn = uint32_t(CDECLCALL *)(void);

struct UpdateModule {
    void *handle = nullptr;
    uint32_t *caller_id = nullptr;
    uint32_t *block_count = nullptr;
    const char *message = nullptr;  // 128 bytes
    ImageFn check = nullptr, update = nullptr;
    ReadFn read = nullptr;
    PreCheckFn precheck = nullptr;
    VersionFn version = nullptr;

    // The module's message, read no further than its field.
    std::string message_text() const;
    // Looks up an export by name (the identity block's data items).
    void *symbol(const char *name) const;
    // ZEPH_get_bios_image into a fresh 16 MiB buffer (the first 5 MiB stay zero); the
    // module's result, `size` the byte count it answered.
    uint32_t read_flash(std::vector<uint8_t> &image, uint32_t &size) const;
};

// The module's file name on this platform ("libTansy64.so", "Tansy32.dll", ...).
std::string module_file();
// Loads the module (`explicit_path`, else the search both tools share,
// tools/common/host_setup.h) and binds its exports. False with `error` naming what
// was tried or which export is missing.
bool open_module(const std::string &explicit_path, UpdateModule &module, std::string &error);
void close_module(UpdateModule &module);

}  // namespace tansyflash

#endif
