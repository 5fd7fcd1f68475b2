// tansyflash: a flashing tool for the update module (Tansy32/Tansy64) on the virtual
// board. It sets up the board, loads the module of its own width and talks to it only
// through the module's exports.
#include <chrono>
#include <cinttypes>
#include <cstdarg>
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

#include <nlohmann/json.hpp>

#include "capsule_signing.h"
#include "module_loader.h"
#include "vboard/board.h"
#include "vboard/firmware/firmware_image.h"
#include "vboard/firmware/flash_firmware.h"

namespace {

// TANSY_MODULE is joined in as an adjacent string literal, so the macro has to expand to a quoted
// string. The exit codes listed here have to agree with the ExitCode enum.
const char *const kUsage =
    "usage: tansyflash [--board FILE] [--state DIR] [--lib FILE] [--caller ID] [FLAGS]\n"
    "                  [--quiet] [--json] COMMAND\n"
    "\n"
    "commands:\n"
    "  info                  the module's identity block and software version\n"
    "                          tansyflash info\n"
    "  read FILE             save the flash image (16 MiB; the first 5 MiB, the flash\n"
    "                        descriptor and ME region, are not read and stay zero)\n"
    "                          tansyflash read rom.bin\n"
    "  precheck 1|2|3        run a platform pre-check and print its result\n"
    "                          tansyflash precheck 2\n"
    "  check CAPSULE         validate a capsule against the board (nothing is written)\n"
    "                          tansyflash check new.cap\n"
    "  update CAPSULE        check, then write the capsule's image into the flash\n"
    "                          tansyflash update new.cap\n"
    "  update --dry-run CAPSULE\n"
    "                        the check only: the block total, and the blocks of each\n"
    "                        area that differ from the flash (what an update rewrites)\n"
    "                          tansyflash update --dry-run new.cap\n"
    "  verify CAPSULE        compare the flash with the capsule's image area by area\n"
    "                        and name the areas that differ (nothing is written)\n"
    "                          tansyflash verify new.cap\n"
    "  make-capsule ROM OUT [--key PRIVATE.pem]\n"
    "                        wrap a 16 MiB ROM image in the capsule header, signed with\n"
    "                        the PEM private key when given (signing: Linux builds only)\n"
    "                          tansyflash make-capsule new.bin new.cap --key private.pem\n"
    "\n"
    "update flags (named ones are OR-ed with --flags):\n"
    "  --flags N         update flags as a number\n"
    "  --no-platform-check --runtime-verify --partial --write-fv-backup --clear-nvram\n"
    "  --write-us-main --no-volume-check --set-ftm-active\n"
    "  --caller ID       caller identifier written to ZEPH_caller_id (default 0x0100)\n"
    "\n"
    "output:\n"
    "  --quiet         the outcome line only (and the module's message when it refused\n"
    "                  or failed); no progress bar\n"
    "  --json          one JSON object on stdout: command, calls (result, message),\n"
    "                  blocks, areas, written, outcome, exit_code\n"
    "  (on a terminal, update draws a progress bar on stderr: blocks done, elapsed\n"
    "  time and blocks per second)\n"
    "\n"
    "exit codes: 0 success (verify: the flash holds the capsule's image); 3 refused,\n"
    "nothing was written; 4 failed after writing began; 5 verify: areas differ;\n"
    "1 the tool could not run; 2 usage\n"
    "\n"
    "  --board FILE    board profile (JSON) merged over the built-in board\n"
    "  --state DIR     the board's non-volatile state\n"
    "                  (default: $BRINDLE_STATE if set, else ./state)\n"
    "  --lib FILE      the update module to load (default: the module of the tool's\n"
    "                  width, " TANSY_MODULE ", beside the tool or on the library path)\n";

// What parse() makes of the command line; a member keeps its default when its option is absent.
// The words after the command go to arguments unchecked, and the commands that take operands test
// the count themselves.
struct Options {
    std::string profile;
    std::string state;  // --state; empty: the shared default
    std::string library;
    std::string command;
    std::vector<std::string> arguments;
    std::string key;
    uint32_t caller = 0x0100;
    uint32_t flags = 0;
    bool dry_run = false, quiet = false, json = false;
};

// A switch that stands for one bit of the update flags. parse() ORs the bits together, so
// --partial --clear-nvram gives 0x100 | 0x800 = 0x900.
struct NamedFlag {
    const char *option;
    uint32_t value;
};
const NamedFlag kFlags[] = {
    {"--no-platform-check", 0x8},  {"--runtime-verify", 0x10},  {"--partial", 0x100},
    {"--write-fv-backup", 0x400},  {"--clear-nvram", 0x800},    {"--write-us-main", 0x1000},
    {"--no-volume-check", 0x2000}, {"--set-ftm-active", 0x8000},
};

// Base 0 lets strtoul take decimal, 0x hex and, after a leading zero, octal: "010" is 8. Empty
// text and trailing characters are refused, and out keeps its old value on failure.
bool number(const std::string &text, uint32_t &out) {
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xFFFFFFFFul) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Goes through the words once. Options may stand before or after the command: the first word
// without a dash is the command, later ones are its arguments. False means that main prints the
// usage text and exits with kBadUsage.
bool parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next word as the option's value by advancing the loop's own index, so the word
        // is not parsed a second time. It is taken as it stands, even with a leading dash, and
        // false means that the option was the last word.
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
            // A later --caller replaces an earlier one, while --flags adds to what the named flags
            // have set: --flags 0x8 --partial gives 0x108.
            if (arg == "--caller")
                o.caller = v;
            else
                o.flags |= v;
        } else if (arg == "-h" || arg == "--help") {
            return false;
        } else if (arg == "--dry-run") {
            o.dry_run = true;
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg[0] != '-') {
            if (o.command.empty())
                o.command = arg;
            else
                o.arguments.push_back(arg);
        } else {
            // Reached by dashed words that matched nothing above; one that is not in the table
            // either is a usage error, not an argument.
            bool known = false;
            for (const NamedFlag &f : kFlags)
                if (arg == f.option) o.flags |= f.value, known = true;
            if (!known) return false;
        }
    }
    // Tested after the loop, because --dry-run may come before the command word.
    if (o.dry_run && o.command != "update") return false;
    return !o.command.empty();
}

