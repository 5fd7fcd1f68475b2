// The Super I/O chip's configuration side at ports 0x2E/0x2F: it ignores the data
// port until it has seen the two entry keys (0x87, 0x87) on the index port, leaves
// configuration mode on 0xAA, selects logical devices through register 0x07 and keeps
// a register file per logical device (registers 0x00-0x2F are the chip's global
// ones). GPIO pins have levels: an output drives its data bit, an input reads the
// level the profile or a test gives it. The watchdog (logical device 0x08: 0x30 bit 4
// enable, 0xF9 count) counts down once per second of virtual time once armed.
// Profile key "super_io".
#ifndef VBOARD_SUPER_IO_H
#define VBOARD_SUPER_IO_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/reg_field.h"

namespace vboard {

class Board;

class SuperIo {
public:
    static constexpr uint16_t kIndexPort = 0x2E;
    static constexpr uint16_t kDataPort = 0x2F;
    static constexpr uint8_t kEnterKey = 0x87;
    static constexpr uint8_t kExitKey = 0xAA;
    static constexpr uint8_t kDeviceSelect = 0x07;
    static constexpr uint8_t kFirstDeviceReg = 0x30;  // below: global registers
    static constexpr uint8_t kWatchdogDevice = 0x08;
    static constexpr uint8_t kWatchdogCountReg = 0xF9;
    static constexpr uint8_t kWatchdogEnableReg = 0x30;  // of the watchdog device
    struct WatchdogEnable {
        using Enable = RegBit<uint8_t, 4>;
    };
    static constexpr uint8_t kWatchdogEnableBit = WatchdogEnable::Enable::kMask;
    static constexpr uint8_t kWatchdogControlDevice = 0x0D;
    static constexpr uint8_t kWatchdogControlReg = 0xF0;
    struct WatchdogControl {
        using ResetsBoard = RegBit<uint8_t, 3>;
    };

    // One configuration register access, as the chip decoded it.
    struct RegAccess {
        bool write;
        uint8_t ldn;  // the selected device (global registers too)
        uint8_t reg;
        uint8_t value;
        bool operator==(const RegAccess &o) const {
            return write == o.write && ldn == o.ldn && reg == o.reg && value == o.value;
        }
    };

    // Port side.
    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

    // Inspection and set-up.
    bool in_config() const { return config_; }
    uint8_t selected() const { return ldn_; }
    // The register as stored (a data register: its output latch).
    uint8_t reg(uint8_t ldn, uint8_t reg) const;
    void set_reg(uint8_t ldn, uint8_t reg, uint8_t value);
    // Configuration register accesses in order (reads and writes in configuration mode).
    std::vector<RegAccess> log;
    std::vector<RegAccess> writes() const;

    // GPIO pins by number group * 10 + bit. false/-1 for a pin that does not exist.
    bool pin_valid(uint8_t pin) const;
    bool pin_is_output(uint8_t pin) const;  // direction bit clear
    int pin_level(uint8_t pin) const;       // output: its data bit; input: the given level
    void set_input_level(uint8_t pin, bool level);

    // Watchdog: the count now (0 when stopped or run out), armed and expired.
    uint8_t watchdog_count() const;
    bool watchdog_running() const;
    bool watchdog_expired() const { return expired_; }

    // Fault switch: the chip does not answer (reads float high, writes are lost).
    bool absent = false;

    void build(Board &board, const nlohmann::json &section);
    void reset();

private:
    struct Group {
        uint8_t ldn, direction, data;
    };
    static const Group kGroups[10];
    uint8_t read_reg(uint8_t reg);
    void write_reg(uint8_t reg, uint8_t value);
    uint8_t &cell(uint8_t ldn, uint8_t reg);
    void watchdog_written();

    Board *board_ = nullptr;
    bool config_ = false;
    unsigned keys_ = 0;
    uint8_t index_ = 0;
    uint8_t ldn_ = 0;
    std::array<uint8_t, 0x30> global_{};
    std::map<uint8_t, std::array<uint8_t, 256>> devices_;
    std::map<uint8_t, bool> input_levels_;
    // Watchdog state: counting from `wdt_start_` at `wdt_armed_at_` (ms since reset).
    bool wdt_running_ = false;
    uint8_t wdt_start_ = 0;
    uint64_t wdt_armed_at_ = 0;
    unsigned wdt_generation_ = 0;
    bool expired_ = false;
};

}  // namespace vboard

#endif
