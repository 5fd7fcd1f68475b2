// tansyflash: a flashing tool for the update module (Tansy32/Tansy64) on the virtual
// board. It sets up the board, loads the module of its own width and talks to it only
// through the module's exports.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module_loader.h"
#include "vboard/board.h"

namespace {

const char *const kUsage =
    "usage: tansyflash [--board FILE] [--state DIR] [--lib FILE] COMMAND\n"
    "\n"
    "commands:\n"
    "  info    print the module's identity block and software version\n"
    "\n"
    "  --board FILE    board profile (JSON) merged over the built-in board\n"
    "  --state DIR     the board's non-volatile state\n"
    "                  (default: $BRINDLE_STATE if set, else ./state)\n"
    "  --lib FILE      the update module to load (default: the module of the tool's\n"
    "                  width, " TANSY_MODULE ", beside the tool or on the library path)\n";

struct Options {
    std::string profile;
    std::string state;  // --state; empty: the shared default
    std::string library;
    std::string command;
};

bool parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (arg == "--board") {
            if (!value(o.profile)) return false;
        } else if (arg == "--state") {
            if (!value(o.state)) return false;
        } else if (arg == "--lib") {
            if (!value(o.library)) return false;
        } else if (arg == "-h" || arg == "--help") {
            return false;
        } else if (o.command.empty() && arg[0] != '-') {
            o.command = arg;
        } else {
            return false;
        }
    }
    return !o.command.empty();
}

// A text field of the identity block, read no further than its width.
std::string text_field(const void *field, size_t width) {
    const char *p = static_cast<const char *>(field);
    return std::string(p, strnlen(p, width));
}

struct Field {
    const char *name;
    enum Kind { Text, U32, U8 } kind;
    size_t width;
};

const Field kIdentity[] = {
    {"ZEPH_mb", Field::Text, 24},
    {"ZEPH_customer", Field::Text, 8},
    {"ZEPH_major_version", Field::Text, 4},
    {"ZEPH_minor_version", Field::Text, 4},
    {"ZEPH_hardware_compatible_version", Field::U32, 4},
    {"ZEPH_date", Field::Text, 12},
    {"ZEPH_flash_size", Field::U32, 4},
    {"ZEPH_caller_id", Field::U32, 4},
    {"ZEPH_Model_String", Field::Text, 24},
    {"ZEPH_systemflag", Field::U32, 4},
    {"ZEPH_pmbase", Field::U32, 4},
    {"ZEPH_A_S5_Pkg", Field::U32, 4},
    {"ZEPH_logo", Field::U32, 4},
    {"ZEPH_product", Field::U8, 1},
    {"ZEPH_boot_block_version", Field::U32, 4},
    {"ZEPH_block_count", Field::U32, 4},
    {"ZEPH_message", Field::Text, 128},
};

int command_info(void *module) {
    using VersionFn = uint32_t (*)(void);
    auto version =
        reinterpret_cast<VersionFn>(tansyflash::find_symbol(module, "ZEPH_check_bios_sw_version"));
    int missing = 0;
    for (const Field &f : kIdentity) {
        const void *p = tansyflash::find_symbol(module, f.name);
        if (!p) {
            std::printf("%-34s (missing)\n", f.name);
            ++missing;
            continue;
        }
        switch (f.kind) {
        case Field::Text:
            std::printf("%-34s \"%s\"\n", f.name, text_field(p, f.width).c_str());
            break;
        case Field::U32: {
            uint32_t v = 0;
            std::memcpy(&v, p, 4);
            std::printf("%-34s 0x%08" PRIX32 " (%" PRIu32 ")\n", f.name, v, v);
            break;
        }
        case Field::U8:
            std::printf("%-34s 0x%02X\n", f.name, *static_cast<const uint8_t *>(p));
            break;
        }
    }
    if (version)
        std::printf("%-34s %" PRIu32 "\n", "software version", version());
    else
        ++missing;
    return missing ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    vboard::Board &board = vboard::Board::get();
    try {
        board.set_state_dir(tansyflash::state_folder(o.state));
        if (o.profile.empty())
            board.reset();
        else
            board.load_profile_file(o.profile);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tansyflash: %s\n", e.what());
        return 1;
    }
    std::string error;
    void *module = tansyflash::open_module(o.library, error);
    if (!module) {
        std::fprintf(stderr, "tansyflash: cannot load %s: %s\n", tansyflash::module_file().c_str(),
                     error.c_str());
        return 1;
    }
    int rc = 2;
    if (o.command == "info") {
        rc = command_info(module);
    } else {
        std::fprintf(stderr, "tansyflash: unknown command \"%s\"\n%s", o.command.c_str(), kUsage);
    }
    tansyflash::close_module(module);
    return rc;
}