// A text field of the identity block, read no further than its width.
std::string text_field(const void *field, size_t width) {
    // A field that fills its whole width has no terminating zero, so the length comes from strnlen
    // and not from the string constructor.
    const char *p = static_cast<const char *>(field);
    return std::string(p, strnlen(p, width));
}

// One variable exported by the module, found by its symbol name. The kind selects how
// command_info() reads it; width bounds a Text field, while U32 reads four bytes and U8 reads one.
struct Field {
    const char *name;
    enum Kind { Text, U32, U8 } kind;
    size_t width;
};

// The order here is the order of the printed lines and of the JSON keys, since ordered_json keeps
// insertion order. A Text width must not exceed the module's own array, because it is the sole
// bound on the read.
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

using Json = nlohmann::ordered_json;

// What a command says: lines for a person (none with --quiet but the outcome), or one
// JSON object at the end (--json).
struct Output {
    bool quiet = false, json = false;
    // Filled in every mode, so the commands need not ask whether JSON was requested.
    Json report = Json::object();

    // The format attribute has the compiler check the arguments against the string; fmt is number
    // 2 because the implicit this pointer counts as number 1.
    void line(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (quiet || json) return;
        va_list ap;
        va_start(ap, fmt);
        std::vprintf(fmt, ap);
        va_end(ap);
    }
    // The closing word of a command: shown even with --quiet.
    void outcome(const std::string &word, const std::string &text) {
        report["outcome"] = word;
        if (!json) std::printf("%s\n", text.c_str());
    }
    // Has to be the last step of a run: in JSON mode it prints the report as it stands, and
    // anything stored later would be lost.
    void finish(int rc) {
        if (!json) return;
        report["exit_code"] = rc;
        std::printf("%s\n", report.dump(2).c_str());
    }
};
// Shared by all the commands; main sets quiet and json before it runs one.
Output out;

std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, v);
    return text;
}

