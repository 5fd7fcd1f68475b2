// `brindlectl serve`: the item module and the update module loaded once on one board,
// and the web host over them until interrupted.
#ifndef BRINDLECTL_SERVE_SERVE_COMMAND_H
#define BRINDLECTL_SERVE_SERVE_COMMAND_H

namespace serve {

extern const char kServeUsage[];

// argv[1] is "serve". Returns the exit code.
int run_serve_command(int argc, char **argv);

}  // namespace serve

#endif
