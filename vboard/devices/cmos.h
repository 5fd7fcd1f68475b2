// The RTC's battery-backed CMOS RAM: 128 bytes behind the index port 0x70 (bit 7 masks
// NMI) and the data port 0x71. Kept in the state directory between runs.
#ifndef VBOARD_CMOS_H
#define VBOARD_CMOS_H

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/reg_field.h"

namespace vboard {

class Cmos {
public:
    static constexpr uint16_t kIndexPort = 0x70;
    static constexpr uint16_t kDataPort = 0x71;
    static constexpr unsigned kSize = 128;
    // The index port's byte.
    struct Index {
        using Address = RegField<uint8_t, 0, 6>;
        using NmiMask = RegBit<uint8_t, 7>;
    };

    std::array<uint8_t, kSize> bytes{};
    uint8_t index = 0;
    bool nmi_masked = false;
    // Every data write as (index, value), in order.
    std::vector<std::pair<uint8_t, uint8_t>> writes;

    uint8_t read_data() const { return bytes[index]; }
    void write_index(uint8_t value) {
        index = Index::Address::Get(value);
        nmi_masked = Index::NmiMask::IsSet(value);
    }
    void write_data(uint8_t value) {
        bytes[index] = value;
        writes.emplace_back(index, value);
    }
};

}  // namespace vboard

#endif