// Looks up each identity symbol by name, prints it and stores it in the report under that name. A
// missing symbol does not stop the listing: it becomes null in the JSON and turns the exit code
// into 1.
int command_info(void *module) {
    using VersionFn = uint32_t (*)(void);
    auto version =
        reinterpret_cast<VersionFn>(tansyflash::find_symbol(module, "ZEPH_check_bios_sw_version"));
    int missing = 0;
    Json identity = Json::object();
    for (const Field &f : kIdentity) {
        const void *p = tansyflash::find_symbol(module, f.name);
        if (!p) {
            out.line("%-34s (missing)\n", f.name);
            identity[f.name] = nullptr;
            ++missing;
            continue;
        }
        switch (f.kind) {
        case Field::Text:
            out.line("%-34s \"%s\"\n", f.name, text_field(p, f.width).c_str());
            identity[f.name] = text_field(p, f.width);
            break;
        case Field::U32: {
            uint32_t v = 0;
            // Copied with memcpy because the symbol is an untyped address; this needs neither
            // alignment nor a uint32_t object behind it.
            std::memcpy(&v, p, 4);
            out.line("%-34s 0x%08" PRIX32 " (%" PRIu32 ")\n", f.name, v, v);
            identity[f.name] = v;
            break;
        }
        case Field::U8:
            out.line("%-34s 0x%02X\n", f.name, *static_cast<const uint8_t *>(p));
            identity[f.name] = *static_cast<const uint8_t *>(p);
            break;
        }
    }
    out.report["identity"] = identity;
    if (version) {
        out.line("%-34s %" PRIu32 "\n", "software version", version());
        out.report["software_version"] = version();
    } else {
        // A missing version export prints no line, but it still makes the command return 1.
        ++missing;
    }
    return missing ? 1 : 0;
}

using ImageFn = uint32_t(CDECLCALL *)(uint8_t *, void *, uint32_t);
using ReadFn = uint32_t(CDECLCALL *)(uint8_t *, uint32_t *);
using PreCheckFn = uint32_t(CDECLCALL *)(uint32_t, uint32_t *);

// The process exit status. main also acts on it: kBadUsage prints the usage text, and an update's
// state is saved after kSuccess and kPartial but not after kRefused.
enum ExitCode { kSuccess = 0, kToolError = 1, kBadUsage = 2, kRefused = 3, kPartial = 4, kDiffers = 5 };

// The module's exports this tool uses.
struct Module {
    // The pointers below lead into the loaded module, so they must not be used once main has
    // closed it. main tests them for null before it runs a command that reads them.
    void *handle;
    uint32_t *caller_id;
    uint32_t *block_count;
    const char *message;
    // T has to match the export's real signature and calling convention, because the cast hides a
    // mismatch from the compiler.
    template <typename T>
    T fn(const char *name) const {
        return reinterpret_cast<T>(tansyflash::find_symbol(handle, name));
    }
};

using Clock = std::chrono::steady_clock;

// Progress: blocks done of the validation total, drawn on a terminal only, with the
// time since the update began and the pace.
struct Progress {
    const Module *module = nullptr;
    // Stays zero until an update starts, which keeps on_flash_command() silent during the check
    // that gets the same callback.
    uint32_t total = 0;
    bool terminal = false;
    // -1 while no bar is on the screen; end_progress() uses it to tell whether there is a line to
    // close.
    int last = -1;
    Clock::time_point started;
    Clock::time_point drawn;
};
// Global because the flash callback draws from it: the callback makes no use of its record and has
// no other way to reach the update's state.
Progress progress;

