// The `watch` command: the hardware-monitor readings read again every second of
// virtual time, one line per round: aligned columns, CSV, or one JSON object a round.
#ifndef BRINDLECTL_WATCH_H
#define BRINDLECTL_WATCH_H

#include "run_context.h"

namespace brindlectl {

enum class WatchForm { Columns, Csv, Json };

struct WatchOptions {
    unsigned count = 0;  // rounds; 0: until interrupted (paced one round a second)
    WatchForm form = WatchForm::Columns;
};

// Runs the rounds on the loaded module's registry; returns an exit code (refused when
// the module registered no readings).
int run_watch(RunContext &run, const WatchOptions &options, std::string &error);

}  // namespace brindlectl

#endif
