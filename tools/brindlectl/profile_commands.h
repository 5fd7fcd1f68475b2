// The export and import commands, as text or JSON on stdout.
#ifndef BRINDLECTL_PROFILE_COMMANDS_H
#define BRINDLECTL_PROFILE_COMMANDS_H

#include "item_commands.h"

namespace brindlectl {

int run_export(RunContext &run, const Options &o, Failure &failure);
// Releases the session once the state is saved (for the next-run check).
int run_import(RunContext &run, const Options &o, Failure &failure);

}  // namespace brindlectl

#endif