// Measured on the steady clock, so a change of the system time during an update does not distort
// the elapsed time or the pace.
double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Takes block_count as the number of blocks left and subtracts it from the total: with a total of
// 4096 and 1024 left, 3072 are done, which is 75% and 22 of the 30 cells. The module pointer must
// be set and the total nonzero, since it is the divisor.
void draw_progress(bool final) {
    const uint32_t left = *progress.module->block_count;
    // A count above the total would wrap around in the unsigned subtraction, so it is shown as
    // nothing done. A final drawing ignores the counter and fills the bar.
    const uint32_t done = final ? progress.total : left > progress.total ? 0 : progress.total - left;
    // Multiplied in 64 bits, since done * 100 no longer fits 32 bits from 42,949,673 blocks on.
    const int percent = int(uint64_t(done) * 100 / progress.total);
    // Redrawn at each new percent, and at most ten times a second in between.
    const Clock::time_point now = Clock::now();
    if (!final && percent == progress.last && now - progress.drawn < std::chrono::milliseconds(100)) return;
    progress.last = percent;
    progress.drawn = now;
    const double elapsed = seconds_since(progress.started);
    const int width = 30, filled = percent * width / 100;
    // The carriage return puts each drawing over the one before, and %-*s pads the # signs to the
    // full width, so the columns after the bar stay in place.
    std::fprintf(stderr, "\r[%-*s] %3d%% %u/%u blocks %5.1f s %6.0f blocks/s", width,
                 std::string(size_t(filled), '#').c_str(), percent, unsigned(done),
                 unsigned(progress.total), elapsed, elapsed > 0 ? done / elapsed : 0.0);
    std::fflush(stderr);
}

// Handed to the module as an untyped pointer, so the compiler cannot notice when this signature or
// calling convention stops matching what the module calls. It does nothing without a terminal or
// outside an update.
void CDECLCALL on_flash_command(FlashCommandRecord) {
    if (!progress.terminal || !progress.module || progress.total == 0) return;
    draw_progress(false);
}

// Closes the bar's line so that later output starts on a fresh one. The bar is drawn full after a
// completed update; after a failure it stays where it stopped.
void end_progress(bool completed) {
    if (progress.terminal && progress.last >= 0) {
        if (completed) draw_progress(true);
        std::fputc('\n', stderr);
    }
    progress.last = -1;
}

// A call's answer: its result and the module's message, verbatim between quotes.
void show_message(const Module &m, const char *call, uint32_t result) {
    // Read no further than 128 bytes, the width that kIdentity gives ZEPH_message.
    const std::string message = text_field(m.message, 128);
    // Created by the first call and extended by later ones, so the JSON lists the calls in order:
    // a dry run shows check, then read.
    if (!out.report.contains("calls")) out.report["calls"] = Json::array();
    out.report["calls"].push_back({{"call", call}, {"result", result}, {"result_hex", hex32(result)},
                                   {"message", message}});
    // With --quiet a nonzero result still gets through, so the reason for a refusal stays visible.
    if (out.json || (out.quiet && result == 0)) return;
    std::printf("%s: 0x%08" PRIX32 " \"%s\"\n", call, result, message.c_str());
}

