// tansyflash: a flashing tool for the update module (Tansy32/Tansy64) on the virtual
// board. It sets up the board, loads the module of its own width and talks to it only
// through the module's exports.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "capsule_signing.h"
#include "module_loader.h"
#include "vboard/board.h"
#include "vboard/firmware_image.h"
#include "vboard/flash_firmware.h"

namespace {

const char *const kUsage =
    "usage: tansyflash [--board FILE] [--state DIR] [--lib FILE] [--caller ID] [FLAGS] COMMAND\n"
    "\n"
    "commands:\n"
    "  info                  print the module's identity block and software version\n"
    "  read FILE             save the current 16 MiB flash image (the first 5 MiB, the flash\n"
    "                        descriptor and ME region, are not read and stay zero)\n"
    "  precheck 1|2|3        run a platform pre-check and print its result\n"
    "  check CAPSULE         validate a capsule against the board (nothing is written)\n"
    "  update CAPSULE        check, then write the capsule's image into the flash\n"
    "  make-capsule ROM OUT [--key PRIVATE.pem]\n"
    "                        wrap a 16 MiB ROM image in the capsule header, signed with\n"
    "                        the PEM private key when given (signing: Linux builds only)\n"
    "\n"
    "  --caller ID       caller identifier written to ZEPH_caller_id (default 0x0100)\n"
    "  --flags N         update flags as a number, OR-ed with the named ones:\n"
    "  --no-platform-check --runtime-verify --partial --write-fv-backup --clear-nvram\n"
    "  --write-us-main --no-volume-check --set-ftm-active\n"
    "\n"
    "exit codes: 0 success; 3 refused, nothing was written; 4 failed after writing\n"
    "began; 1 the tool could not run; 2 usage\n"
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
    std::vector<std::string> arguments;
    std::string key;
    uint32_t caller = 0x0100;
    uint32_t flags = 0;
};

struct NamedFlag {
    const char *option;
    uint32_t value;
};
const NamedFlag kFlags[] = {
    {"--no-platform-check", 0x8},  {"--runtime-verify", 0x10},  {"--partial", 0x100},
    {"--write-fv-backup", 0x400},  {"--clear-nvram", 0x800},    {"--write-us-main", 0x1000},
    {"--no-volume-check", 0x2000}, {"--set-ftm-active", 0x8000},
};

