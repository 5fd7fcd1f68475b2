/*
 * Runs the serve subcommand from its arguments to its exit code. It opens the board session, loads
 * the two modules, binds the server and only then prints the address. The main thread serves until
 * a waiter thread takes a signal and stops the server, and the board's state is saved after both
 * are done. A setup step that fails ends the command with a message on stderr.
 */
#include "serve_command.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <pthread.h>

#include "board_session.h"
#include "catalogue_source.h"
#include "exit_codes.h"
#include "module_loader.h"
#include "server.h"
#include "update_source.h"

namespace serve {

const char kServeUsage[] =
    "usage: brindlectl serve [--port N] [--listen ADDR] [--board FILE] [--state DIR]\n"
    "                        [--lib FILE] [--update-lib FILE]\n"
    "\n"
    "Loads the item module and the update module on the virtual board once and serves a\n"
    "page and its JSON API on http://ADDR:N/ until interrupted (Ctrl-C). The address it\n"
    "prints carries a token every request needs; open it in a browser on this machine.\n"
    "\n"
    "  --port N          the port (default 8080; 0: any free port)\n"
    "  --listen ADDR     the address to listen on (default 127.0.0.1, this machine only)\n"
    "  --board FILE      JSON board profile, merged over the built-in default board\n"
    "  --state DIR       folder of the board's saved state (default: $BRINDLE_STATE if\n"
    "                    set, else ./state)\n"
    "  --lib FILE        the item module (default: libBrindle.so beside this program)\n"
    "  --update-lib FILE the update module (default: " TANSY_MODULE " beside this program)\n";

namespace {

struct ServeOptions {
    std::string board, state, lib, update_lib, listen = "127.0.0.1";
    int port = 8080;
};

int fail(int code, const std::string &message) {
    std::fprintf(stderr, "brindlectl serve: %s\n", message.c_str());
    return code;
}

// Starts at argv[2], since argv[1] is the subcommand. Help does not end the parsing, so an unknown
// option after --help is still an error.
bool parse(int argc, char **argv, ServeOptions &o, std::string &error, bool &help) {
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option.
        auto operand = [&](std::string &into) {
            if (i + 1 >= argc) return error = "option " + a + " needs an argument", false;
            into = argv[++i];
            return true;
        };
        std::string port;
        if (a == "-h" || a == "--help") help = true;
        else if (a == "--board") { if (!operand(o.board)) return false; }
        else if (a == "--state") { if (!operand(o.state)) return false; }
        else if (a == "--lib") { if (!operand(o.lib)) return false; }
        else if (a == "--update-lib") { if (!operand(o.update_lib)) return false; }
        else if (a == "--listen") { if (!operand(o.listen)) return false; }
        else if (a == "--port") {
            if (!operand(port)) return false;
            char *end = nullptr;
            const long n = std::strtol(port.c_str(), &end, 10);
            // The end pointer must reach the terminator, so "80x" is refused. A number too large
            // for long comes back as LONG_MAX and fails the range check.
            if (port.empty() || *end != '\0' || n < 0 || n > 65535)
                return error = "--port wants a number 0 .. 65535, not \"" + port + "\"", false;
            o.port = static_cast<int>(n);
        } else return error = "unknown option or operand \"" + a + "\" (see brindlectl serve --help)", false;
    }
    return true;
}

}  // namespace

int run_serve_command(int argc, char **argv) {
    ServeOptions o;
    std::string error;
    bool help = false;
    if (!parse(argc, argv, o, error, help)) return fail(tools::kExitUsage, error);
    if (help) {
        std::fputs(kServeUsage, stdout);
        return tools::kExitDone;
    }
    // Interrupts are taken by one thread (below), never in the middle of a module call.
    sigset_t stop_signals;
    // Blocked before the modules are loaded and the threads below start, because new threads
    // inherit the mask; a thread with these signals open could take them instead of the waiter.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a socket whose client has gone would otherwise end the process; now the write
    // fails with an error.
    std::signal(SIGPIPE, SIG_IGN);

    const std::string state = brindlectl::state_folder(o.state);
    const std::unique_ptr<tools::BoardSession> session =
        tools::BoardSession::Open({.profile = o.board, .state_dir = state, .reset = false, .holder = "brindlectl serve"},
                                  error);
    if (!session) return fail(tools::kExitCouldNotRun, error);
    std::string where;
    if (!brindlectl::load_module(o.lib, where, error)) return fail(tools::kExitCouldNotRun, error);
    const std::unique_ptr<UpdateSource> update = UpdateSource::Load(*session, o.update_lib, error);
    if (!update) return fail(tools::kExitCouldNotRun, error);
    CatalogueSource catalogue(*session);
    BoardAccess board(*session, catalogue, *update);

    Server server(board, {.listen = o.listen, .port = o.port, .token = {}});
    // Binding comes before printing because port 0 gets its real number only here, and the URL
    // carries it.
    if (!server.bind(error)) return fail(tools::kExitCouldNotRun, error);
    std::printf("brindlectl serve: %u items, state in %s\n", static_cast<unsigned>(session->registry().size()),
                state.c_str());
    std::printf("open %s\n", server.url().c_str());
    // Stdout to a pipe is buffered and the command is about to block, so without the flush a
    // program waiting for the address would not see it.
    std::fflush(stdout);

    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        server.stop();
    });
    server.run();
    // Stopped by a signal: the waiter is done. Otherwise wake it.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The waiter uses server and stop_signals by reference, so it must end before they go out of
    // scope. Joining it also means stop() has returned before the state is saved.
    waiter.join();
    if (!session->save(error)) return fail(tools::kExitCouldNotRun, "saving the state failed: " + error);
    std::fprintf(stderr, "brindlectl serve: stopped\n");
    return tools::kExitDone;
}

}  // namespace serve
