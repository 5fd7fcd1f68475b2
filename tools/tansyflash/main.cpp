// tansyflash: a flashing tool for the update module (Tansy32/Tansy64). It opens a
// board session (tools/common/board_session.h), loads the module of its own width
// and talks to the module only through the module's exports.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "host_setup.h"
#include "options.h"
#include "output.h"

namespace {

constexpr const char *kVersion = "1.1";

using namespace tansyflash;

struct CommandEntry {
    const char *name;
    int (*run)(const Context &);
    bool module;  // loads the update module
};

// make-capsule has no row because main runs it before the lookup. check and update share one
// function, which can tell them apart by the command in the options.
constexpr CommandEntry kEntries[] = {
    {.name = "info", .run = command_info, .module = true},
    {.name = "read", .run = command_read, .module = true},
    {.name = "precheck", .run = command_precheck, .module = true},
    {.name = "check", .run = command_check_or_update, .module = true},
    {.name = "update", .run = command_check_or_update, .module = true},
    {.name = "verify", .run = command_verify, .module = true},
    {.name = "restore", .run = command_restore, .module = false},
};

const CommandEntry *find_entry(const std::string &name) {
    for (const CommandEntry &e : kEntries)
        if (name == e.name) return &e;
    return nullptr;
}

// Hands the code to the report and returns it, so the report and the process's exit status agree.
int finish(int rc) {
    out.finish(rc);
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    std::string error, usage;
    const bool parsed = parse_options(argc, argv, o, error, usage);
    // Set even when parsing failed, since the usage error below also goes through out.
    out.quiet = o.quiet;
    out.json = o.json;
    if (parsed && o.help) {
        std::fputs(help_text().c_str(), stdout);
        return tools::kExitDone;
    }
    if (parsed && o.version) {
        std::printf("tansyflash %s (update module %s)\n", kVersion, TANSY_MODULE);
        return tools::kExitDone;
    }
    if (!parsed) {
        std::fprintf(stderr, "tansyflash: %s\n%s\n(tansyflash --help lists every command and option)\n",
                     error.c_str(), usage.c_str());
        out.report["error"] = error;
        out.report["usage"] = usage;
        return finish(tools::kExitUsage);
    }
    out.report["command"] = o.command;
    // Leaves before a board session is opened, as it works without one.
    if (o.command == "make-capsule") return finish(command_make_capsule(o));

    // Not null here: parse_options has accepted the command, and each command it accepts,
    // make-capsule aside, has a row.
    const CommandEntry *entry = find_entry(o.command);
    std::unique_ptr<tools::BoardSession> session = tools::BoardSession::Open(
        {.profile = o.profile,
         .state_dir = host_setup::StateFolder(o.state),
         .reset = o.reset,
         .holder = "tansyflash " + o.command},
        error);
    if (!session) {
        out.error(error);
        return finish(tools::kExitCouldNotRun);
    }
    UpdateModule module;
    // restore skips this step, so it still works when the module can't be loaded.
    if (entry->module && !open_module(o.library, module, error)) {
        out.error(error);
        return finish(tools::kExitCouldNotRun);
    }
    const int rc = entry->run({o, session.get(), module});
    // The module is closed while the session is still open; the session ends when main returns.
    close_module(module);
    return finish(rc);
}
