// The host's item registry (Tavrel): Register calls kept in order, and a way for a
// host to call each item's callbacks.
#ifndef VBOARD_REGISTRY_H
#define VBOARD_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavrel.h"

namespace vboard {

struct RegisteredItem {
    ItemInfoCallback info;
    ItemStatusCallback get;
    ItemStatusCallback set;
};

class Registry {
public:
    void reset() { items_.clear(); }
    void add(RegisteredItem item) { items_.push_back(item); }
    const std::vector<RegisteredItem> &items() const { return items_; }
    size_t size() const { return items_.size(); }
    // Host calls through the registered callbacks.
    void info(size_t i, uint32_t descriptor[10]) const { items_.at(i).info(descriptor); }
    void get(size_t i, uint32_t status[8]) const { items_.at(i).get(status); }
    void set(size_t i, uint32_t status[8]) const { items_.at(i).set(status); }
    // Index of the item whose descriptor id is `id`, or -1.
    long find(uint32_t id) const;

private:
    std::vector<RegisteredItem> items_;
};

}  // namespace vboard

#endif
