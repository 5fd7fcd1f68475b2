// brindlectl: lists, reads and changes the items of the item module on the virtual
// board, as a host tool on a real board would through its item registry.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "board_session.h"
#include "completion.h"
#include "exit_codes.h"
#include "family.h"
#include "groups.h"
#include "item_commands.h"
#include "list_view.h"
#include "module_loader.h"
#include "options.h"
#include "profile_commands.h"
#include "run_context.h"
#include "watch.h"
#ifdef BRINDLECTL_WITH_SERVE
#include "serve_command.h"
#endif

using namespace brindlectl;

namespace {

// An error: one line on stderr (and the usage line for a usage error); under --json
// also an object on stdout.
int report(const Failure &f, bool json) {
    std::fprintf(stderr, "brindlectl: %s\n", f.message.c_str());
    if (!f.usage.empty()) std::fprintf(stderr, "%s\n", f.usage.c_str());
    if (json) {
        Json j = {{"error", f.message}, {"exit_code", f.code}};
        if (!f.usage.empty()) j["usage"] = f.usage;
        std::printf("%s\n", j.dump(2).c_str());
    }
    return f.code;
}

// An empty o.group leaves `only` unset, which lists every group. A name find_group cannot place
// becomes a usage failure that carries its own error text; main prints it.
int run_list(RunContext &run, const Options &o, Failure &failure) {
    std::optional<Group> only;
    if (!o.group.empty()) {
        Group g{};
        std::string error;
        if (!find_group(o.group, g, error)) {
            failure = {tools::kExitUsage, error, usage_line("list")};
            return failure.code;
        }
        only = g;
    }
    print_list(run, only, o.json);
    return tools::kExitDone;
}

// Sets things up in a fixed order: state folder, board session, run context, module, catalogue,
// and then the command. The return value is the exit code; whoever fills `failure` leaves the
// printing to main.
int run_command(const Options &o, Failure &failure) {
    // Under --volatile the folder stays the empty string, which the code below reads as "no state
    // kept": the reset message says so and its JSON gives null for "state".
    const std::string state = o.is_volatile ? std::string() : state_folder(o.state);
    std::string error;
    std::unique_ptr<tools::BoardSession> session =
        tools::BoardSession::Open({.profile = o.board, .state_dir = state, .reset = o.reset,
                                   .uses_flash = false},  // Brindle never reads the flash
                                  error);
    if (!session) {
        failure = {tools::kExitCouldNotRun, error, ""};
        return failure.code;
    }
    // The parser lets an empty args through only for --reset, since main has already dealt with
    // help and version. Open was given the reset flag, so what remains is to report it, and the
    // module is not loaded.
    if (o.args.empty()) {  // --reset alone
        const std::string what = state.empty() ? "not kept (--volatile)" : "cleared in " + state;
        if (o.json)
            std::printf("%s\n", Json({{"command", "reset"}, {"state", state.empty() ? Json() : Json(state)},
                                      {"exit_code", tools::kExitDone}})
                                    .dump(2)
                                    .c_str());
        else
            std::printf("saved state %s\n", what.c_str());
        return tools::kExitDone;
    }
    // Must come before the move on the next line, which leaves `session` null, and before
    // load_module, so that the output of the module's entry is echoed too.
    if (o.trace) session->echo_debug(true);
    RunContext run(std::move(session), {.state_dir = state, .board = o.board, .lib = o.lib}, o.trace);

    // Loading runs the module's entry, which builds and registers every item.
    std::string where;
    if (!load_module(o.lib, where, error)) {
        failure = {tools::kExitCouldNotRun, error, ""};
        return failure.code;
    }
    // Comes after the load because the items exist only once the module's entry has registered
    // them; the commands below work from run.catalogue().
    run.describe();
    if (o.trace)
        std::fprintf(stderr, "brindlectl: loaded %s, %u items registered\n", where.c_str(),
                     static_cast<unsigned>(run.catalogue().items.size()));

    int rc = tools::kExitDone;
    const std::string &cmd = o.args[0];
    if (cmd == "list") {
        rc = run_list(run, o, failure);
    } else if (cmd == "get") {
        rc = run_get(run, o, failure);
    } else if (cmd == "set") {
        rc = run_set(run, o, failure);
    } else if (cmd == "export") {
        rc = run_export(run, o, failure);
    } else if (cmd == "import") {
        rc = run_import(run, o, failure);
    } else if (cmd == "completion") {
        const std::string script = bash_completion(run.catalogue());
        if (o.json) {
            Json j;
            j["shell"] = "bash";
            j["script"] = script;
            std::printf("%s\n", j.dump(2).c_str());
        } else {
            std::fputs(script.c_str(), stdout);
        }
    } else {
        // parse_command_line has refused unknown commands, so the one left here is watch. A
        // command added to its table needs a branch above, or it would run as watch.
        const WatchOptions w{.count = o.count,
                             .form = o.json ? WatchForm::Json : o.csv ? WatchForm::Csv : WatchForm::Columns};
        // run_watch reports through `error` instead of a Failure, so a code other than kExitDone
        // is wrapped here for main.
        rc = run_watch(run, w, error);
        if (rc != tools::kExitDone) failure = {rc, error, ""};
    }
    // Reached whatever code the command returned, but not after the early returns above or an
    // exception.
    run.release();
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef BRINDLECTL_WITH_SERVE
    // serve has its own options, so it gets the raw argv before the general parser sees it, and
    // only as the first word.
    if (argc > 1 && std::string(argv[1]) == "serve") return serve::run_serve_command(argc, argv);
#endif
    bool json = false;
    // Looked for ahead of the parse because the parser stops at the first error: in "--bogus
    // --json" it would not get as far as --json, and the error would lack its JSON object.
    for (int i = 1; i < argc; ++i) json = json || std::strcmp(argv[i], "--json") == 0;
    Options o;
    UsageError usage;
    if (!parse_command_line(argc, argv, o, usage))
        return report({tools::kExitUsage, usage.message, usage.usage}, json);
    if (o.help) {
        std::fputs(kHelp, stdout);
        return tools::kExitDone;
    }
    if (o.version) {
        if (o.json) {
            Json j;
            j["version"] = std::string(kVersion);
            std::printf("%s\n", j.dump().c_str());
        } else {
            std::printf("%s\n", kVersion);
        }
        return tools::kExitDone;
    }
    try {
        Failure failure;
        const int rc = run_command(o, failure);
        // The message decides, not the code: with an empty message a nonzero rc goes to the shell
        // without an error line.
        if (!failure.message.empty()) return report(failure, o.json);
        return rc;
    } catch (const std::exception &e) {
        return report({tools::kExitCouldNotRun, e.what(), ""}, o.json);
    }
}
