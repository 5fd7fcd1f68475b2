// brindlectl's command line: the commands with their one usage line each, the options
// and the commands they belong to, and --help.
#ifndef BRINDLECTL_OPTIONS_H
#define BRINDLECTL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace brindlectl {

struct Options {
    bool json = false, trace = false, save = false, apply = false, reset = false;
    bool is_volatile = false, raw = false, has_data = false, help = false, version = false;
    std::string board, state, lib, group;
    std::vector<uint8_t> data;
    std::vector<std::string> args;  // the command and its operands
    unsigned count = 0;             // watch: rounds; 0 until interrupted
    bool csv = false;
    std::vector<std::string> given;  // the options given, for the checks of where they belong
};

struct UsageError {
    std::string message;  // names the word that was wrong
    std::string usage;    // the one usage line that fits
};

// Options may come before or after the command. A "-" followed by a digit is a value.
bool parse_command_line(int argc, char **argv, Options &o, UsageError &error);

// "usage: brindlectl [options] get ITEM"; the general line for an unknown command.
std::string usage_line(const std::string &command);

extern const char kHelp[];
extern const char kVersion[];

}  // namespace brindlectl

#endif
