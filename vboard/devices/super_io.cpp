// The Super I/O chip: configuration state machine, register files, GPIO levels and
// the watchdog counter.
#include "vboard/devices/super_io.h"

#include "vboard/board_build.h"

namespace vboard {

// GPIO groups by number: the logical device and its direction (1 = input) and data
// registers. Counterpart of the item module's Super I/O GPIO group table.
const SuperIo::Group SuperIo::kGroups[10] = {
    {0x08, 0xE0, 0xE1}, {0x08, 0xF0, 0xF1}, {0x09, 0xE0, 0xE1}, {0x09, 0xE4, 0xE5},
    {0x09, 0xF0, 0xF1}, {0x09, 0xF4, 0xF5}, {0x07, 0xF4, 0xF5}, {0x07, 0xE0, 0xE1},
    {0x07, 0xE4, 0xE5}, {0x07, 0xE8, 0xE9},
};

namespace {
// Both the expiry time and the remaining count are worked out from this, so they agree: a count of
// 5 expires 5000 ms after it is armed.
constexpr uint64_t kWatchdogTickMs = 1000;
}  // namespace

// Registers 0x00-0x2F: the chip's own (chip id, clock and multi-function control).
// "registers": { "global": {...}, "0x0D": { "0xF0": "0x00" }, ... }
// "gpio_inputs": { "13": 1 } gives input levels (0 elsewhere).
Json super_io_defaults() {
    // The 0xFF values in devices 0x07 to 0x09 are the direction registers of the ten GPIO groups,
    // so every pin starts as an input. With pins 13 and 17 high, the data register of group 1
    // reads 0x88 (bits 3 and 7).
    return Json::parse(R"({
      "registers": {
        "global": { "0x20": "0x86", "0x21": "0x88", "0x22": "0x01", "0x28": "0x10",
                    "0x2C": "0x08" },
        "0x07": { "0xE0": "0xFF", "0xE4": "0xFF", "0xE8": "0xFF", "0xF4": "0xFF" },
        "0x08": { "0xE0": "0xFF", "0xF0": "0xFF" },
        "0x09": { "0xE0": "0xFF", "0xE4": "0xFF", "0xF0": "0xFF", "0xF4": "0xFF" },
        "0x0D": { "0xE1": "0x00", "0xF0": "0x00" },
        "0x0F": { "0xE0": "0xFF", "0xE1": "0xFF", "0xE2": "0xFF", "0xE3": "0xFF",
                  "0xE4": "0xFF", "0xE5": "0xFF", "0xE6": "0xFF", "0xE7": "0xFF",
                  "0xE9": "0xFF", "0xEA": "0xFF" }
      },
      "gpio_inputs": { "13": 1, "17": 1 },
      "absent": false
    })");
}

// The reset comes first because build() stores only what the section names; anything else would
// keep its earlier state.
void build_super_io(Board &board, const Json &section) {
    SuperIo &chip = board.super_io();
    chip.reset();
    chip.build(board, section);
}

void SuperIo::reset() { *this = SuperIo{}; }

// Stores register values through cell() and not write_reg(), so a watchdog count or enable given
// here starts no timer. Device and register keys take a 0x prefix; pin keys are decimal.
void SuperIo::build(Board &board, const Json &section) {
    board_ = &board;
    if (section.contains("registers"))
        for (const auto &[device, regs] : section["registers"].items()) {
            if (regs.is_null()) continue;
            const bool global = device == "global";
            const uint8_t ldn = global ? 0 : static_cast<uint8_t>(std::stoul(device, nullptr, 0));
            for (const auto &[reg, value] : regs.items()) {
                const uint8_t r = static_cast<uint8_t>(std::stoul(reg, nullptr, 0));
                const uint8_t v = static_cast<uint8_t>(to_u64(value));
                if (global && r < kFirstDeviceReg)
                    global_[r] = v;
                else
                    cell(ldn, r) = v;
            }
        }
    if (section.contains("gpio_inputs"))
        for (const auto &[pin, level] : section["gpio_inputs"].items())
            set_input_level(static_cast<uint8_t>(std::stoul(pin)), to_u64(level) != 0);
    absent = section.value("absent", false);
    board.ports.map(kIndexPort, 2,
                    {[this](uint16_t port, unsigned) -> uint32_t { return read_port(port); },
                     [this](uint16_t port, uint32_t value, unsigned) {
                         write_port(port, static_cast<uint8_t>(value));
                     }});
}

