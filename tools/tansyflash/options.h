// tansyflash's command line: the commands and options as tables, the parse, the help
// (generated from the tables) and the usage error that names the wrong word and
// shows the one usage line of the command.
#ifndef TANSYFLASH_OPTIONS_H
#define TANSYFLASH_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace tansyflash {

struct Options {
    std::string profile, state, library, key;
    std::string command;
    std::vector<std::string> arguments;
    uint32_t caller = 0x0100;
    uint32_t flags = 0;
    uint32_t keep_backups = 3;
    bool dry_run = false, force = false, quiet = false, json = false, reset = false;
    bool help = false, version = false;
};

struct CommandSpec {
    const char *name;
    const char *arguments;  // after the name in the usage line
    unsigned min_args, max_args;
    const char *summary;     // one or more lines
    const char *examples[2];  // after "tansyflash "
};

const CommandSpec *find_command(const std::string &name);

// False with `error` naming the wrong word (and `usage` the line to show).
bool parse_options(int argc, char **argv, Options &o, std::string &error, std::string &usage);
// The whole help text (--help).
std::string help_text();
// "usage: tansyflash [OPTIONS] update [--dry-run] [--force] CAPSULE"
std::string usage_line(const CommandSpec *command);
// A pre-check type or other number written in decimal or 0x hex.
bool parse_number(const std::string &text, uint32_t &out);

}  // namespace tansyflash

#endif
