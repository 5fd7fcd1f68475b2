/*
 * Turns argv into an Options, or into one error message with a fitting usage line; it prints
 * nothing itself. parse_command_line first looks for a command name to use in error lines, then
 * reads options and operands in whatever order they come, and last checks them against two tables:
 * kCommands for the number of operands and kBelongs for options tied to certain commands. The
 * first error ends the parse. The command names also stand in kGeneralUsage, kCommandNames, the
 * suggestion list and kHelp, so a new command has to be added in each of them and in main.cpp's
 * dispatch.
 */
#include "options.h"

#include "text.h"

namespace brindlectl {

namespace {

struct Command {
    const char *name;
    const char *usage;
    unsigned operands;     // how many it takes
    const char *operand;   // what they are, for the error
};

// serve has no row because main hands it over before this parser runs. For set, the count of 2
// drops to 1 when --data is given.
const Command kCommands[] = {
    {.name = "list", .usage = "brindlectl [options] list [--group NAME]", .operands = 0, .operand = ""},
    {.name = "get", .usage = "brindlectl [options] get ITEM", .operands = 1, .operand = "one item"},
    {.name = "set", .usage = "brindlectl [options] set ITEM VALUE [--save] [--apply] [--raw]", .operands = 2,
     .operand = "an item and a value"},
    {.name = "export", .usage = "brindlectl [options] export FILE", .operands = 1, .operand = "one file"},
    {.name = "import", .usage = "brindlectl [options] import FILE [--apply]", .operands = 1, .operand = "one file"},
    {.name = "watch", .usage = "brindlectl [options] watch [--count N] [--csv]", .operands = 0, .operand = ""},
    {.name = "completion", .usage = "brindlectl completion bash", .operands = 1, .operand = "a shell (bash)"},
};

// Options that belong to some commands only.
struct Belonging {
    const char *option;
    const char *commands;  // blank-separated
};
// An option without a row here, such as --json or --state, is accepted with every command, so a
// new command-specific option needs a row to be refused elsewhere.
const Belonging kBelongs[] = {
    {.option = "--save", .commands = "set"},
    {.option = "--raw", .commands = "set"},
    {.option = "--data", .commands = "set"},
    {.option = "--apply", .commands = "set import"},
    {.option = "--group", .commands = "list"},
    {.option = "--count", .commands = "watch"},
    {.option = "--csv", .commands = "watch"},
};

// Shown when no command is known, through usage_line.
const char kGeneralUsage[] = "brindlectl [options] list|get|set|export|import|watch|completion ... (see --help)";
const char kCommandNames[] = "list, get, set, export, import, watch, completion, serve, or --reset alone";

// The match is exact, including case. The result points into the static table and stays valid;
// null means the word is not a command.
const Command *command_named(const std::string &name) {
    for (const Command &c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Compares whole words of the blank-separated list: --apply has "set import", so it passes for
// import and fails for export. An option not in the table passes.
bool belongs(const std::string &option, const std::string &command) {
    for (const Belonging &b : kBelongs)
        if (option == b.option) {
            for (const std::string &c : split(b.commands, ' '))
                if (c == command) return true;
            return false;
        }
    return true;
}

}  // namespace

// An empty or unknown command gets the general line, which is why some callers pass "".
std::string usage_line(const std::string &command) {
    const Command *c = command_named(command);
    return std::string("usage: ") + (c ? c->usage : kGeneralUsage);
}

// On false `error` is set and `o` may be half filled. On true, unless help, version or a lone
// --reset was asked for, o.args[0] is a known command with the right number of operands after it;
// run_command relies on that.
bool parse_command_line(int argc, char **argv, Options &o, UsageError &error) {
    // Gives back false, so an error exit can be written as one return statement.
    auto fail = [&](const std::string &message, const std::string &command) {
        error = {message, usage_line(command)};
        return false;
    };
    // The command, when one is given, names the usage line of an error.
    std::string command;
    // A separate pass, because an error may turn up before the command is reached: "--count x
    // watch" still shows the usage of watch. The result serves the error lines only; the command
    // that runs is o.args[0].
    for (int i = 1; i < argc && command.empty(); ++i)
        if (command_named(argv[i])) command = argv[i];

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next word as it stands, even one that begins with a dash, and moves `i` past
        // it, so the main loop does not see it as an option or an operand.
        auto operand = [&](std::string &into) {
            if (i + 1 >= argc) return fail("option " + a + " needs an argument", command);
            into = argv[++i];
            return true;
        };
        // Notes each option for the belongs check at the end. A dash followed by a digit is a
        // value, so "-50mV" is left out and ends up among the operands; a lone "-" is an operand
        // too.
        if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && a != "--") o.given.push_back(a);
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--save") {
            o.save = true;
        } else if (a == "--apply") {
            o.apply = true;
        } else if (a == "--raw") {
            o.raw = true;
        } else if (a == "--reset") {
            o.reset = true;
        } else if (a == "--volatile") {
            o.is_volatile = true;
        } else if (a == "--board") {
            if (!operand(o.board)) return false;
        } else if (a == "--state") {
            if (!operand(o.state)) return false;
            // An empty o.state stands for "option not given", for which state_folder picks the
            // default. An explicit empty word is refused so that it does not quietly mean that
            // folder.
            if (o.state.empty()) return fail("--state needs a folder (use --volatile to keep no state)", command);
        } else if (a == "--group") {
            if (!operand(o.group)) return false;
        } else if (a == "--lib") {
            if (!operand(o.lib)) return false;
        } else if (a == "--data") {
            std::string hex;
            if (!operand(hex)) return false;
            if (!parse_hex_bytes(hex, o.data)) return fail("--data wants hex bytes (0102FF), not \"" + hex + "\"", command);
            // Kept apart from the bytes themselves: this flag is what lowers the operand count of
            // set and rules out --raw below.
            o.has_data = true;
        } else if (a == "--csv") {
            o.csv = true;
        } else if (a == "--count") {
            std::string n;
            if (!operand(n)) return false;
            int64_t v = 0;
            // 0 and negative numbers are refused, and the upper limit of 1000000 keeps the cast
            // below from losing anything.
            if (!parse_integer(n, v) || v < 1 || v > 1000000)
                return fail("--count wants a number of rounds from 1, not \"" + n + "\"", command);
            o.count = static_cast<unsigned>(v);
        } else if (a == "--") {
            // Everything after "--" is an operand, dash or not. The inner loop runs `i` to argc,
            // which ends the outer loop as well.
            for (++i; i < argc; ++i) o.args.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            // The same test as for o.given, now that the known options are used up; negative
            // numbers fail it and go on to the last branch.
            return fail("unknown option \"" + a + "\"", command);
        } else {
            o.args.push_back(a);
        }
    }
    // Help and version need no command, so the checks below are skipped. Errors found in the loop
    // still count: "--help --bogus" is refused.
    if (o.help || o.version) return true;
    if (o.args.empty()) {
        // With no command, --reset is a job of its own, and run_command handles the empty args.
        // Together with a command it is an ordinary option.
        if (o.reset) return true;
        return fail(std::string("no command given (") + kCommandNames + ")", "");
    }
    const std::string &cmd = o.args[0];
    const Command *c = command_named(cmd);
    if (!c) {
        const std::vector<std::string> names = {"list", "get", "set", "export", "import", "watch", "completion"};
        // An empty result leaves out the "did you mean" part.
        const std::string near = nearest(cmd, names);
        return fail("unknown command \"" + cmd + "\"" + (near.empty() ? "" : " (did you mean \"" + near + "\"?)") +
                        "; the commands: " + kCommandNames,
                    "");
    }
    const size_t operands = o.args.size() - 1;
    // --data takes the place of VALUE, so "set ITEM --data 0102" has one operand where "set ITEM
    // VALUE" has two.
    const unsigned wanted = (cmd == "set" && o.has_data) ? 1 : c->operands;
    // args[0] is the command, so the first surplus word is at wanted + 1: "get A B" has 2 operands
    // where 1 is wanted, and args[2], "B", is named.
    if (operands > wanted)
        return fail(cmd + (wanted ? " takes " + std::string(c->operand) : std::string(" takes no operands")) +
                        "; \"" + o.args[wanted + 1] + "\" is one too many",
                    cmd);
    // Fewer than wanted means wanted is at least 1, so the empty operand texts of list and watch
    // cannot turn up in this message.
    if (operands < wanted) return fail(cmd + " takes " + c->operand, cmd);
    // Done after the loop because options may stand before the command they belong to. The first
    // misplaced one, in the order given, is named.
    for (const std::string &given : o.given)
        if (!belongs(given, cmd)) return fail("option " + given + " does not belong to " + cmd, cmd);
    // --raw says how to read VALUE, and with --data there is no VALUE to read.
    if (cmd == "set" && o.has_data && o.raw) return fail("--raw and --data do not go together", cmd);
    // args[1] exists here because the operand count has been checked; keep this test below that
    // one.
    if (cmd == "completion" && o.args[1] != "bash")
        return fail("completion is written for bash only, not \"" + o.args[1] + "\"", cmd);
    return true;
}