// Registers below kFirstDeviceReg, other than the device select, are shared by all logical
// devices. The rest belong to one device, whose 256 zeroed registers are made on first touch, even
// by a read.
uint8_t &SuperIo::cell(uint8_t ldn, uint8_t reg) {
    if (reg < kFirstDeviceReg && reg != kDeviceSelect) return global_[reg];
    auto it = devices_.find(ldn);
    if (it == devices_.end()) it = devices_.emplace(ldn, std::array<uint8_t, 256>{}).first;
    return it->second[reg];
}

// Answers the stored byte: a GPIO data register gives its latch and the watchdog count its last
// stored value, while read_reg() works out pin levels and the count left. The const_cast is there
// because cell() may add a device.
uint8_t SuperIo::reg(uint8_t ldn, uint8_t r) const {
    if (r == kDeviceSelect) return ldn_;
    return const_cast<SuperIo *>(this)->cell(ldn, r);
}

// Bypasses the log and the watchdog: storing a count or enable here neither starts nor restarts
// the timer.
void SuperIo::set_reg(uint8_t ldn, uint8_t r, uint8_t value) { cell(ldn, r) = value; }

std::vector<SuperIo::RegAccess> SuperIo::writes() const {
    std::vector<RegAccess> out;
    for (const RegAccess &a : log)
        if (a.write) out.push_back(a);
    return out;
}

uint8_t SuperIo::read_port(uint16_t port) {
    if (absent) return 0xFF;
    if (port == kIndexPort) return config_ ? index_ : 0xFF;
    if (!config_) return 0xFF;
    const uint8_t value = read_reg(index_);
    log.push_back({false, ldn_, index_, value});
    return value;
}

void SuperIo::write_port(uint16_t port, uint8_t value) {
    if (absent) return;
    if (port == kIndexPort) {
        if (!config_) {
            // Two entry keys in a row open configuration mode; anything else restarts.
            keys_ = value == kEnterKey ? keys_ + 1 : 0;
            if (keys_ >= 2) {
                config_ = true;
                keys_ = 0;
            }
        } else if (value == kExitKey) {
            // index_ and ldn_ are kept, so reopening configuration mode resumes at the same
            // register and device.
            config_ = false;
        } else {
            index_ = value;
        }
        return;
    }
    if (!config_) return;  // the data port is dead outside configuration mode
    // Logged before the write, so a device select appears under the device that was selected until
    // then.
    log.push_back({true, ldn_, index_, value});
    write_reg(index_, value);
}

uint8_t SuperIo::read_reg(uint8_t r) {
    if (r == kDeviceSelect) return ldn_;
    if (ldn_ == kWatchdogDevice && r == kWatchdogCountReg) return watchdog_count();
    for (const Group &g : kGroups)
        if (g.ldn == ldn_ && g.data == r) {
            // Inputs read their level; outputs read back their latch.
            const uint8_t direction = cell(ldn_, g.direction);
            // Example for group 1: direction 0xF0 and latch 0x5A leave 0x0A from the outputs; pin
            // 17 as the only high input adds bit 7, giving 0x8A.
            uint8_t value = cell(ldn_, r) & static_cast<uint8_t>(~direction);
            const unsigned group = static_cast<unsigned>(&g - kGroups);
            for (unsigned bit = 0; bit < 8; ++bit) {
                const auto it = input_levels_.find(static_cast<uint8_t>(group * 10 + bit));
                if ((direction >> bit & 1) && it != input_levels_.end() && it->second)
                    value |= static_cast<uint8_t>(1u << bit);
            }
            return value;
        }
    return cell(ldn_, r);
}

