// tansyflash's commands, one file each; main.cpp parses the command line, opens the
// board session and the module, and calls one of these.
#ifndef TANSYFLASH_COMMANDS_H
#define TANSYFLASH_COMMANDS_H

#include "board_session.h"
#include "options.h"
#include "update_module.h"

namespace tansyflash {

struct Context {
    const Options &options;
    tools::BoardSession *session;  // null for make-capsule
    const UpdateModule &module;    // not loaded for restore and make-capsule
};

int command_info(const Context &c);
int command_read(const Context &c);
int command_precheck(const Context &c);
int command_verify(const Context &c);
int command_check_or_update(const Context &c);
int command_restore(const Context &c);
int command_make_capsule(const Options &o);

// Whether a command talks to the module (the others do without it).
bool needs_module(const std::string &command);
// Whether a command works on the board (all but make-capsule).
bool needs_board(const std::string &command);

}  // namespace tansyflash

#endif
