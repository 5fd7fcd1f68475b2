// The exit codes of both host tools, one scheme (the README's table lists them).
#ifndef TOOLS_COMMON_EXIT_CODES_H
#define TOOLS_COMMON_EXIT_CODES_H

namespace tools {

enum ExitCode : int {
    kExitDone = 0,           // what was asked was done (and read back as asked)
    kExitCouldNotRun = 1,    // set-up failed: board, state folder, module, a file
    kExitUsage = 2,          // the command line is wrong
    kExitRefused = 3,        // refused before anything changed
    kExitFailedAfterChange = 4,  // failed after something was changed (writing began)
    kExitDiffers = 5,        // verify: the flash differs from the image
    kExitReadBackDiffers = 6,    // done, but what reads back is not what was asked
};

}  // namespace tools

#endif
