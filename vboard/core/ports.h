// I/O port space: devices decode port ranges; every access is logged in order.
#ifndef VBOARD_PORTS_H
#define VBOARD_PORTS_H

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace vboard {

struct PortAccess {
    bool write;
    uint16_t port;
    uint8_t size;
    uint32_t value;
    bool operator==(const PortAccess &o) const {
        return write == o.write && port == o.port && size == o.size && value == o.value;
    }
};

struct PortDevice {
    // size is 1, 2 or 4; a read of an undecoded byte floats high (0xFF).
    std::function<uint32_t(uint16_t port, unsigned size)> read;
    std::function<void(uint16_t port, uint32_t value, unsigned size)> write;
};

class Ports {
public:
    void reset() { devices_.clear(); log_.clear(); }
    // Decodes ports first .. first + count - 1 with `device` (later maps win).
    void map(uint16_t first, uint16_t count, PortDevice device);
    uint32_t read(uint16_t port, unsigned size);
    void write(uint16_t port, uint32_t value, unsigned size);
    const std::vector<PortAccess> &log() const { return log_; }
    void clear_log() { log_.clear(); }
    // The accesses to one port, in order.
    std::vector<PortAccess> log_for(uint16_t port) const;
    // Writes only, to the given port.
    std::vector<uint32_t> writes_to(uint16_t port) const;

private:
    struct Range {
        uint16_t first, count;
        PortDevice device;
    };
    const Range *find(uint16_t port) const;
    std::vector<Range> devices_;
    std::vector<PortAccess> log_;
};

}  // namespace vboard

#endif
