#include "watch.h"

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

int run_watch(vboard::Board &board, const WatchOptions &options) {
    std::vector<ItemView> sensors;
    for (const ItemView &item : describe_all(board.registry))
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
    const uint64_t start = board.clock.now();
    for (unsigned round = 0; !g_interrupted && (options.count == 0 || round < options.count); ++round) {
        if (round > 0) {
            board.clock.sleep(kRoundMs);
            if (options.count == 0) pause_ms(kRoundMs);
            if (g_interrupted) break;
        }
        const uint64_t elapsed = board.clock.now() - start;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%llu", static_cast<unsigned long long>(elapsed / 1000));
        std::string line = options.csv ? std::string(stamp) : "t=" + std::string(stamp) + "s";
        for (const ItemView &item : sensors) {
            const Reading r = read_item(board.registry, item);
            const bool ok = (r.s.status & ~kStatusAtDefault) == kStatusOk;
            if (options.csv)
                line += "," + (ok ? sensor_number(item.d.id, r.s.value) : std::string());
            else
                line += "  " + (item.label ? *item.label : id_text(item.d.id)) + " " +
                        (ok ? sensor_text(item.d.id, r.s.value) : "(" + status_name(r.s.status) + ")");
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    std::signal(SIGINT, SIG_DFL);
    return 0;
}

}  // namespace brindlectl
