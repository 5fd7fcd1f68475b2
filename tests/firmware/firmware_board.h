// Board set-up shared by the firmware tests.
#ifndef TESTS_FIRMWARE_FIRMWARE_BOARD_H
#define TESTS_FIRMWARE_FIRMWARE_BOARD_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/fresh_board.h"
#include "vboard/firmware/acpi_table_builder.h"
#include "vboard/firmware/firmware_lock_holder.h"
#include "vboard/devices/pm1.h"
#include "vboard/firmware/variable_store.h"

namespace fwtest {

using testsupport::Fresh;
using vboard::Board;
using vboard::Json;

// Mappings made of [physical, physical + length) so far.
inline unsigned MapsOf(const Board &b, uint64_t physical) {
    unsigned n = 0;
    for (const auto &e : b.memory.map_log())
        if (e.kind == vboard::MapEvent::Map && e.physical == physical) ++n;
    return n;
}

inline unsigned Maps(const Board &b) {
    unsigned n = 0;
    for (const auto &e : b.memory.map_log())
        if (e.kind == vboard::MapEvent::Map || e.kind == vboard::MapEvent::MapFailed) ++n;
    return n;
}

// Every range mapped so far (refused ones too), in order: (physical, length).
inline std::vector<std::pair<uint64_t, uint32_t>> MappedRanges(const Board &b) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (const auto &e : b.memory.map_log())
        if (e.kind == vboard::MapEvent::Map || e.kind == vboard::MapEvent::MapFailed)
            out.emplace_back(e.physical, e.length);
    return out;
}

inline uint32_t LockWord() { return vboard::Board::get().global_lock().word(); }

}  // namespace fwtest

#endif
