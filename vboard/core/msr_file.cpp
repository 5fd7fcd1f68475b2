/*
 * Serves register accesses from a handler if one is set for that direction, else from the stored
 * value; an index with neither fails, and both outcomes are logged.
 */
#include "vboard/core/msr_file.h"

namespace vboard {

uint64_t MsrFile::value(uint32_t index) const {
    auto it = values_.find(index);
    return it == values_.end() ? 0 : it->second;
}

bool MsrFile::read(uint32_t index, uint64_t &value) {
    bool ok = false;
    auto h = handlers_.find(index);
    // A handler with only a write function leaves reads to the stored value.
    if (h != handlers_.end() && h->second.read) {
        ok = h->second.read(value);
    } else if (auto it = values_.find(index); it != values_.end()) {
        value = it->second;
        ok = true;
    }
    // A failed read is logged as 0, whatever the handler put in `value`.
    log_.push_back({false, index, ok ? value : 0, ok});
    return ok;
}

bool MsrFile::write(uint32_t index, uint64_t value) {
    bool ok = false;
    auto h = handlers_.find(index);
    if (h != handlers_.end() && h->second.write) {
        ok = h->second.write(value);
    } else if (auto it = values_.find(index); it != values_.end()) {
        it->second = value;
        ok = true;
    }
    log_.push_back({true, index, value, ok});
    return ok;
}

}  // namespace vboard
