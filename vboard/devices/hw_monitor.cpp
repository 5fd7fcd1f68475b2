// The hardware monitor: bank select, banked registers, the readout window and
// readings that drift with virtual time.
#include "vboard/devices/hw_monitor.h"

#include "vboard/board_build.h"

namespace vboard {

// Banks by number; "readings" by window byte; "drift" a list of moving readings.
// The readings: CPU 0x71, CPU package 0x52, board 0x10 (degrees, signed); fans as
// 16-bit rpm at 0x3C (CPU), 0x3E (CPU OPT), 0x3A and 0x40 (chassis); rails at 0x00
// (core, 8 mV), 0x04 (+12V, 8 mV), 0x01 (+5V, 8 mV), 0x03 (+3.3V, 16 mV) and 0x0A
// (DRAM, 16 mV), before their dividers.
Json hw_monitor_defaults() {
    // Fan readings are high byte first: 0x05, 0xDC is 0x05DC = 1500 rpm, inside its drift's 1400
    // to 1700. Rail bytes count steps: 0x96 is 150 * 8 mV = 1200 mV, and 0xCE is 206 * 16 mV =
    // 3296 mV.
    return Json::parse(R"({
      "bank_select": "0x80",
      "banks": {
        "1": { "0x00": "0x01", "0x1D": "0x1F", "0x1E": "0x1F", "0x1F": "0x00" },
        "2": { "0x00": "0x1C", "0x1D": "0x1F", "0x1E": "0x1F", "0x1F": "0x00" },
        "8": { "0x00": "0x01", "0x1D": "0x1F", "0x1E": "0x1F", "0x1F": "0x00" },
        "12": { "0x2F": "0x00", "0x35": "0x00" }
      },
      "readings": {
        "0x71": 42, "0x52": 45, "0x10": 33,
        "0x3C": "0x05", "0x3D": "0xDC", "0x3E": "0x00", "0x3F": "0x00",
        "0x3A": "0x03", "0x3B": "0x84", "0x40": "0x04", "0x41": "0x4C",
        "0x00": "0x96", "0x04": "0x7D", "0x01": "0x7D", "0x03": "0xCE", "0x0A": "0x4B"
      },
      "drift": [
        { "reading": "0x71", "width": 1, "step": 1, "every_ms": 1000, "low": 38, "high": 55 },
        { "reading": "0x52", "width": 1, "step": 1, "every_ms": 2000, "low": 40, "high": 60 },
        { "reading": "0x3C", "width": 2, "step": 15, "every_ms": 1000, "low": 1400, "high": 1700 }
      ],
      "absent": false
    })");
}

// build() adds to the banks and drifts it finds, so the old ones have to be cleared first. The
// reset assigns in place, which keeps the address that the port handlers capture.
void build_hw_monitor(Board &board, const Json &section) {
    HwMonitor &m = board.hw_monitor();
    m.reset();
    m.build(board, section);
}

bool HwMonitor::os_holds_lock() const { return board_ && board_->global_lock().held_by_os(); }

void HwMonitor::reset() { *this = HwMonitor{}; }

// The order matters: set_drift() takes its start value from window_ and its start time from the
// board's clock, so board_ and the readings are in place before the drifts are read.
void HwMonitor::build(Board &board, const Json &section) {
    board_ = &board;
    select_ = static_cast<uint8_t>(to_u64(section.value("bank_select", Json("0x00"))));
    if (section.contains("banks"))
        for (const auto &[bank, regs] : section["banks"].items()) {
            if (regs.is_null()) continue;
            // Base 0 goes by the prefix, so "12" and "0x0C" name the same bank.
            const uint8_t b = static_cast<uint8_t>(std::stoul(bank, nullptr, 0));
            // An entry for register 0x4E in any bank lands in select_ and replaces "bank_select".
            for (const auto &[reg, value] : regs.items())
                cell(b, static_cast<uint8_t>(std::stoul(reg, nullptr, 0))) =
                    static_cast<uint8_t>(to_u64(value));
        }
    if (section.contains("readings"))
        for (const auto &[n, value] : section["readings"].items())
            window_.at(std::stoul(n, nullptr, 0)) = static_cast<uint8_t>(to_u64(value));
    if (section.contains("drift") && section["drift"].is_array())
        for (const Json &d : section["drift"]) {
            Drift drift;
            drift.width = d.contains("width") ? static_cast<unsigned>(to_u64(d["width"])) : 1;
            drift.step = d.contains("step") ? static_cast<int>(to_u64(d["step"])) : 1;
            drift.every_ms = d.contains("every_ms") ? to_u64(d["every_ms"]) : 1000;
            drift.low = d.contains("low") ? static_cast<uint32_t>(to_u64(d["low"])) : 0;
            drift.high = d.contains("high") ? static_cast<uint32_t>(to_u64(d["high"]))
                                            : (drift.width == 2 ? 0xFFFF : 0xFF);
            // A drift without "reading" throws here; the other keys have defaults.
            set_drift(static_cast<uint8_t>(to_u64(d.at("reading"))), drift);
        }
    absent = section.value("absent", false);
    board.ports.map(kIndexPort, 2,
                    {[this](uint16_t port, unsigned) -> uint32_t { return read_port(port); },
                     [this](uint16_t port, uint32_t value, unsigned) {
                         write_port(port, static_cast<uint8_t>(value));
                     }});
    board.ports.map(kWindowBase, kWindowSize,
                    {[this](uint16_t port, unsigned) -> uint32_t {
                         HwMonitor &m = *this;
                         if (m.absent) return 0xFF;
                         const uint8_t n = static_cast<uint8_t>(port - kWindowBase);
                         const uint8_t value = m.reading(n);
                         m.window_log.push_back({n, value, os_holds_lock()});
                         return value;
                     },
                     [](uint16_t, uint32_t, unsigned) {}});
}

