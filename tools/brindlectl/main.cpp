// brindlectl: lists, reads and changes the items of the item module on the virtual
// board, as a host tool on a real board would through its item registry.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_records.h"
#include "groups.h"
#include "cpu_view.h"
#include "board_view.h"
#include "item_view.h"
#include "list_view.h"
#include "module_loader.h"
#include "settings_profile.h"
#include "watch.h"
#include "board_session.h"
#ifdef BRINDLECTL_WITH_SERVE
#include "serve_command.h"
#endif

using namespace brindlectl;

namespace {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;     // bad command line
constexpr int kExitError = 2;     // board or module set-up, unknown item, bad value
constexpr int kExitStatus = 3;    // the item answered something other than OK

const char kUsage[] =
    "usage: brindlectl [options] list [--group NAME]\n"
    "       brindlectl [options] get ITEM\n"
    "       brindlectl [options] set ITEM VALUE [--save] [--apply]\n"
    "       brindlectl [options] export FILE\n"
    "       brindlectl [options] import FILE [--apply]\n"
    "       brindlectl [options] watch [--count N] [--csv]\n"
    "       brindlectl [options] --reset\n"
    "       brindlectl serve [--port N] [--listen ADDR] [--board FILE] [--state DIR]\n"
    "\n"
    "commands:\n"
    "  list      the items under their groups     brindlectl list --group boot\n"
    "  get       one item in full                 brindlectl get \"Fast Boot\"\n"
    "  set       change one item                  brindlectl set \"Fast Boot\" Disabled --save\n"
    "  export    every settable value to a file   brindlectl export settings.json\n"
    "  import    set them back (saved)            brindlectl import settings.json --apply\n"
    "  watch     the sensors once a second        brindlectl watch --count 3 --csv\n"
    "  --reset   forget the saved state           brindlectl --reset\n"
    "  serve     a local web page over the board  brindlectl serve --port 8080\n"
    "\n"
    "groups (--group): general, CPU tuning, fan control, hardware monitor,\n"
    "  overclocking profile, power management, VRM, boot, watchdog, lighting\n"
    "  (or the first word, or the number: cpu, 0x03)\n"
    "\n"
    "Runs the item module (libBrindle.so) on the virtual board and talks to its items\n"
    "through the item registry, in registration order.\n"
    "\n"
    "ITEM    a label (exact; then ignoring case) or an id in hex, with or without 0x.\n"
    "VALUE   choice items: an option label (exact; then ignoring case) or its position;\n"
    "        items with a numeric range: a position (0 = the minimum), or =N for the\n"
    "        actual value N (minimum + position * step, must lie on the grid);\n"
    "        board voltages: also volts or millivolts, 1.35V or 1350mV (see below);\n"
    "        other items: a number, passed on unchanged.\n"
    "        Numbers are decimal or 0x-prefixed hex.\n"
    "\n"
    "options:\n"
    "  --save          set: store the value in the firmware setting (operation bit 0)\n"
    "  --apply         set: apply the value to the hardware now (operation bit 1)\n"
    "                  (neither: operation 0 is sent, and most items change nothing)\n"
    "  --data HEX      set: bytes for a list item's buffer (data/length)\n"
    "  --group NAME    list: only this group\n"
    "  --json          machine-readable output on stdout\n"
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
    "  -h, --help      this text\n"
    "\n"
    "After a set, the board's non-volatile state is saved to the state folder, so what\n"
    "the firmware stored (a --save) is what the next run reads.\n"
    "\n"
    "import checks every entry before it changes anything, sets the ones that differ\n"
    "with --save (and --apply when given), and if a set fails puts back what it had\n"
    "changed.\n"
    "\n"
    "exit: 0 done, 1 bad command line, 2 set-up failure, unknown item or bad value\n"
    "      (import: nothing changed), 3 the item answered a status other than OK\n"
    "      (import: a set failed and the earlier changes were put back).\n";

struct Options {
    bool json = false, trace = false, save = false, apply = false, reset = false;
    bool is_volatile = false, has_data = false;
    std::string board, state, lib, group;
    std::vector<uint8_t> data;
    std::vector<std::string> args;  // command and its operands
    WatchOptions watch;
    bool watch_option = false;
};

int fail(int code, const std::string &message) {
    std::fprintf(stderr, "brindlectl: %s\n", message.c_str());
    return code;
}

bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out) {
    std::string s = text;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
    std::string digits;
    for (char c : s) {
        if (c == ' ' || c == ':' || c == ',') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    if (digits.empty() || digits.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// Options may come before or after the command. A "-" followed by a digit is a value.
bool parse_command_line(int argc, char **argv, Options &o, std::string &error, bool &help) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto operand = [&](std::string &into) {
            if (i + 1 >= argc) {
                error = "option " + a + " needs an argument";
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (a == "-h" || a == "--help") {
            help = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--save") {
            o.save = true;
        } else if (a == "--apply") {
            o.apply = true;
        } else if (a == "--reset") {
            o.reset = true;
        } else if (a == "--volatile") {
            o.is_volatile = true;
        } else if (a == "--board") {
            if (!operand(o.board)) return false;
        } else if (a == "--state") {
            if (!operand(o.state)) return false;
            if (o.state.empty()) {
                error = "--state needs a folder (use --volatile to keep no state)";
                return false;
            }
        } else if (a == "--group") {
            if (!operand(o.group)) return false;
        } else if (a == "--lib") {
            if (!operand(o.lib)) return false;
        } else if (a == "--data") {
            std::string hex;
            if (!operand(hex)) return false;
            if (!parse_hex_bytes(hex, o.data)) {
                error = "--data wants hex bytes, e.g. 0102FF";
                return false;
            }
            o.has_data = true;
        } else if (a == "--csv") {
            o.watch.csv = o.watch_option = true;
        } else if (a == "--count") {
            std::string n;
            if (!operand(n)) return false;
            char *end = nullptr;
            const unsigned long v = std::strtoul(n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || v == 0 || v > 1000000) {
                error = "--count wants a number of rounds from 1";
                return false;
            }
            o.watch.count = static_cast<unsigned>(v);
            o.watch_option = true;
        } else if (a == "--") {
            for (++i; i < argc; ++i) o.args.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            error = "unknown option " + a + " (see --help)";
            return false;
        } else {
            o.args.push_back(a);
        }
    }
    if (help) return true;
    if (o.args.empty()) {
        if (o.reset) return true;
        error = "no command given (list, get, set, export, import; see --help)";
        return false;
    }
    const std::string &cmd = o.args[0];
    const size_t operands = o.args.size() - 1;
    if (cmd == "list") {
        if (operands != 0) error = "list takes no operands";
    } else if (cmd == "get") {
        if (operands != 1) error = "get takes one item: get ITEM";
    } else if (cmd == "set") {
        if (operands != 2 && !(operands == 1 && o.has_data))
            error = "set takes an item and a value: set ITEM VALUE [--save] [--apply]";
    } else if (cmd == "export") {
        if (operands != 1) error = "export takes one file: export FILE";
    } else if (cmd == "import") {
        if (operands != 1) error = "import takes one file: import FILE [--apply]";
    } else if (cmd == "watch") {
        if (operands != 0) error = "watch takes no operands: watch [--count N] [--csv]";
    } else {
        error = "unknown command \"" + cmd + "\" (list, get, set, export, import, watch; see --help)";
    }
    if (error.empty() && cmd != "set" && (o.save || o.has_data))
        error = "--save and --data belong to set";
    if (error.empty() && cmd != "set" && cmd != "import" && o.apply)
        error = "--apply belongs to set and import";
    if (error.empty() && cmd != "list" && !o.group.empty()) error = "--group belongs to list";
    if (error.empty() && cmd != "watch" && o.watch_option)
        error = "--count and --csv belong to watch";
    return error.empty();
}

std::string state_folder(const Options &o) {
    if (o.is_volatile) return std::string();
    return brindlectl::state_folder(o.state);
}

void print_events(const tools::BoardSession &board, bool trace) {
    if (!trace) return;
    for (const std::string &line : board.events()) std::fprintf(stderr, "board: %s\n", line.c_str());
}

std::string label_text(const ItemView &item) { return item.label ? *item.label : "-"; }

std::string status_text(uint32_t status) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%02X ", status);
    return buf + status_name(status);
}

int run_list(const tools::BoardSession &board, const Options &o) {
    std::optional<Group> only;
    if (!o.group.empty()) {
        Group g{};
        std::string error;
        if (!find_group(o.group, g, error)) return fail(kExitError, error);
        only = g;
    }
    print_list(board, only, o.json);
    return kExitOk;
}

void print_item(const ItemView &item, const Reading &r) {
    const HostDescriptor &d = item.d;
    std::printf("id        %s\n", id_text(d.id).c_str());
    std::printf("label     %s\n", label_text(item).c_str());
    std::printf("status    %s\n", status_text(r.s.status).c_str());
    if (item.shape == Shape::Reading) {
        std::printf("reading   %s (raw %u)\n", value_text(item, r).c_str(), r.s.value);
    } else if (item.shape == Shape::List) {
        std::string hex;
        for (uint8_t b : r.data) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02X", b);
            hex += buf;
        }
        if (!is_fan_low_speed_switch(item))
            std::printf("data      %u bytes %s\n", static_cast<unsigned>(r.data.size()), hex.c_str());
        if (auto named = cpu_value_text(item, r)) std::printf("value     %s\n", named->c_str());
        if (!r.text.empty()) std::printf("value     %s\n", r.text.c_str());
    } else {
        std::printf("position  %u\n", r.s.value);
        std::printf("value     %s\n", value_text(item, r).c_str());
    }
    std::printf("range     %s\n", range_text(item).c_str());
    std::printf("default   %u\n", d.defaultValue);
    std::printf("flags     0x%08X\n", d.flags);
    if (!r.note.empty()) std::printf("note      %s\n", r.note.c_str());
}

int run_get(const tools::ItemRegistry &registry, const Options &o) {
    const std::vector<ItemView> items = describe_all(registry);
    std::string error;
    const ItemView *item = find_item(items, o.args[1], error);
    if (!item) return fail(kExitError, error);
    const Reading r = read_item(registry, *item);
    if (o.json)
        std::printf("%s\n", item_json(*item, r).dump(2).c_str());
    else
        print_item(*item, r);
    return (r.s.status & ~kStatusAtDefault) == kStatusOk ? kExitOk : kExitStatus;
}

int run_set(tools::BoardSession &board, const Options &o) {
    const tools::ItemRegistry &registry = board.registry();
    const std::vector<ItemView> items = describe_all(registry);
    std::string error;
    const ItemView *item = find_item(items, o.args[1], error);
    if (!item && !error.empty()) {
        // A label shared with a reading ("DRAM Voltage") names the one that takes a value.
        std::vector<ItemView> writable;
        for (const ItemView &i : items)
            if (!is_read_only(i)) writable.push_back(i);
        std::string again;
        if (const ItemView *w = find_item(writable, o.args[1], again))
            item = &items[w->index];
    }
    if (!item) return fail(kExitError, error);
    uint32_t value = 0;
    std::vector<uint8_t> named_list;
    const bool cpu_list = is_voltage_list(*item), board_list = is_board_list(*item);
    const bool by_name = !o.has_data && o.args.size() > 2 && (cpu_list || board_list);
    if (by_name && cpu_list &&
        !voltage_list_from_text(read_item(registry, *item), o.args[2], named_list, error))
        return fail(kExitError, error);
    if (by_name && board_list &&
        !board_list_from_text(items, *item, read_item(registry, *item), o.args[2], named_list, error))
        return fail(kExitError, error);
    if (!by_name && o.args.size() > 2 && !parse_value(*item, o.args[2], value, error))
        return fail(kExitError, error);
    if (o.has_data && item->shape != Shape::List)
        return fail(kExitError, "--data is for list items; \"" + label_text(*item) +
                                    "\" takes a value");

    const uint32_t operation = (o.save ? kOperationSave : 0) | (o.apply ? kOperationApply : 0);
    if (operation == 0 && !o.json)
        std::fprintf(stderr, "brindlectl: note: neither --save nor --apply: operation 0 sent\n");
    const std::vector<uint8_t> *sent = by_name ? &named_list : o.has_data ? &o.data : nullptr;
    const HostStatus s = write_item(registry, *item, value, operation, sent);
    std::string sent_hex;
    if (sent)
        for (uint8_t b : *sent) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02X", b);
            sent_hex += buf;
        }
    if (std::string error; !board.save(error)) return fail(kExitError, "saving the state failed: " + error);
    const Reading after = read_item(registry, *item);

    if (o.json) {
        nlohmann::ordered_json out;
        out["id"] = "0x" + id_text(item->d.id);
        out["label"] = item->label ? nlohmann::ordered_json(*item->label) : nullptr;
        out["sent"] = value;
        if (sent) out["data"] = sent_hex;
        out["operation"] = operation;
        out["status"] = s.status;
        out["status_name"] = status_name(s.status);
        out["after"] = item_json(*item, after);
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        if (sent)
            std::printf("set %s \"%s\" with data %s (operation %u): %s\n",
                        id_text(item->d.id).c_str(), label_text(*item).c_str(), sent_hex.c_str(),
                        operation, status_text(s.status).c_str());
        else
            std::printf("set %s \"%s\" to %u (operation %u): %s\n", id_text(item->d.id).c_str(),
                        label_text(*item).c_str(), value, operation, status_text(s.status).c_str());
        std::printf("now reads %s (%s)\n", value_text(*item, after).c_str(),
                    status_text(after.s.status).c_str());
    }
    return (s.status & ~kStatusAtDefault) == kStatusOk ? kExitOk : kExitStatus;
}

