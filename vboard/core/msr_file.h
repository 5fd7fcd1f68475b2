// Model-specific registers: plain values, or per-register handlers for registers
// with behaviour (a mailbox, a status register). Every access is logged.
#ifndef VBOARD_MSR_FILE_H
#define VBOARD_MSR_FILE_H

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace vboard {

struct MsrAccess {
    bool write;
    uint32_t index;
    uint64_t value;
    bool ok;
};

struct MsrHandler {
    std::function<bool(uint64_t &value)> read;         // false: the register faults
    std::function<bool(uint64_t value)> write;
};

class MsrFile {
public:
    void reset() { values_.clear(); handlers_.clear(); log_.clear(); }
    void set(uint32_t index, uint64_t value) { values_[index] = value; }
    uint64_t value(uint32_t index) const;
    bool has(uint32_t index) const { return values_.count(index) || handlers_.count(index); }
    void handle(uint32_t index, MsrHandler handler) { handlers_[index] = std::move(handler); }
    // Driver side; an unknown register faults (false), and the driver reports failure.
    bool read(uint32_t index, uint64_t &value);
    bool write(uint32_t index, uint64_t value);
    const std::vector<MsrAccess> &log() const { return log_; }
    void clear_log() { log_.clear(); }

private:
    std::map<uint32_t, uint64_t> values_;
    std::map<uint32_t, MsrHandler> handlers_;
    std::vector<MsrAccess> log_;
};

}  // namespace vboard

#endif
