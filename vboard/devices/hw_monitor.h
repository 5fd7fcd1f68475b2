// The Super I/O's hardware monitor: banked registers behind the index/data pair
// 0x295/0x296 (bank select in register 0x4E: its low nibble is the bank, the high
// nibble belongs to the chip and keeps what was written), the fan-control banks, bank
// 0x0C of externally supplied temperatures, and the readout window 0xA00-0xAFF whose
// byte n is sensor reading n. Readings come from the profile, can be set by tests and
// can drift with virtual time. Profile key "hw_monitor".
#ifndef VBOARD_HW_MONITOR_H
#define VBOARD_HW_MONITOR_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/reg_field.h"

namespace vboard {

class Board;

class HwMonitor {
public:
    static constexpr uint16_t kIndexPort = 0x295;
    static constexpr uint16_t kDataPort = 0x296;
    static constexpr uint16_t kWindowBase = 0xA00;
    static constexpr uint16_t kWindowSize = 0x100;
    static constexpr uint8_t kBankSelect = 0x4E;
    // The bank select register: the bank, and the chip's own bits above it.
    struct BankSelect {
        using Bank = RegField<uint8_t, 0, 3>;
    };

    // One register access through the index/data pair.
    struct RegAccess {
        bool write;
        uint8_t bank;  // the bank selected at the time (register 0x4E: any bank)
        uint8_t reg;
        uint8_t value;
        bool lock_held_by_os;  // the ACPI Global Lock was the OS's
    };
    // One read of the readout window.
    struct WindowRead {
        uint8_t reading;
        uint8_t value;
        bool lock_held_by_os;
    };

    // A reading that moves with virtual time: from its set value by `step` every
    // `every_ms`, turning at `low` and `high`. Width 2 drifts a 16-bit reading (high
    // byte at n, low byte at n + 1).
    struct Drift {
        unsigned width = 1;
        int step = 1;
        uint64_t every_ms = 1000;
        uint32_t low = 0, high = 0xFF;
    };

    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

    // Inspection and set-up.
    uint8_t bank() const { return BankSelect::Bank::Get(select_); }
    uint8_t reg(uint8_t bank, uint8_t reg) const;
    void set_reg(uint8_t bank, uint8_t reg, uint8_t value);
    // Reading n as the window shows it now.
    uint8_t reading(uint8_t n) const;
    uint16_t reading16(uint8_t n) const;  // n high, n + 1 low
    // Sets a reading (stops a drift that covers it).
    void set_reading(uint8_t n, uint8_t value);
    void set_reading16(uint8_t n, uint16_t value);
    void set_drift(uint8_t n, Drift drift);

    std::vector<RegAccess> log;
    std::vector<WindowRead> window_log;
    std::vector<RegAccess> writes() const;

    // Fault switch: the monitor does not answer (reads float high, writes are lost).
    bool absent = false;

    void build(Board &board, const nlohmann::json &section);
    void reset();

private:
    struct Drifting {
        Drift drift;
        uint32_t start = 0;
        uint64_t from_ms = 0;
    };
    uint32_t value_now(uint8_t n, const Drifting &d) const;
    // Whether the ACPI Global Lock is the OS's (an access the firmware can see).
    bool os_holds_lock() const;
    void stop_drift(uint8_t n);
    uint8_t &cell(uint8_t bank, uint8_t reg);

    Board *board_ = nullptr;
    uint8_t index_ = 0;
    uint8_t select_ = 0;
    std::map<uint8_t, std::array<uint8_t, 256>> banks_;
    std::array<uint8_t, kWindowSize> window_{};
    std::map<uint8_t, Drifting> drifts_;
};

}  // namespace vboard

#endif
