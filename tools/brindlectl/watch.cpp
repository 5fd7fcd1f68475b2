/*
 * Prints the hardware-monitor readings round after round as a table, CSV or JSON lines. run_watch
 * picks the sensors once, and each round reads them in that order, so values and columns match by
 * position alone. Times come from the board's clock, counted from the start of the watch. An
 * interrupt only sets a flag, which the loop looks at between rounds, so a round that has begun is
 * printed whole.
 */
#include "watch.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "exit_codes.h"
#include "family.h"
#include "text.h"

namespace brindlectl {

namespace {

// Compared with the top byte of an item id: 0x06000001 >> 24 is 6.
constexpr uint32_t kHwMonitorGroup = 0x06;
constexpr uint32_t kRoundMs = 1000;

// The terminal form: aligned columns under short names, the header again every
// kHeaderEvery rounds; sensors that do not fit kWatchColumns columns go on further lines of
// the same round, each with its own header.
constexpr size_t kWatchColumns = 80;
constexpr unsigned kHeaderEvery = 20;
// Room for the seconds up to 99999; a longer stamp is not cut but pushes its line to the right.
constexpr size_t kTimeWidth = 5;
constexpr size_t kMinWidth = 4;

// Short column names of the board's sensors; another label gets its first word.
struct ShortName {
    const char *label, *name;
};
const ShortName kShortNames[] = {
    {"CPU Package", "Pkg"},    {"MotherBoard", "MB"},     {"CPU OPT Fan", "OPT"},
    {"Chassis Fan 1", "Ch1"},  {"Chassis Fan 2", "Ch2"},  {"CPU Core Voltage", "Vcore"},
    {"DRAM Voltage", "DRAM"},
};
constexpr size_t kMaxName = 6;

// A signal handler may safely write little more than this type, so on_interrupt just sets it and
// leaves the stopping to the loop.
volatile std::sig_atomic_t g_interrupted = 0;
void on_interrupt(int) { g_interrupted = 1; }

// Real time between rounds when a person watches.
void pause_ms(unsigned ms) {
#ifdef _WIN32
    Sleep(ms);
#else
    usleep(ms * 1000u);
#endif
}

// An item without a label shows the last four digits of its id, so 0x0600001B becomes "001B".
// Other labels must match the table exactly, or their first word is cut to kMaxName letters.
std::string short_name(const ItemView &item) {
    if (!item.label) return id_text(item.d.id).substr(4);
    for (const ShortName &s : kShortNames)
        if (*item.label == s.label) return s.name;
    return item.label->substr(0, item.label->find(' ')).substr(0, kMaxName);
}

// Pads on the left by terminal columns rather than bytes, so a degree sign does not shift the
// table. Text that is too wide is returned whole.
std::string right(const std::string &text, size_t width) {
    const size_t w = columns(text);
    return (w < width ? std::string(width - w, ' ') : std::string()) + text;
}

struct Column {
    const ItemView *item;
    std::string name, unit;
    size_t width;
};

// A reading at one of the limits, for the column's width.
std::string at_limit(const Catalogue &catalogue, const ItemView &item, uint32_t limit) {
    Reading r;
    r.s.status = kStatusOk;
    r.s.value = limit;
    return item.family->brief(catalogue, item, r);
}

// Columns wide enough for the name, the unit and the readings up to the limits.
std::vector<std::vector<Column>> lay_out(const Catalogue &catalogue, const std::vector<const ItemView *> &sensors) {
    // Starts with one empty line, so lines.back() is always valid.
    std::vector<std::vector<Column>> lines(1);
    size_t used = kTimeWidth;
    for (const ItemView *item : sensors) {
        Reading r;
        // Only the unit is wanted here, so a blank Reading will do and the sensor is not read.
        const Json unit = item->family->json(catalogue, *item, r)["unit"];
        Column c{item, short_name(*item), unit.is_string() ? unit.get<std::string>() : "", 0};
        c.width = std::max({columns(c.name), columns(c.unit), at_limit(catalogue, *item, item->d.highLimit).size(),
                            at_limit(catalogue, *item, item->d.lowLimit).size(), kMinWidth});
        // The 1 is the blank before each column. With widths of 4, fifteen columns fill 5 + 15 * 5
        // = 80 exactly and the sixteenth starts a new line. A column too wide for any line still
        // goes on an empty one, so no blank line is made.
        if (used + 1 + c.width > kWatchColumns && !lines.back().empty()) {
            lines.emplace_back();
            used = kTimeWidth;
        }
        used += 1 + c.width;
        lines.back().push_back(c);
    }
    return lines;
}

}  // namespace

int run_watch(RunContext &run, const WatchOptions &options, std::string &error) {
    const Catalogue &catalogue = run.catalogue();
    std::vector<const ItemView *> sensors;
    for (const ItemView &item : catalogue.items)
        if ((item.d.id >> 24) == kHwMonitorGroup && item.shape == Shape::Reading) sensors.push_back(&item);
    if (sensors.empty()) {
        error = "the module registered no hardware-monitor readings";
        return tools::kExitRefused;
    }
    // Cleared before the handler goes in, so an interrupt from an earlier watch does not end this
    // one at once.
    g_interrupted = 0;
    std::signal(SIGINT, on_interrupt);
    if (options.form == WatchForm::Csv) {
        std::string header = "time_s";
        for (const ItemView *item : sensors) header += "," + item->name();
        std::printf("%s\n", header.c_str());
    }
    const std::vector<std::vector<Column>> lines = lay_out(catalogue, sensors);
    const uint64_t start = run.board().now_ms();
    // A count of 0 runs until interrupted.
    for (unsigned round = 0; !g_interrupted && (options.count == 0 || round < options.count); ++round) {
        if (round > 0) {
            run.board().sleep_ms(kRoundMs);
            // Only an open-ended watch adds this pause; a counted one goes on as soon as the
            // board's sleep returns.
            if (options.count == 0) pause_ms(kRoundMs);
            // The interrupt may have come during the wait, and without this test one more round
            // would be read and printed.
            if (g_interrupted) break;
        }
        const uint64_t elapsed = run.board().now_ms() - start;
        // Whole seconds, cut down: 1999 ms shows as 1. The JSON form keeps the milliseconds.
        const std::string stamp = std::to_string(elapsed / 1000);
        std::vector<std::string> values;
        Json readings = Json::array();
        for (const ItemView *item : sensors) {
            const Reading r = read_item(run.registry(), *item);
            const bool ok = status_ok(r.s.status);
            // A failed reading still takes its place, as an empty CSV field or a "-", or the later
            // values would slide under the wrong sensor.
            values.push_back(ok ? item->family->brief(catalogue, *item, r) : options.form == WatchForm::Csv ? "" : "-");
            if (options.form == WatchForm::Json) {
                Json one = {{"id", hex_id(item->d.id)}, {"label", item->name()}};
                // Held in a variable because items() refers to the object it came from, and a
                // temporary would be gone before the loop ran.
                const Json fields = item->family->json(catalogue, *item, r);
                for (const auto &[key, value] : fields.items())
                    if (key != "limits") one[key] = value;
                // Replaces whatever the family gave for a failed reading, so a reader sees null
                // and finds the reason in "status_name".
                if (!ok) one["value"] = nullptr;
                one["text"] = ok ? item->family->text(catalogue, *item, r) : "-";
                one["status_name"] = status_name(r.s.status);
                readings.push_back(one);
            }
        }
        if (options.form == WatchForm::Json) {
            const Json line = {{"round", round}, {"time_ms", elapsed}, {"readings", readings}};
            std::printf("%s\n", line.dump().c_str());
        } else if (options.form == WatchForm::Csv) {
            std::string line = stamp;
            for (const std::string &v : values) line += "," + v;
            std::printf("%s\n", line.c_str());
        } else {
            if (round % kHeaderEvery == 0) {
                if (round > 0) std::printf("\n");
                for (const auto &cols : lines) {
                    std::string names = right("t/s", kTimeWidth), units(kTimeWidth, ' ');
                    for (const Column &c : cols) {
                        names += " " + right(c.name, c.width);
                        units += " " + right(c.unit, c.width);
                    }
                    std::printf("%s\n%s\n", names.c_str(), units.c_str());
                }
            }
            // Runs on across the lines of a round, since lay_out kept the sensors' order when it
            // split them.
            size_t at = 0;
            for (size_t l = 0; l < lines.size(); ++l) {
                // Only the first line bears the time; the others are padded to stay aligned.
                std::string line = right(l == 0 ? stamp : "", kTimeWidth);
                for (const Column &c : lines[l]) line += " " + right(values[at++], c.width);
                std::printf("%s\n", line.c_str());
            }
        }
        // Output to a pipe or file is buffered, so without this a reader would get rounds late and
        // in lumps.
        std::fflush(stdout);
    }
    // Puts back the default action, so a later Ctrl-C ends the program again; a handler set before
    // the watch is not restored.
    std::signal(SIGINT, SIG_DFL);
    return tools::kExitDone;
}

}  // namespace brindlectl