bool number(const std::string &text, uint32_t &out) {
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xFFFFFFFFul) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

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
        } else if (arg == "--key") {
            if (!value(o.key)) return false;
        } else if (arg == "--caller" || arg == "--flags") {
            std::string text;
            uint32_t v = 0;
            if (!value(text) || !number(text, v)) return false;
            if (arg == "--caller")
                o.caller = v;
            else
                o.flags |= v;
        } else if (arg == "-h" || arg == "--help") {
            return false;
        } else if (arg[0] != '-') {
            if (o.command.empty())
                o.command = arg;
            else
                o.arguments.push_back(arg);
        } else {
            bool known = false;
            for (const NamedFlag &f : kFlags)
                if (arg == f.option) o.flags |= f.value, known = true;
            if (!known) return false;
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

using ImageFn = uint32_t(CDECLCALL *)(uint8_t *, void *, uint32_t);
using ReadFn = uint32_t(CDECLCALL *)(uint8_t *, uint32_t *);
using PreCheckFn = uint32_t(CDECLCALL *)(uint32_t, uint32_t *);

enum ExitCode { kSuccess = 0, kToolError = 1, kBadUsage = 2, kRefused = 3, kPartial = 4 };

// The module's exports this tool uses.
struct Module {
    void *handle;
    uint32_t *caller_id;
    uint32_t *block_count;
    const char *message;
    template <typename T>
    T fn(const char *name) const {
        return reinterpret_cast<T>(tansyflash::find_symbol(handle, name));
    }
};

// Progress: blocks done of the validation total, drawn on a terminal only.
struct Progress {
    const Module *module = nullptr;
    uint32_t total = 0;
    bool terminal = false;
    int last = -1;
};
Progress progress;

void CDECLCALL on_flash_command(FlashCommandRecord) {
    if (!progress.terminal || !progress.module || progress.total == 0) return;
    const uint32_t left = *progress.module->block_count;
    const uint32_t done = left > progress.total ? 0 : progress.total - left;
    const int percent = int(uint64_t(done) * 100 / progress.total);
    if (percent == progress.last) return;
    progress.last = percent;
    const int width = 40, filled = percent * width / 100;
    std::fprintf(stderr, "\r[%-*s] %3d%% %u/%u blocks", width, std::string(size_t(filled), '#').c_str(),
                 percent, unsigned(done), unsigned(progress.total));
    std::fflush(stderr);
}

void end_progress() {
    if (progress.terminal && progress.last >= 0) std::fputc('\n', stderr);
    progress.last = -1;
}

void show_message(const Module &m, const char *call, uint32_t result) {
    std::printf("%s: 0x%08" PRIX32 " \"%s\"\n", call, result, text_field(m.message, 128).c_str());
}

bool read_file(const std::string &path, std::vector<uint8_t> &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return bool(out);
}

constexpr uint32_t kFlashWriteFailed = 0x80000040;
const char *const kUnchanged = "nothing was written; the board is unchanged";
const char *const kPartialImage =
    "the flash may hold a partial image: do not power off, run the update again";

int command_make_capsule(const Options &o) {
    if (o.arguments.size() != 2) {
        std::fputs(kUsage, stderr);
        return kBadUsage;
    }
    std::vector<uint8_t> rom;
    if (!read_file(o.arguments[0], rom)) {
        std::fprintf(stderr, "tansyflash: cannot read %s\n", o.arguments[0].c_str());
        return kToolError;
    }
    if (rom.size() != tansyflash::kRomImageSize) {
        std::fprintf(stderr, "tansyflash: %s is not a 16 MiB ROM image\n", o.arguments[0].c_str());
        return kToolError;
    }
    std::vector<uint8_t> capsule = tansyflash::make_capsule(rom);
    std::string error;
    if (!o.key.empty() && !tansyflash::sign_capsule(capsule, o.key, error)) {
        std::fprintf(stderr, "tansyflash: %s\n", error.c_str());
        return kToolError;
    }
    if (!write_file(o.arguments[1], capsule)) {
        std::fprintf(stderr, "tansyflash: cannot write %s\n", o.arguments[1].c_str());
        return kToolError;
    }
    std::printf("capsule %s: %zu bytes%s\n", o.arguments[1].c_str(), capsule.size(),
                o.key.empty() ? "" : ", signed");
    return kSuccess;
}

int command_read(const Module &m, const Options &o) {
    if (o.arguments.size() != 1) return kBadUsage;
    std::vector<uint8_t> image(tansyflash::kRomImageSize, 0);
    uint32_t size = uint32_t(image.size());
    const uint32_t result = m.fn<ReadFn>("ZEPH_get_bios_image")(image.data(), &size);
    show_message(m, "read", result);
    if (result != 0) return kRefused;
    if (!write_file(o.arguments[0], image)) {
        std::fprintf(stderr, "tansyflash: cannot write %s\n", o.arguments[0].c_str());
        return kToolError;
    }
    std::printf("%u bytes saved to %s\n", unsigned(size), o.arguments[0].c_str());
    return kSuccess;
}

int command_precheck(const Module &m, const Options &o) {
    uint32_t type = 0;
    if (o.arguments.size() != 1 || !number(o.arguments[0], type)) return kBadUsage;
    uint32_t value = 0;
    const uint32_t result = m.fn<PreCheckFn>("ZEPH_platform_specific_update_pre_check")(type, &value);
    show_message(m, "precheck", result);
    std::printf("result %" PRIu32 "\n", value);
    return result == 0 ? kSuccess : kRefused;
}

// The calling order of the flashing tool: caller identifier, check, then update with
// the same buffer, callback and flags, the message after every call.
int command_check_or_update(const Module &m, const Options &o, bool update) {
    if (o.arguments.size() != 1) return kBadUsage;
    std::vector<uint8_t> capsule;
    if (!read_file(o.arguments[0], capsule)) {
        std::fprintf(stderr, "tansyflash: cannot read %s\n", o.arguments[0].c_str());
        return kToolError;
    }
    if (capsule.size() < tansyflash::kCapsuleSize) capsule.resize(tansyflash::kCapsuleSize, 0xFF);
    *m.caller_id = o.caller;
    void *callback = reinterpret_cast<void *>(&on_flash_command);
    const uint32_t checked = m.fn<ImageFn>("ZEPH_check_bios_image")(capsule.data(), callback, o.flags);
    show_message(m, "check", checked);
    if (checked != 0) {
        std::printf("refused: %s\n", kUnchanged);
        return kRefused;
    }
    std::printf("%u blocks to visit\n", unsigned(*m.block_count));
    if (!update) return kSuccess;
    progress.total = *m.block_count;
    const uint32_t result = m.fn<ImageFn>("ZEPH_update_bios_firmware")(capsule.data(), callback, o.flags);
    end_progress();
    show_message(m, "update", result);
    if (result == kFlashWriteFailed) {
        std::printf("failed: %s\n", kPartialImage);
        return kPartial;
    }
    if (result != 0) {
        std::printf("refused: %s\n", kUnchanged);
        return kRefused;
    }
    std::printf("updated\n");
    return kSuccess;
}

// What the board's flash saw: the 4 KiB blocks written, by area.
void print_written_blocks() {
    std::vector<std::pair<std::string, std::vector<uint32_t>>> areas;
    for (const vboard::FlashRequest &r : vboard::flash_firmware().requests) {
        if (r.command != 0x23 || r.status != 0) continue;
        const uint32_t block = r.flash_offset / 0x1000 * 0x1000;
        std::string name = "?";
        for (const vboard::FlashArea &a : vboard::flash_areas())
            if (block >= a.offset && block - a.offset < a.size) name = a.name;
        if (areas.empty() || areas.back().first != name) areas.push_back({name, {}});
        std::vector<uint32_t> &blocks = areas.back().second;
        if (blocks.empty() || blocks.back() != block) blocks.push_back(block);
    }
    std::printf("flash blocks written:");
    if (areas.empty()) std::printf(" none");
    for (const auto &a : areas) std::printf(" %s %zu", a.first.c_str(), a.second.size());
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (o.command == "make-capsule") return command_make_capsule(o);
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
    Module m{module, static_cast<uint32_t *>(tansyflash::find_symbol(module, "ZEPH_caller_id")),
             static_cast<uint32_t *>(tansyflash::find_symbol(module, "ZEPH_block_count")),
             static_cast<const char *>(tansyflash::find_symbol(module, "ZEPH_message"))};
    progress.module = &m;
    progress.terminal = isatty(fileno(stderr)) != 0;
    const bool flows = o.command == "read" || o.command == "precheck" || o.command == "check" ||
                       o.command == "update";
    if (flows && (!m.caller_id || !m.block_count || !m.message)) {
        std::fprintf(stderr, "tansyflash: %s lacks the update module's exports\n",
                     tansyflash::module_file().c_str());
        rc = 1;
    } else if (o.command == "info") {
        rc = command_info(module);
    } else if (o.command == "read") {
        rc = command_read(m, o);
    } else if (o.command == "precheck") {
        rc = command_precheck(m, o);
    } else if (o.command == "check" || o.command == "update") {
        rc = command_check_or_update(m, o, o.command == "update");
        if (o.command == "update" && rc != kRefused) print_written_blocks();
        if (o.command == "update" && rc != kRefused && !board.state_dir().empty()) board.save_state();
    } else {
        std::fprintf(stderr, "tansyflash: unknown command \"%s\"\n%s", o.command.c_str(), kUsage);
    }
    if (rc == kBadUsage) std::fputs(kUsage, stderr);
    tansyflash::close_module(module);
    return rc;
}