// False means that the file could not be opened. An empty file succeeds with no bytes, so the
// length is for the caller to check.
bool read_file(const std::string &path, std::vector<uint8_t> &data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Replaces an existing file. A failed open leaves the stream in a failed state that lasts to the
// return, so the single test at the end covers it too.
bool write_file(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return bool(file);
}

// Returns the exit code, so a command can report and leave in one statement. The text goes to
// stderr even with --json, which keeps stdout to the one JSON object.
int tool_error(const std::string &text) {
    std::fprintf(stderr, "tansyflash: %s\n", text.c_str());
    out.report["error"] = text;
    return kToolError;
}

// The one nonzero update result that is not treated as a refusal: it leads to kPartial and the
// warning about a partial image.
constexpr uint32_t kFlashWriteFailed = 0x80000040;
// The unit in which areas are compared and written blocks are counted.
constexpr uint32_t kBlock = 0x1000;
// The module's read leaves the flash descriptor and ME region (the first 5 MiB) zero.
constexpr uint32_t kUnreadEnd = 0x500000;
const char *const kUnchanged = "nothing was written; the board is unchanged";
const char *const kPartialImage =
    "the flash may hold a partial image: do not power off, run the update again";

// Needs neither the board nor the module, so main runs it before setting up either. The output
// file is opened last, so an unreadable ROM, a wrong size or a failed signature leaves an existing
// one as it was.
int command_make_capsule(const Options &o) {
    if (o.arguments.size() != 2) return kBadUsage;
    std::vector<uint8_t> rom;
    if (!read_file(o.arguments[0], rom)) return tool_error("cannot read " + o.arguments[0]);
    if (rom.size() != tansyflash::kRomImageSize)
        return tool_error(o.arguments[0] + " is not a 16 MiB ROM image");
    std::vector<uint8_t> capsule = tansyflash::make_capsule(rom);
    std::string error;
    if (!o.key.empty() && !tansyflash::sign_capsule(capsule, o.key, error)) return tool_error(error);
    if (!write_file(o.arguments[1], capsule)) return tool_error("cannot write " + o.arguments[1]);
    out.report["capsule"] = o.arguments[1];
    out.report["bytes"] = capsule.size();
    out.report["signed"] = !o.key.empty();
    out.outcome("made", "capsule " + o.arguments[1] + ": " + std::to_string(capsule.size()) +
                            " bytes" + (o.key.empty() ? "" : ", signed"));
    return kSuccess;
}

// The flash as the module reads it; false (the message shown) when it refuses.
bool read_flash(const Module &m, std::vector<uint8_t> &image, uint32_t &size) {
    // Sized in full and zeroed before the call, so bytes that the module does not store read as
    // zero. size tells the module the buffer's length, and command_read() reports the value it
    // holds afterwards.
    image.assign(tansyflash::kRomImageSize, 0);
    size = uint32_t(image.size());
    const uint32_t result = m.fn<ReadFn>("ZEPH_get_bios_image")(image.data(), &size);
    show_message(m, "read", result);
    return result == 0;
}

int command_read(const Module &m, const Options &o) {
    if (o.arguments.size() != 1) return kBadUsage;
    std::vector<uint8_t> image;
    uint32_t size = 0;
    // Tested before the output file is opened, so a refused read does not truncate an existing
    // file.
    if (!read_flash(m, image, size)) {
        out.outcome("refused", "refused: the image was not read");
        return kRefused;
    }
    if (!write_file(o.arguments[0], image)) return tool_error("cannot write " + o.arguments[0]);
    out.report["file"] = o.arguments[0];
    out.report["bytes"] = size;
    out.outcome("read", std::to_string(size) + " bytes saved to " + o.arguments[0]);
    return kSuccess;
}

int command_precheck(const Module &m, const Options &o) {
    uint32_t type = 0;
    // The type is not limited to 1, 2 or 3 here; any number that parses goes to the module, which
    // decides whether it knows it.
    if (o.arguments.size() != 1 || !number(o.arguments[0], type)) return kBadUsage;
    // Preset, so the outcome shows 0 when the module returns without storing a value.
    uint32_t value = 0;
    const uint32_t result = m.fn<PreCheckFn>("ZEPH_platform_specific_update_pre_check")(type, &value);
    show_message(m, "precheck", result);
    out.report["type"] = type;
    // This is the value the pre-check delivered; the call's own return code is in the row under
    // "calls" and alone decides the exit code.
    out.report["result"] = value;
    out.outcome(result == 0 ? "checked" : "refused", "result " + std::to_string(value));
    return result == 0 ? kSuccess : kRefused;
}

// One flash area against the capsule's image: its 4 KiB blocks that differ.
struct AreaDiff {
    std::string name;
    uint32_t offset, size;
    bool compared;  // false: the module does not read it
    uint32_t differing;
};

// Both buffers are indexed by flash offset, so image has to point behind the capsule header and
// each buffer has to reach the end of the last area.
std::vector<AreaDiff> compare_areas(const std::vector<uint8_t> &flash, const uint8_t *image) {
    std::vector<AreaDiff> areas;
    for (const vboard::FlashArea &a : vboard::flash_areas()) {
        // An area that begins below 5 MiB is not compared, because the flash copy holds zeros
        // there and would seem to differ. Its count stays 0, so compared has to be tested before
        // differing means anything.
        AreaDiff d{a.name, a.offset, a.size, a.offset >= kUnreadEnd, 0};
        if (d.compared)
            for (uint32_t at = a.offset; at < a.offset + a.size; at += kBlock)
                if (std::memcmp(flash.data() + at, image + at, kBlock) != 0) ++d.differing;
        areas.push_back(d);
    }
    return areas;
}

// Areas that were not compared get null for "differing_blocks" and "same", so their zero count
// cannot be taken for equality.
Json areas_json(const std::vector<AreaDiff> &areas) {
    Json list = Json::array();
    for (const AreaDiff &a : areas)
        list.push_back({{"name", a.name}, {"offset", hex32(a.offset)}, {"size", a.size},
                        {"blocks", a.size / kBlock}, {"compared", a.compared},
                        {"differing_blocks", a.compared ? Json(a.differing) : Json()},
                        {"same", a.compared ? Json(a.differing == 0) : Json()}});
    return list;
}

// On failure the error is already reported and rc holds the exit code to return. The length is
// left to the callers, because verify refuses a short file while check and update pad it.
bool load_capsule(const std::string &path, std::vector<uint8_t> &capsule, int &rc) {
    if (!read_file(path, capsule)) {
        rc = tool_error("cannot read " + path);
        return false;
    }
    return true;
}

int command_verify(const Module &m, const Options &o) {
    if (o.arguments.size() != 1) return kBadUsage;
    std::vector<uint8_t> capsule;
    int rc = kSuccess;
    if (!load_capsule(o.arguments[0], capsule, rc)) return rc;
    // Refused here because the comparison reads the image straight from this buffer; bytes beyond
    // the capsule's size are ignored.
    if (capsule.size() < tansyflash::kCapsuleSize)
        return tool_error(o.arguments[0] + " is not a capsule (" + std::to_string(capsule.size()) +
                          " bytes, a capsule has " + std::to_string(tansyflash::kCapsuleSize) + ")");
    std::vector<uint8_t> flash;
    uint32_t size = 0;
    if (!read_flash(m, flash, size)) {
        out.outcome("refused", "refused: the flash could not be read");
        return kRefused;
    }
    // Skipping the header makes the first byte of the image line up with flash offset 0.
    const std::vector<AreaDiff> areas =
        compare_areas(flash, capsule.data() + tansyflash::kCapsuleHeaderSize);
    std::vector<std::string> differ;
    for (const AreaDiff &a : areas) {
        if (!a.compared)
            out.line("  %-28s not read by the module, not compared\n", a.name.c_str());
        else if (a.differing == 0)
            out.line("  %-28s same\n", a.name.c_str());
        else
            out.line("  %-28s differs in %u of %u blocks\n", a.name.c_str(), unsigned(a.differing),
                     unsigned(a.size / kBlock));
        if (a.compared && a.differing) differ.push_back(a.name);
    }
    out.report["capsule"] = o.arguments[0];
    out.report["areas"] = areas_json(areas);
    out.report["differing"] = differ;
    // Areas that the module does not read have no influence on this result.
    if (differ.empty()) {
        out.outcome("same", "the flash holds the capsule's image");
        return kSuccess;
    }
    std::string names;
    for (const std::string &n : differ) names += (names.empty() ? "" : ", ") + n;
    out.outcome("differs", std::to_string(differ.size()) + (differ.size() == 1 ? " area differs: " : " areas differ: ") + names);
    return kDiffers;
}

// What the board's flash saw: the 4 KiB blocks written, by area, in order.
std::vector<std::pair<std::string, std::vector<uint32_t>>> written_blocks() {
    // A list of runs and not a map, so the order of writing is kept: writes to areas A, B and A
    // again give three entries.
    std::vector<std::pair<std::string, std::vector<uint32_t>>> areas;
    for (const vboard::FlashRequest &r : vboard::Board::get().flash().requests) {
        if (r.command != 0x23 || r.status != 0) continue;
        // Rounds down to the start of the block: 0x501234 becomes 0x501000.
        const uint32_t block = r.flash_offset / kBlock * kBlock;
        std::string name = "?";
        for (const vboard::FlashArea &a : vboard::flash_areas())
            if (block >= a.offset && block - a.offset < a.size) name = a.name;
        if (areas.empty() || areas.back().first != name) areas.push_back({name, {}});
        std::vector<uint32_t> &blocks = areas.back().second;
        // Drops consecutive repeats, so several requests within one block count once; a block that
        // is written again after another one is counted again.
        if (blocks.empty() || blocks.back() != block) blocks.push_back(block);
    }
    return areas;
}

void print_written_blocks() {
    const auto areas = written_blocks();
    // Stored even when empty, so a JSON reader can tell no writes from a command that does not
    // report them.
    Json written = Json::object();
    std::string text;
    for (const auto &a : areas) {
        text += " " + a.first + " " + std::to_string(a.second.size());
        // The JSON has one key per area and adds up its runs, while the text keeps them apart: "A
        // 2 B 1 A 3" becomes A: 5 and B: 1.
        written[a.first] = written.contains(a.first) ? written[a.first].get<size_t>() + a.second.size()
                                                     : a.second.size();
    }
    out.report["written"] = written;
    out.line("flash blocks written:%s\n", areas.empty() ? " none" : text.c_str());
}

// The calling order of the flashing tool: caller identifier, check, then update with
// the same buffer, callback and flags, the message after every call. --dry-run stops
// after the check and tells what the update would rewrite.
int command_check_or_update(const Module &m, const Options &o, bool update) {
    if (o.arguments.size() != 1) return kBadUsage;
    std::vector<uint8_t> capsule;
    int rc = kSuccess;
    if (!load_capsule(o.arguments[0], capsule, rc)) return rc;
    // The module gets a pointer without a length, so a short file is padded to the full capsule
    // size to keep its reads inside the buffer. Whether the content is acceptable is left to the
    // module's check.
    if (capsule.size() < tansyflash::kCapsuleSize) capsule.resize(tansyflash::kCapsuleSize, 0xFF);
    out.report["capsule"] = o.arguments[0];
    out.report["flags"] = hex32(o.flags);
    *m.caller_id = o.caller;
    void *callback = reinterpret_cast<void *>(&on_flash_command);
    const uint32_t checked = m.fn<ImageFn>("ZEPH_check_bios_image")(capsule.data(), callback, o.flags);
    show_message(m, "check", checked);
    // A nonzero check ends the command here, so the update export is called solely with a capsule
    // that the module has just accepted.
    if (checked != 0) {
        out.outcome("refused", std::string("refused: ") + kUnchanged);
        return kRefused;
    }
    // Copied now, because the progress bar reads the same variable as the count of blocks left
    // while the update runs.
    const uint32_t total = *m.block_count;
    out.report["blocks"] = total;
    out.line("%u blocks to visit\n", unsigned(total));
    if (!update) {
        out.outcome("checked", "checked: the capsule can be written");
        return kSuccess;
    }
    // The dry run reads the flash and compares it on the tool's side, then returns before the
    // update call below.
    if (o.dry_run) {
        std::vector<uint8_t> flash;
        uint32_t size = 0;
        if (!read_flash(m, flash, size)) {
            out.outcome("refused", std::string("refused: ") + kUnchanged);
            return kRefused;
        }
        const std::vector<AreaDiff> areas =
            compare_areas(flash, capsule.data() + tansyflash::kCapsuleHeaderSize);
        Json would = Json::object();
        std::string text;
        for (const AreaDiff &a : areas)
            if (a.compared && a.differing) {
                would[a.name] = a.differing;
                text += " " + a.name + " " + std::to_string(a.differing);
            }
        out.report["dry_run"] = true;
        out.report["would_write"] = would;
        out.report["areas"] = areas_json(areas);
        out.line("blocks that differ from the flash (an update rewrites them):%s\n",
                 text.empty() ? " none" : text.c_str());
        out.line("(an update also rewrites the NVRAM areas it erases, the record store's last\n"
                 " block, and FV_US_MAIN's first and last blocks and its signature)\n");
        // Taken from the board's request log and not assumed, so the line shows whatever the check
        // and the read caused to be written.
        print_written_blocks();
        out.outcome("dry-run", std::string("dry run: ") + kUnchanged);
        return kSuccess;
    }
    // Set just before the update, since a nonzero total is what allows the callback to draw.
    progress.total = total;
    progress.started = progress.drawn = Clock::now();
    const uint32_t result = m.fn<ImageFn>("ZEPH_update_bios_firmware")(capsule.data(), callback, o.flags);
    // Taken before anything is printed, so the reported pace covers the update call alone.
    const double elapsed = seconds_since(progress.started);
    end_progress(result == 0);
    show_message(m, "update", result);
    out.report["elapsed_seconds"] = elapsed;
    // Other nonzero results are reported as refusals with nothing written, so they get no list of
    // blocks.
    if (result == 0 || result == kFlashWriteFailed) print_written_blocks();
    if (result == kFlashWriteFailed) {
        out.outcome("failed", std::string("failed: ") + kPartialImage);
        return kPartial;
    }
    if (result != 0) {
        out.outcome("refused", std::string("refused: ") + kUnchanged);
        return kRefused;
    }
    // The test for elapsed > 0 avoids a division by zero; 4096 blocks in 2 seconds give 2048
    // blocks/s.
    char pace[96];
    std::snprintf(pace, sizeof pace, "updated: %u blocks visited in %.2f s (%.0f blocks/s)", unsigned(total),
                  elapsed, elapsed > 0 ? total / elapsed : 0.0);
    out.outcome("updated", pace);
    return kSuccess;
}

}  // namespace