// Register 0x4E is one shared byte whatever the bank. Any other register brings its bank into
// being, zero-filled, at the first touch, reads included.
uint8_t &HwMonitor::cell(uint8_t bank, uint8_t reg) {
    if (reg == kBankSelect) return select_;
    auto it = banks_.find(bank);
    if (it == banks_.end()) it = banks_.emplace(bank, std::array<uint8_t, 256>{}).first;
    return it->second[reg];
}

uint8_t HwMonitor::reg(uint8_t bank, uint8_t r) const {
    return const_cast<HwMonitor *>(this)->cell(bank, r);
}

void HwMonitor::set_reg(uint8_t bank, uint8_t r, uint8_t value) { cell(bank, r) = value; }

std::vector<HwMonitor::RegAccess> HwMonitor::writes() const {
    std::vector<RegAccess> out;
    for (const RegAccess &a : log)
        if (a.write) out.push_back(a);
    return out;
}

uint8_t HwMonitor::read_port(uint16_t port) {
    if (absent) return 0xFF;
    if (port == kIndexPort) return index_;
    const uint8_t value = cell(bank(), index_);
    log.push_back({false, bank(), index_, value, os_holds_lock()});
    return value;
}

void HwMonitor::write_port(uint16_t port, uint8_t value) {
    if (absent) return;
    if (port == kIndexPort) {
        index_ = value;
        return;
    }
    // Logged before the store, since a write to 0x4E changes bank(): with select_ at 0x80, writing
    // 0x82 is logged under bank 0 and leaves bank 2 selected.
    log.push_back({true, bank(), index_, value, os_holds_lock()});
    cell(bank(), index_) = value;
}

// Works the value out from the elapsed time, with no stored progress, so how often it is read
// makes no difference. Example: low 38, high 55, start 42, step 1 every 1000 ms. After 20 s, 4 +
// 20 = 24 lies past the span of 17, so the reading is on its way down at 34 - 24 = 10 above low,
// which is 48.
uint32_t HwMonitor::value_now(uint8_t n, const Drifting &d) const {
    const uint64_t now = board_ ? board_->clock.now() : 0;
    const uint64_t steps = d.drift.every_ms ? (now - d.from_ms) / d.drift.every_ms : 0;
    const int64_t low = d.drift.low, high = d.drift.high;
    if (high <= low || d.drift.step == 0) return d.start;
    // A triangle between low and high, starting at the set value and going up.
    const int64_t span = high - low;
    int64_t at = int64_t(d.start) - low;
    // A start outside the limits is moved to the nearer one.
    if (at < 0) at = 0;
    if (at > span) at = span;
    // Cutting the steps to fewer than 2 * span first keeps the product small over long runs. The
    // position stays the same, as whole round trips cancel out.
    const int64_t travelled = (at + int64_t(steps % uint64_t(2 * span)) * d.drift.step) % (2 * span);
    (void)n;
    return static_cast<uint32_t>(low + (travelled <= span ? travelled : 2 * span - travelled));
}

// A drift that covers n hides the byte stored in window_. With width 2 at 0x3C, a value of 1500
// gives 0x05 at 0x3C and 0xDC at 0x3D.
uint8_t HwMonitor::reading(uint8_t n) const {
    for (const auto &[first, d] : drifts_) {
        if (n == first && d.drift.width == 1) return static_cast<uint8_t>(value_now(first, d));
        if (d.drift.width == 2 && (n == first || n == uint8_t(first + 1))) {
            const uint32_t v = value_now(first, d);
            return static_cast<uint8_t>(n == first ? v >> 8 : v);
        }
    }
    return window_[n];
}

uint16_t HwMonitor::reading16(uint8_t n) const {
    return static_cast<uint16_t>(reading(n) << 8 | reading(static_cast<uint8_t>(n + 1)));
}

// Ends every drift that covers n, including a 16-bit one whose low byte is n. Both of its bytes
// are frozen, so setting 0x3D leaves 0x3C at the high byte last shown, not at the older stored
// one.
void HwMonitor::stop_drift(uint8_t n) {
    for (auto it = drifts_.begin(); it != drifts_.end();) {
        const bool covers = it->first == n || (it->second.drift.width == 2 && uint8_t(it->first + 1) == n);
        if (covers) {
            // The window keeps what the drift showed last.
            const uint32_t v = value_now(it->first, it->second);
            if (it->second.drift.width == 2) {
                window_[it->first] = static_cast<uint8_t>(v >> 8);
                window_[uint8_t(it->first + 1)] = static_cast<uint8_t>(v);
            } else {
                window_[it->first] = static_cast<uint8_t>(v);
            }
            it = drifts_.erase(it);
        } else {
            ++it;
        }
    }
}

void HwMonitor::set_reading(uint8_t n, uint8_t value) {
    // Has to come first: stop_drift() writes the drift's last value into window_[n] and would
    // overwrite the new one.
    stop_drift(n);
    window_[n] = value;
}

void HwMonitor::set_reading16(uint8_t n, uint16_t value) {
    set_reading(n, static_cast<uint8_t>(value >> 8));
    set_reading(static_cast<uint8_t>(n + 1), static_cast<uint8_t>(value));
}

void HwMonitor::set_drift(uint8_t n, Drift drift) {
    Drifting d;
    d.drift = drift;
    // Starts from the stored bytes, not from what a drift already running at n shows; the new
    // entry replaces that drift.
    d.start = drift.width == 2 ? (uint32_t(window_[n]) << 8 | window_[uint8_t(n + 1)]) : window_[n];
    d.from_ms = board_ ? board_->clock.now() : 0;
    drifts_[n] = d;
}

}  // namespace vboard
