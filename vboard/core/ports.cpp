/*
 * Routes port accesses to the device whose range covers the port and records each one with its
 * value cut to the access size.
 */
#include "vboard/core/ports.h"

namespace vboard {

void Ports::map(uint16_t first, uint16_t count, PortDevice device) {
    devices_.push_back({first, count, std::move(device)});
}

const Ports::Range *Ports::find(uint16_t port) const {
    // Searched from the newest, so a later map hides an earlier one. The subtraction is done in
    // int, so a range ending at 0xFFFF does not wrap.
    for (auto it = devices_.rbegin(); it != devices_.rend(); ++it)
        if (port >= it->first && port - it->first < it->count) return &*it;
    return nullptr;
}

uint32_t Ports::read(uint16_t port, unsigned size) {
    // Size 1 gives 0xFF and 2 gives 0xFFFF; size 4 is split off because a 32-bit shift by 32 is
    // undefined.
    const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    const Range *r = find(port);
    const uint32_t value = (r && r->device.read ? r->device.read(port, size) : 0xFFFFFFFFu) & mask;
    log_.push_back({false, port, static_cast<uint8_t>(size), value});
    return value;
}

void Ports::write(uint16_t port, uint32_t value, unsigned size) {
    const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    value &= mask;
    // Logged before the device runs, so accesses its handler makes in turn follow this one.
    log_.push_back({true, port, static_cast<uint8_t>(size), value});
    const Range *r = find(port);
    if (r && r->device.write) r->device.write(port, value, size);
}

std::vector<PortAccess> Ports::log_for(uint16_t port) const {
    std::vector<PortAccess> out;
    for (const PortAccess &a : log_)
        if (a.port == port) out.push_back(a);
    return out;
}

std::vector<uint32_t> Ports::writes_to(uint16_t port) const {
    std::vector<uint32_t> out;
    for (const PortAccess &a : log_)
        if (a.write && a.port == port) out.push_back(a.value);
    return out;
}

}  // namespace vboard