int run(const Options &o) {
    const std::string state = state_folder(o);
    std::string error;
    const std::unique_ptr<tools::BoardSession> session =
        tools::BoardSession::Open({.profile = o.board, .state_dir = state, .reset = o.reset}, error);
    if (!session) return fail(kExitError, error);
    tools::BoardSession &board = *session;
    set_base_clock_khz(board.base_clock_khz());
    if (o.args.empty()) {  // --reset alone
        if (!o.json)
            std::printf("saved state %s\n", state.empty() ? "not kept (--volatile)"
                                                          : ("cleared in " + state).c_str());
        return kExitOk;
    }
    if (o.trace) board.echo_debug(true);

    // Loading runs the module's entry, which builds and registers every item.
    std::string where;
    if (!load_module(o.lib, where, error)) return fail(kExitError, error);
    if (o.trace) std::fprintf(stderr, "brindlectl: loaded %s, %u items registered\n",
                              where.c_str(), static_cast<unsigned>(board.registry().size()));

    int rc = kExitOk;
    const std::string &cmd = o.args[0];
    if (cmd == "list")
        rc = run_list(board, o);
    else if (cmd == "get")
        rc = run_get(board.registry(), o);
    else if (cmd == "export")
        rc = export_settings(board, o.args[1], o.json) ? kExitOk : kExitError;
    else if (cmd == "import")
        switch (import_settings(board, o.args[1], o.apply, o.json)) {
        case ImportResult::Done: rc = kExitOk; break;
        case ImportResult::Refused: rc = kExitError; break;
        case ImportResult::RolledBack: rc = kExitStatus; break;
        }
    else if (cmd == "watch")
        rc = run_watch(board, o.watch);
    else
        rc = run_set(board, o);
    std::fflush(stdout);
    print_events(board, o.trace);
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef BRINDLECTL_WITH_SERVE
    if (argc > 1 && std::string(argv[1]) == "serve") return serve::run_serve_command(argc, argv);
#endif
    Options o;
    std::string error;
    bool help = false;
    if (!parse_command_line(argc, argv, o, error, help)) return fail(kExitUsage, error);
    if (help) {
        std::fputs(kUsage, stdout);
        std::fputs(kCpuUsage, stdout);
        std::fputs(kBoardUsage, stdout);
        return kExitOk;
    }
    try {
        return run(o);
    } catch (const std::exception &e) {
        return fail(kExitError, e.what());
    }
}
