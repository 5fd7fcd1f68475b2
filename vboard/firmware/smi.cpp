/*
 * Hands a software SMI to the handler registered for its command, logs it whether or not one
 * exists, and lists the logged commands in order.
 */
#include "vboard/firmware/smi.h"

namespace vboard {

void Smi::raise(uint8_t command) {
    // Loaded registers serve one SMI: they are cleared before the handler runs, so a later plain
    // port write sees zeros.
    const VanduRegisterBlock regs = pending_;
    pending_ = {};
    auto it = handlers_.find(command);
    log_.push_back({command, regs, it != handlers_.end()});
    if (it != handlers_.end()) it->second(regs);
}

std::vector<uint8_t> Smi::commands() const {
    std::vector<uint8_t> out;
    for (const SmiEvent &e : log_) out.push_back(e.command);
    return out;
}

}  // namespace vboard