// Plain text that main prints whole, or gives as one JSON string. The format numbers in it are not
// tied to the profile code, so they have to be changed by hand along with it.
const char kVersion[] = "brindlectl 2.0 (settings profiles: format version 2, reads 1 and 2)";

// One string joined from the pieces below. main writes it with fputs, not as a format, so a
// percent sign would need no doubling. Nothing links it to the code: the options, their defaults,
// the operand counts and the exit codes have to be kept in step by hand with the parser and the
// tables above.
const char kHelp[] =
    "usage: brindlectl [options] list [--group NAME]\n"
    "       brindlectl [options] get ITEM\n"
    "       brindlectl [options] set ITEM VALUE [--save] [--apply] [--raw]\n"
    "       brindlectl [options] set ITEM --data HEX [--save] [--apply]\n"
    "       brindlectl [options] export FILE\n"
    "       brindlectl [options] import FILE [--apply]\n"
    "       brindlectl [options] watch [--count N] [--csv]\n"
    "       brindlectl completion bash\n"
    "       brindlectl serve [--port N] [--listen ADDR] [--board FILE] [--state DIR]\n"
    "       brindlectl [options] --reset\n"
    "\n"
    "commands:\n"
    "  list        the items under their groups     brindlectl list --group boot\n"
    "  get         one item in full                 brindlectl get \"Fast Boot\"\n"
    "  set         change one item, read it back    brindlectl set \"Fast Boot\" Disabled --save\n"
    "  export      every settable value to a file   brindlectl export settings.json\n"
    "  import      set them back (saved)            brindlectl import settings.json --apply\n"
    "  watch       the sensors once a second        brindlectl watch --count 3 --csv\n"
    "  completion  a bash completion script         eval \"$(brindlectl completion bash)\"\n"
    "  serve       the items, sensors and firmware  brindlectl serve --port 8080\n"
    "              updates on a local web page (Linux builds; serve --help)\n"
    "  --reset     forget the saved state           brindlectl --reset\n"
    "\n"
    "groups (--group): general, CPU tuning, fan control, hardware monitor,\n"
    "  overclocking profile, power management, VRM, boot, watchdog, lighting\n"
    "  (or the first word, or the number: cpu, 0x03)\n"
    "\n"
    "Runs the item module (libBrindle.so) on the virtual board and talks to its items\n"
    "through the item registry, in registration order.\n"
    "\n"
    "ITEM    a label (exact; then ignoring case), an id in hex (with or without 0x), or\n"
    "        a part of one label. A label a setting shares with readings (\"DRAM\n"
    "        Voltage\") names the setting; an ambiguous name lists the candidates.\n"
    "VALUE   in the item's units, as list and get show it:\n"
    "          choices       a label, ignoring case; a unique beginning is enough\n"
    "          switches      on or off\n"
    "          numbers       the value itself (\"AVX Offset\" 5), on the item's grid\n"
    "          ratios        the ratio (50) or its frequency at the base clock (5000MHz)\n"
    "          voltages      with a unit: 1350mV, 1.35V, -50mV (a bare number is refused)\n"
    "          BCLK          with a unit: 100MHz, 100.25MHz\n"
    "        the raw value word (the position, 0 = the minimum): #70, or --raw 70.\n"
    "        Numbers are decimal or 0x-prefixed hex.\n"
    "CPU voltage items (offset, target, mode) by name, with units:\n"
    "        set \"Cache SVID Voltage\" offset=-50mV,target=1.2V,mode=override\n"
    "        target=none removes the target; names left out keep the current setting.\n"
    "Board voltages (CPU tuning group) in V or mV, on their grid:\n"
    "        set \"DRAM Voltage\" 1350mV --apply      set \"DRAM Voltage\" 1.35V --save\n"
    "        offset rails take a signed offset: set \"Actual VRM Core Voltage\" -50mV --apply\n"
    "Fan low-speed switches: switch=on|off[,mode=pwm|dc] (the mode when the switch is off):\n"
    "        set \"SYS Fan Low Speed Control Switch\" switch=off,mode=pwm --apply\n"
    "Fan multi-source switch: FAN=SOURCE[,SOURCE[,SOURCE]], FAN 1 .. 15 or a header\n"
    "        name, sources temperature items by label or id; several headers apart by ';':\n"
    "        set \"VEER FAN Multi Source Switch\" \"Chassis Fan 2=CPU,MotherBoard\" --apply\n"
    "\n"
    "options:\n"
    "  --save          set: store the value in the firmware setting (operation bit 0)\n"
    "  --apply         set, import: apply the value to the hardware now (operation bit 1)\n"
    "                  (neither: operation 0 is sent, and most items change nothing)\n"
    "  --raw           set: VALUE is the raw value word (the same as #VALUE)\n"
    "  --data HEX      set: raw bytes for a list item's buffer (data/length)\n"
    "  --group NAME    list: only this group\n"
    "  --json          machine-readable output on stdout, errors included\n"
    "  --trace         echo the module's debug output (and board events) on stderr\n"
    "  --board FILE    JSON board profile, merged over the built-in default board\n"
    "  --state DIR     folder of the board's saved state (UEFI variables, flash)\n"
    "                  default: $BRINDLE_STATE if set, else ./state\n"
    "  --volatile      keep no state: start from the profile, save nothing\n"
    "  --reset         discard the saved state first (back to the profile's defaults)\n"
    "  --lib FILE      the item module to load (default: libBrindle.so in ../lib\n"
    "                  beside this program, then the loader's search)\n"
    "  --count N       watch: N rounds (default: until interrupted)\n"
    "  --csv           watch: comma-separated values, a header line first\n"
    "  --version       the program's version\n"
    "  -h, --help      this text\n"
    "\n"
    "Every set is read back. The board's state is saved after it; the item is read\n"
    "again, and after a --save a fresh run of this program on the saved state reads\n"
    "it as the next run (and the next boot) will. What was asked, what the item\n"
    "answered, what it reads now and in the next run are shown; when they disagree\n"
    "the operation that did not take effect is named (exit 6).\n"
    "\n"
    "import checks every entry before it changes anything, sets the ones that differ\n"
    "with --save (and --apply when given), reads each back the same way, and if a set\n"
    "fails puts back what it had changed.\n"
    "\n"
    "exit: 0 done (and read back as asked), 1 could not run (board, state folder,\n"
    "      module, a file), 2 usage (a wrong word: option, command, item or value),\n"
    "      3 refused, nothing changed (a read-only item, an item answering other than\n"
    "      OK, a bad settings file), 4 failed after something changed (import: the\n"
    "      earlier changes were put back), 6 done, but what reads back differs.\n";

}  // namespace brindlectl
