/*
 * Finds a registered item by calling info callbacks in order until descriptor word 0 equals the
 * id.
 */
#include "vboard/core/registry.h"

namespace vboard {

long Registry::find(uint32_t id) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        uint32_t d[10] = {};
        items_[i].info(d);
        if (d[0] == id) return static_cast<long>(i);
    }
    return -1;
}

}  // namespace vboard