void SuperIo::write_reg(uint8_t r, uint8_t value) {
    if (r == kDeviceSelect) {
        ldn_ = value;
        return;
    }
    // The store has to come first, because watchdog_written() reads the count and enable back
    // through cell(). A GPIO data write also reaches the latch bits of input pins, which show once
    // those pins become outputs.
    cell(ldn_, r) = value;
    if (ldn_ == kWatchdogDevice && (r == kWatchdogCountReg || r == kWatchdogEnableReg))
        watchdog_written();
}

// The last digit is the bit and the rest the group: 13 is group 1 bit 3, 97 is the highest pin,
// and 18 is none.
bool SuperIo::pin_valid(uint8_t pin) const { return pin / 10 < 10 && pin % 10 < 8; }

bool SuperIo::pin_is_output(uint8_t pin) const {
    if (!pin_valid(pin)) return false;
    const Group &g = kGroups[pin / 10];
    return (reg(g.ldn, g.direction) >> (pin % 10) & 1) == 0;
}

// Answers -1 for a number that is no pin, the latch bit for an output, and the set level for an
// input, 0 if none was set.
int SuperIo::pin_level(uint8_t pin) const {
    if (!pin_valid(pin)) return -1;
    const Group &g = kGroups[pin / 10];
    if (pin_is_output(pin)) return reg(g.ldn, g.data) >> (pin % 10) & 1;
    const auto it = input_levels_.find(pin);
    return it != input_levels_.end() && it->second ? 1 : 0;
}

void SuperIo::set_input_level(uint8_t pin, bool level) { input_levels_[pin] = level; }

// The timer runs while logical device 0x08 has its enable bit and a non-zero count;
// every write of the count or the enable starts it again from the stored count.
void SuperIo::watchdog_written() {
    // Callbacks already scheduled are not cancelled; the new generation makes them stale. A count
    // of 10 armed at 0 and rewritten at 4000 expires at 14000, and the callback at 10000 returns
    // without effect.
    ++wdt_generation_;
    const uint8_t count = cell(kWatchdogDevice, kWatchdogCountReg);
    const bool enabled = WatchdogEnable::Enable::IsSet(cell(kWatchdogDevice, kWatchdogEnableReg));
    wdt_running_ = enabled && count != 0;
    expired_ = false;
    if (!wdt_running_ || !board_) return;
    wdt_start_ = count;
    wdt_armed_at_ = board_->clock.now();
    const unsigned generation = wdt_generation_;
    Board *board = board_;
    board_->clock.at(wdt_armed_at_ + uint64_t(count) * kWatchdogTickMs, [this, generation, board] {
        if (generation != wdt_generation_ || !wdt_running_) return;
        expired_ = true;
        wdt_running_ = false;
        // Stored through cell(), since a write_reg() here would run watchdog_written() and clear
        // expired_ again.
        cell(kWatchdogDevice, kWatchdogCountReg) = 0;
        const bool resets =
            WatchdogControl::ResetsBoard::IsSet(cell(kWatchdogControlDevice, kWatchdogControlReg));
        board->note(std::string("super io: watchdog expired") + (resets ? " (board reset)" : ""));
    });
}

bool SuperIo::watchdog_running() const { return wdt_running_; }

// While the timer runs, the register keeps the start count and the remainder comes from the clock:
// a count of 5 armed at 1000 reads 3 at 3500, because 2500 / 1000 gives 2 whole ticks.
uint8_t SuperIo::watchdog_count() const {
    if (!wdt_running_ || !board_) return expired_ ? 0 : const_cast<SuperIo *>(this)->cell(kWatchdogDevice, kWatchdogCountReg);
    const uint64_t ticks = (board_->clock.now() - wdt_armed_at_) / kWatchdogTickMs;
    return ticks >= wdt_start_ ? 0 : static_cast<uint8_t>(wdt_start_ - ticks);
}

}  // namespace vboard
