// The get and set commands, as text or JSON on stdout.
#ifndef BRINDLECTL_ITEM_COMMANDS_H
#define BRINDLECTL_ITEM_COMMANDS_H

#include <string>

#include "change.h"
#include "options.h"
#include "run_context.h"

namespace brindlectl {

// A failure as the commands report it: the exit code, the message, and for a usage
// error the usage line.
struct Failure {
    int code = 0;
    std::string message, usage;
};

int run_get(RunContext &run, const Options &o, Failure &failure);
// Releases the session once the state is saved (for the next-run check).
int run_set(RunContext &run, const Options &o, Failure &failure);

// "next run" as a line of text, for set and import.
std::string read_back_line(const char *key, const ReadBack &r);

}  // namespace brindlectl

#endif
