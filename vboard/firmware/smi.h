// The software SMI: a byte written to the SMI command port enters the firmware's
// handler for that command, with the registers SetPortValReg loaded (all zero for a
// plain port write). The handler finishes before the port write returns.
#ifndef VBOARD_SMI_H
#define VBOARD_SMI_H

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "vandu.h"

namespace vboard {

struct SmiEvent {
    uint8_t command;
    VanduRegisterBlock regs;
    bool handled;
};

class Smi {
public:
    using Handler = std::function<void(const VanduRegisterBlock &regs)>;
    void reset(uint16_t port) { port_ = port; handlers_.clear(); log_.clear(); pending_ = {}; }
    uint16_t port() const { return port_; }
    void on(uint8_t command, Handler handler) { handlers_[command] = std::move(handler); }
    // The handler installed for `command` (empty when none), so a test can wrap it.
    Handler handler(uint8_t command) const {
        auto it = handlers_.find(command);
        return it == handlers_.end() ? Handler() : it->second;
    }
    // The registers the next SMI sees (SetPortValReg loads them before its write).
    void load_registers(const VanduRegisterBlock &regs) { pending_ = regs; }
    // Called by the SMI command port on a write.
    void raise(uint8_t command);
    const std::vector<SmiEvent> &log() const { return log_; }
    void clear_log() { log_.clear(); }
    std::vector<uint8_t> commands() const;

private:
    uint16_t port_ = 0xB2;
    std::map<uint8_t, Handler> handlers_;
    std::vector<SmiEvent> log_;
    VanduRegisterBlock pending_{};
};

}  // namespace vboard

#endif
