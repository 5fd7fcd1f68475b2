/*
 * Turns the command line into an Options value and builds the help text, both from the same two
 * tables. parse_options goes through the words once, storing values through the member pointers of
 * the option rows, and checks the command and its argument count only afterwards, because options
 * may stand before or after the command. It keeps the first error it meets and also hands back the
 * usage line that fits. help_text walks the tables in order, so the order of the rows is the order
 * shown.
 */
#include "options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tansyflash {

namespace {

// min_args and max_args bound the plain words after the command; options are not counted. Unused
// example slots are null and skipped by help_text. A new command also needs a row in main.cpp's
// table or its own branch there, since main uses the lookup result without a null test.
constexpr CommandSpec kCommands[] = {
    {.name = "info", .arguments = "", .min_args = 0, .max_args = 0,
     .summary = "the module's identity block and software version, and how the board's\n"
                "firmware verifies capsules (accept, reject, or signature and the key)",
     .examples = {"info", nullptr}},
    {.name = "read", .arguments = "FILE", .min_args = 1, .max_args = 1,
     .summary = "save the flash image (16 MiB; the first 5 MiB, the flash descriptor and\n"
                "ME region, are not read and stay zero)",
     .examples = {"read rom.bin", nullptr}},
    {.name = "precheck", .arguments = "1|2|3", .min_args = 1, .max_args = 1,
     .summary = "run a platform pre-check and print its result", .examples = {"precheck 2", nullptr}},
    {.name = "check", .arguments = "[--force] CAPSULE", .min_args = 1, .max_args = 1,
     .summary = "validate a capsule against the board (nothing is written)",
     .examples = {"check new.cap", nullptr}},
    {.name = "update", .arguments = "[--dry-run] [--force] CAPSULE", .min_args = 1, .max_args = 1,
     .summary = "check, keep a backup of the flash, write the capsule's image, read every\n"
                "written area back; --dry-run: the check only, with the blocks of each\n"
                "area that differ from the flash (what an update rewrites)",
     .examples = {"update new.cap", "update --dry-run new.cap"}},
    {.name = "verify", .arguments = "CAPSULE", .min_args = 1, .max_args = 1,
     .summary = "compare the flash with the capsule's image area by area and name the\n"
                "areas that differ (nothing is written)",
     .examples = {"verify new.cap", nullptr}},
    {.name = "restore", .arguments = "[BACKUP]", .min_args = 0, .max_args = 1,
     .summary = "put a backup (default: the newest in STATE/backups) straight into the\n"
                "flash chip, as an external programmer does (the module and firmware are\n"
                "bypassed), and read it back: the way out of a bad update",
     .examples = {"restore", nullptr}},
    {.name = "make-capsule", .arguments = "ROM OUT [--key PRIVATE.pem]", .min_args = 2, .max_args = 2,
     .summary = "wrap a 16 MiB ROM image in the capsule header, signed with the PEM\n"
                "private key when given (signing: Linux builds only)",
     .examples = {"make-capsule new.bin new.cap --key private.pem", nullptr}},
};

// The kind decides which members of a row are used: Flag sets a bool, Text and Number take the
// next word as their value, and UpdateFlag ORs its bits into Options::flags.
enum class Kind { Flag, Text, Number, UpdateFlag };

struct OptionRow {
    const char *name = nullptr;
    Kind kind = Kind::Flag;
    const char *value = nullptr;  // the value's name in the help
    const char *help = "";
    // The member pointer that matches the kind must be set, as parse_options uses it without a
    // test.
    bool Options::*flag = nullptr;
    std::string Options::*text = nullptr;
    uint32_t Options::*number = nullptr;
    uint32_t bits = 0;               // Kind::UpdateFlag: the module's update flag
    const char *only_for = nullptr;  // the command the option belongs to, null: every one
};

// Update flag rows carry no help text, since help_text lists them by name only.
constexpr OptionRow kOptions[] = {
    {.name = "--board", .kind = Kind::Text, .value = "FILE",
     .help = "board profile (JSON) merged over the built-in board", .text = &Options::profile},
    {.name = "--state", .kind = Kind::Text, .value = "DIR",
     .help = "the board's saved state (default: $BRINDLE_STATE if set, else ./state)", .text = &Options::state},
    {.name = "--reset", .kind = Kind::Flag, .help = "forget the saved state first (backups/ is kept)",
     .flag = &Options::reset},
    {.name = "--lib", .kind = Kind::Text, .value = "FILE",
     .help = "the update module to load (default: " TANSY_MODULE " beside the tool, or on the library path)",
     .text = &Options::library},
    {.name = "--caller", .kind = Kind::Number, .value = "ID",
     .help = "caller identifier written to ZEPH_caller_id (default 0x0100)", .number = &Options::caller},
    {.name = "--flags", .kind = Kind::Number, .value = "N", .help = "update flags as a number (OR-ed with the named ones)",
     .number = &Options::flags},
    {.name = "--no-platform-check", .kind = Kind::UpdateFlag, .bits = 0x8},
    {.name = "--runtime-verify", .kind = Kind::UpdateFlag, .bits = 0x10},
    {.name = "--partial", .kind = Kind::UpdateFlag, .bits = 0x100},
    {.name = "--write-fv-backup", .kind = Kind::UpdateFlag, .bits = 0x400},
    {.name = "--clear-nvram", .kind = Kind::UpdateFlag, .bits = 0x800},
    {.name = "--write-us-main", .kind = Kind::UpdateFlag, .bits = 0x1000},
    {.name = "--no-volume-check", .kind = Kind::UpdateFlag, .bits = 0x2000},
    {.name = "--set-ftm-active", .kind = Kind::UpdateFlag, .bits = 0x8000},
    {.name = "--dry-run", .kind = Kind::Flag, .help = "update: the check only", .flag = &Options::dry_run,
     .only_for = "update"},
    {.name = "--force", .kind = Kind::Flag,
     .help = "check, update: go on after the identity comparison found another board's image",
     .flag = &Options::force},
    {.name = "--keep-backups", .kind = Kind::Number, .value = "N",
     .help = "update, restore: how many flash backups the state folder keeps (default 3)",
     .number = &Options::keep_backups},
    {.name = "--key", .kind = Kind::Text, .value = "PRIVATE.pem", .help = "make-capsule: sign with this key",
     .text = &Options::key, .only_for = "make-capsule"},
    {.name = "--quiet", .kind = Kind::Flag,
     .help = "the outcome line only (and the module's message when it refused); no progress bar",
     .flag = &Options::quiet},
    {.name = "--json", .kind = Kind::Flag,
     .help = "one JSON object on stdout: command, calls (result, result_name, meaning,\n"
             "message), blocks, areas, written, outcome, exit_code",
     .flag = &Options::json},
    {.name = "--version", .kind = Kind::Flag, .help = "the tool's version", .flag = &Options::version},
    {.name = "--help", .kind = Kind::Flag, .help = "this text", .flag = &Options::help},
};

// Matches whole words, so neither abbreviations nor the --name=value form is recognised.
const OptionRow *find_option(const std::string &name) {
    for (const OptionRow &o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// Edit distance, for "did you mean" on a misspelt word.
size_t distance(const std::string &a, const std::string &b) {
    // One row of the distance table is enough: before pass i, row[j] is the distance from the
    // first i - 1 characters of a to the first j of b. It starts as j, the insertions needed to
    // build b from nothing.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous pass's value at j - 1, which the inner loop has overwritten by the
        // time it is needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            // The cheapest of dropping a character of a, adding one of b, or replacing one with
            // the other, which is free when they are equal. "verfy" against "verify" ends at 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Offers the first row within two edits, which need not be the nearest, so table order matters:
// "chek" gives " (did you mean check?)". With nothing close the result is empty, so callers can
// append it without a test.
template <typename Table>
std::string suggestion(const std::string &word, const Table &table) {
    for (const auto &row : table)
        if (distance(word, row.name) <= 2) return std::string(" (did you mean ") + row.name + "?)";
    return std::string();
}

}  // namespace

const CommandSpec *find_command(const std::string &name) {
    for (const CommandSpec &c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

bool parse_number(const std::string &text, uint32_t &out) {
    // An empty text would otherwise pass as 0, and strtoull itself would accept a sign and wrap a
    // negative number.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char *end = nullptr;
    // Base 0 takes the radix from the prefix: 0x10 is 16, 10 is ten, and 010 is read as octal 8. A
    // value too large for strtoull comes back as its maximum and fails the range test below, so
    // errno is not consulted.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

std::string usage_line(const CommandSpec *c) {
    if (!c) return "usage: tansyflash [OPTIONS] COMMAND [ARGUMENTS]";
    // The argument text is empty for info, and then no trailing space is added.
    return std::string("usage: tansyflash [OPTIONS] ") + c->name + (*c->arguments ? " " : "") + c->arguments;
}

// error must be empty on entry, because it doubles as the mark that something has already failed.
bool parse_options(int argc, char **argv, Options &o, std::string &error, std::string &usage) {
    const OptionRow *misplaced = nullptr;
    // Goes on to the last word even after an error, so a later --json or --quiet still decides how
    // main reports it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Handled by hand because the short form has no row in the table.
        if (arg == "-h") {
            o.help = true;
            continue;
        }
        // The first plain word is the command and later ones are its arguments. A lone "-" counts
        // as a plain word.
        if (arg.empty() || arg[0] != '-' || arg == "-") {
            if (o.command.empty())
                o.command = arg;
            else
                o.arguments.push_back(arg);
            continue;
        }
        const OptionRow *option = find_option(arg);
        if (!option) {
            if (error.empty()) error = "unknown option \"" + arg + "\"" + suggestion(arg, kOptions);
            continue;
        }
        if (option->only_for && !misplaced) misplaced = option;
        switch (option->kind) {
        case Kind::Flag: o.*(option->flag) = true; break;
        case Kind::UpdateFlag: o.flags |= option->bits; break;
        case Kind::Text:
        case Kind::Number: {
            // The option was the last word. The continue below acts on the for loop, not on the
            // switch.
            if (i + 1 >= argc) {
                if (error.empty()) error = arg + " needs a value (" + arg + " " + option->value + ")";
                continue;
            }
            // The next word is taken as it stands, even if it starts with a dash: in "--key
            // --json" the key is "--json".
            const std::string value = argv[++i];
            if (option->kind == Kind::Text) {
                o.*(option->text) = value;
                break;
            }
            uint32_t v = 0;
            if (!parse_number(value, v)) {
                if (error.empty())
                    error = arg + ": \"" + value + "\" is not a number (decimal, or hex as 0x...)";
                continue;
            }
            // --flags adds its bits instead of replacing the value, so its place among the named
            // flags does not matter: --partial with --flags 0x8 gives 0x108. Other numbers keep
            // the last value given.
            if (option->number == &Options::flags)
                o.flags |= v;
            else
                o.*(option->number) = v;
            break;
        }
        }
    }
    const CommandSpec *command = o.command.empty() ? nullptr : find_command(o.command);
    // Set before the first return after the loop, so every failure comes with a usage line; a
    // missing or unknown command gets the general one.
    usage = usage_line(command);
    // Help and version need no command, so the checks below are skipped, but an error from the
    // loop still makes the result false.
    if (o.help || o.version) return error.empty();
    if (!error.empty()) return false;
    if (o.command.empty()) {
        error = "no command given";
        return false;
    }
    if (!command) {
        error = "unknown command \"" + o.command + "\"" + suggestion(o.command, kCommands);
        return false;
    }
    // Commands such as verify index o.arguments directly and rely on this lower bound. A bare
    // "verify" gives "verify: missing CAPSULE".
    if (o.arguments.size() < command->min_args) {
        error = o.command + ": " + (o.arguments.empty() ? "missing " : "too few arguments, expected ") +
                command->arguments;
        return false;
    }
    // Names the first word too many: in "verify a.cap b.cap" max_args is 1, so arguments[1],
    // "b.cap", is reported.
    if (o.arguments.size() > command->max_args) {
        error = o.command + ": unexpected argument \"" + o.arguments[command->max_args] + "\"";
        return false;
    }
    // A flag that belongs to another command is refused, not silently accepted: "restore
    // --dry-run" ends here with "--dry-run belongs to update, not restore".
    for (const OptionRow &option : kOptions)
        if (option.only_for && option.kind == Kind::Flag && o.*(option.flag) && o.command != option.only_for) {
            error = std::string(option.name) + " belongs to " + option.only_for + ", not " + o.command;
            return false;
        }
    if (misplaced && misplaced->kind == Kind::Text && !(o.*(misplaced->text)).empty() &&
        o.command != misplaced->only_for) {
        error = std::string(misplaced->name) + " belongs to " + misplaced->only_for + ", not " + o.command;
        return false;
    }
    uint32_t type = 0;
    if (o.command == "precheck" && !parse_number(o.arguments[0], type)) {
        error = "precheck: \"" + o.arguments[0] + "\" is not a pre-check type (1, 2 or 3)";
        return false;
    }
    return true;
}

std::string help_text() {
    std::string text = usage_line(nullptr) + "\n\ncommands:\n";
    // Pads each line after the first; the first one follows a heading that already fills the
    // column.
    auto indented = [](const char *lines, size_t column) {
        std::string s, pad(column, ' ');
        for (const char *p = lines; *p; ++p) {
            s += *p;
            if (*p == '\n') s += pad;
        }
        return s;
    };
    for (const CommandSpec &c : kCommands) {
        std::string head = std::string("  ") + c.name + (*c.arguments ? " " : "") + c.arguments;
        // A heading of 24 characters or more keeps its own line and the summary starts below it. A
        // shorter one is padded, which leaves at least one space before the summary: "  read FILE"
        // has 11 characters and gets 13 spaces.
        if (head.size() >= 24)
            head += "\n" + std::string(24, ' ');
        else
            head.resize(24, ' ');
        text += head + indented(c.summary, 24) + "\n";
        for (const char *example : c.examples)
            if (example) text += std::string(26, ' ') + "tansyflash " + example + "\n";
    }
    text += "\noptions:\n";
    // Gathered apart while the loop runs, so the named flags print as one block after the other
    // options.
    std::string update_flags;
    for (const OptionRow &o : kOptions) {
        if (o.kind == Kind::UpdateFlag) {
            // Start of the last line collected so far: just after the final newline, or 0 while
            // there is none.
            const size_t line_start = update_flags.rfind('\n') == std::string::npos ? 0 : update_flags.rfind('\n') + 1;
            // A name that would take the line's count past 72 goes on a new line, whose three
            // spaces match the indent put before the first line at the end.
            if (update_flags.size() - line_start + std::strlen(o.name) > 72) update_flags += "\n   ";
            update_flags += std::string(" ") + o.name;
            continue;
        }
        std::string head = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
        // Same layout as for the commands, with the narrower column of 22.
        if (head.size() >= 22)
            head += "\n" + std::string(22, ' ');
        else
            head.resize(22, ' ');
        text += head + indented(o.help, 22) + "\n";
    }
    text += "  named update flags (OR-ed with --flags):\n   " + update_flags + "\n";
    text += "\n(on a terminal, update draws a progress bar on stderr: blocks done, elapsed time\n"
            "and blocks per second)\n";
    text += "\nexit codes: 0 done; 1 could not run (board, state folder, module, a file);\n"
            "2 usage; 3 refused, nothing was changed; 4 failed after writing began (or the\n"
            "state could not be saved); 5 verify: areas differ\n";
    return text;
}

}  // namespace tansyflash