// Parses the options, sets up the board, loads the module, runs one command and closes the module.
// Once quiet and json are set, each return goes through out.finish(), so --json yields its object
// for errors as well.
int main(int argc, char **argv) {
    Options o;
    // Looked for before parsing, so a request for help wins over a mistake elsewhere on the line
    // and prints to stdout with exit code 0.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return kSuccess;
        }
    if (!parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return kBadUsage;
    }
    out.quiet = o.quiet;
    out.json = o.json;
    out.report["command"] = o.command;
    // Starts as a usage error, so the branch for an unknown command only has to print its message.
    int rc = kBadUsage;
    if (o.command == "make-capsule") {
        rc = command_make_capsule(o);
        if (rc == kBadUsage) std::fputs(kUsage, stderr);
        out.finish(rc);
        return rc;
    }
    vboard::Board &board = vboard::Board::get();
    // A bad state folder or board profile that throws a std::exception ends as a tool error with
    // the exception's text; the module is not loaded yet, so there is nothing to close.
    try {
        board.set_state_dir(tansyflash::state_folder(o.state));
        if (o.profile.empty())
            board.reset();
        else
            board.load_profile_file(o.profile);
    } catch (const std::exception &e) {
        rc = tool_error(e.what());
        out.finish(rc);
        return rc;
    }
    std::string error;
    void *module = tansyflash::open_module(o.library, error);
    if (!module) {
        rc = tool_error("cannot load " + tansyflash::module_file() + ": " + error);
        out.finish(rc);
        return rc;
    }
    Module m{module, static_cast<uint32_t *>(tansyflash::find_symbol(module, "ZEPH_caller_id")),
             static_cast<uint32_t *>(tansyflash::find_symbol(module, "ZEPH_block_count")),
             static_cast<const char *>(tansyflash::find_symbol(module, "ZEPH_message"))};
    progress.module = &m;
    // The bar is written to stderr, so that is the stream tested: it still appears when stdout
    // goes to a file.
    progress.terminal = !o.quiet && !o.json && isatty(fileno(stderr)) != 0;
    // info is left out because it lists missing exports itself, and an unknown command so that it
    // gets its own message.
    const bool flows = o.command == "read" || o.command == "precheck" || o.command == "check" ||
                       o.command == "update" || o.command == "verify";
    if (flows && (!m.caller_id || !m.block_count || !m.message)) {
        rc = tool_error(tansyflash::module_file() + " lacks the update module's exports");
    } else if (o.command == "info") {
        rc = command_info(module);
    } else if (o.command == "read") {
        rc = command_read(m, o);
    } else if (o.command == "precheck") {
        rc = command_precheck(m, o);
    } else if (o.command == "verify") {
        rc = command_verify(m, o);
    } else if (o.command == "check" || o.command == "update") {
        rc = command_check_or_update(m, o, o.command == "update");
        // A partial write counts too, because the flash has changed and the saved state has to
        // match it. A refusal or a dry run leaves the stored state alone.
        const bool wrote = o.command == "update" && !o.dry_run && (rc == kSuccess || rc == kPartial);
        if (wrote && !board.state_dir().empty()) board.save_state();
    } else {
        std::fprintf(stderr, "tansyflash: unknown command \"%s\"\n", o.command.c_str());
    }
    if (rc == kBadUsage) std::fputs(kUsage, stderr);
    // Closed after the last command has returned; the report holds its own copies of names and
    // messages, so finish() no longer needs the module's memory.
    tansyflash::close_module(module);
    out.finish(rc);
    return rc;
}
