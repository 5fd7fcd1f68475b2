#include "watch.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host_records.h"
#include "item_view.h"

namespace brindlectl {

namespace {

constexpr uint32_t kHwMonitorGroup = 0x06;
constexpr uint32_t kRoundMs = 1000;

// The terminal form: aligned columns under short names, the header again every
// kHeaderEvery rounds; sensors that do not fit kScreen columns go on further lines of
// the same round, each with its own header.
constexpr size_t kScreen = 80;
constexpr unsigned kHeaderEvery = 20;
constexpr size_t kTimeWidth = 5;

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

bool is_sensor(uint32_t id) {
    const uint32_t kind = id_kind(id);
    return kind == kKindTemperature || kind == kKindFanSpeed || kind == kKindVoltage;
}

std::string tenths(int32_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%d.%d", v < 0 ? "-" : "", std::abs(v / 10), std::abs(v % 10));
    return buf;
}

std::string millivolts(uint32_t mv) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%03u", mv / 1000, mv % 1000);
    return buf;
}

std::string unit_of(uint32_t id) {
    switch (id_kind(id)) {
    case kKindTemperature: return "\xC2\xB0" "C";
    case kKindFanSpeed: return "rpm";
    case kKindVoltage: return "V";
    default: return std::string();
    }
}

std::string short_name(const ItemView &item) {
    if (!item.label) return id_text(item.d.id).substr(4);
    for (const ShortName &s : kShortNames)
        if (*item.label == s.label) return s.name;
    std::string first = item.label->substr(0, item.label->find(' '));
    return first.substr(0, kMaxName);
}

size_t columns(const std::string &text) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string right(const std::string &text, size_t width) {
    const size_t w = columns(text);
    return (w < width ? std::string(width - w, ' ') : std::string()) + text;
}

struct Column {
    const ItemView *item;
    std::string name, unit;
    size_t width;
};

// Columns wide enough for the name, the unit and the readings up to the limits.
std::vector<std::vector<Column>> lay_out(const std::vector<ItemView> &sensors) {
    std::vector<std::vector<Column>> lines(1);
    size_t used = kTimeWidth;
    for (const ItemView &item : sensors) {
        Column c{&item, short_name(item), unit_of(item.d.id), 0};
        c.width = std::max({columns(c.name), columns(c.unit),
                            sensor_number(item.d.id, item.d.highLimit).size(),
                            sensor_number(item.d.id, item.d.lowLimit).size(), size_t(4)});
        if (used + 1 + c.width > kScreen && !lines.back().empty()) {
            lines.emplace_back();
            used = kTimeWidth;
        }
        used += 1 + c.width;
        lines.back().push_back(c);
    }
    return lines;
}

}  // namespace

std::string sensor_number(uint32_t id, uint32_t value) {
    switch (id_kind(id)) {
    case kKindTemperature: return tenths(static_cast<int32_t>(value));
    case kKindFanSpeed: return std::to_string(value);
    case kKindVoltage: return millivolts(value);
    default: return std::string();
    }
}

std::string sensor_text(uint32_t id, uint32_t value) {
    switch (id_kind(id)) {
    case kKindTemperature: return sensor_number(id, value) + " \xC2\xB0" "C";
    case kKindFanSpeed: return sensor_number(id, value) + " rpm";
    case kKindVoltage: return sensor_number(id, value) + " V";
    default: return std::string();
    }
}

int run_watch(tools::BoardSession &board, const WatchOptions &options) {
    std::vector<ItemView> sensors;
    for (const ItemView &item : describe_all(board.registry()))
        if ((item.d.id >> 24) == kHwMonitorGroup && is_sensor(item.d.id)) sensors.push_back(item);
    if (sensors.empty()) {
        std::fprintf(stderr, "brindlectl: the module registered no hardware-monitor readings\n");
        return 2;
    }
    g_interrupted = 0;
    std::signal(SIGINT, on_interrupt);
    if (options.csv) {
        std::string header = "time_s";
        for (const ItemView &item : sensors) header += "," + (item.label ? *item.label : id_text(item.d.id));
        std::printf("%s\n", header.c_str());
    }
    const std::vector<std::vector<Column>> lines = lay_out(sensors);
    const uint64_t start = board.now_ms();
    for (unsigned round = 0; !g_interrupted && (options.count == 0 || round < options.count); ++round) {
        if (round > 0) {
            board.sleep_ms(kRoundMs);
            if (options.count == 0) pause_ms(kRoundMs);
            if (g_interrupted) break;
        }
        const uint64_t elapsed = board.now_ms() - start;
        const std::string stamp = std::to_string(elapsed / 1000);
        std::vector<std::string> values;
        for (const ItemView &item : sensors) {
            const Reading r = read_item(board.registry(), item);
            const bool ok = (r.s.status & ~kStatusAtDefault) == kStatusOk;
            values.push_back(ok ? sensor_number(item.d.id, r.s.value) : options.csv ? "" : "-");
        }
        if (options.csv) {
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
            size_t at = 0;
            for (size_t l = 0; l < lines.size(); ++l) {
                std::string line = right(l == 0 ? stamp : "", kTimeWidth);
                for (const Column &c : lines[l]) line += " " + right(values[at++], c.width);
                std::printf("%s\n", line.c_str());
            }
        }
        std::fflush(stdout);
    }
    std::signal(SIGINT, SIG_DFL);
    return 0;
}

}  // namespace brindlectl
