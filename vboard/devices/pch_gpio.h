// The chipset's GPIO pads in the sideband window: the pad-configuration registers of
// every community live at 0xE0000000 + (port id << 16) + offset, 16 bytes per pad,
// DW0 first. DW0 bit 0 is the TX state, bit 1 the RX state (read-only: it follows the
// pad's input level, or its TX state while TX is enabled), bit 8 RX disable, bit 9 TX
// disable. Profile key "pch_gpio".
#ifndef VBOARD_PCH_GPIO_H
#define VBOARD_PCH_GPIO_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/reg_field.h"

namespace vboard {

class Board;

class PchGpio {
public:
    static constexpr uint64_t kSidebandBase = 0xE0000000;
    // Pad DW0 as the chipset decodes it. Its counterpart on the deliverable side:
    // PadDw0 in hw/gpio_pad.h.
    struct Dw0 {
        using TxState = RegBit<uint32_t, 0>;
        using RxState = RegBit<uint32_t, 1>;
        using RxDisable = RegBit<uint32_t, 8>;
        using TxDisable = RegBit<uint32_t, 9>;
    };
    static constexpr uint32_t kTxState = Dw0::TxState::kMask, kRxState = Dw0::RxState::kMask;
    static constexpr uint32_t kRxDisable = Dw0::RxDisable::kMask, kTxDisable = Dw0::TxDisable::kMask;
    // A pad code: the group index and the pad within the group.
    struct PadCode {
        using Pad = RegField<uint32_t, 0, 7>;
        using Group = RegField<uint32_t, 16, 23>;
    };

    // A page of the window mapped (a read as far as the pads can tell) or handed back
    // with a pad's DW0 changed (a write).
    struct Access {
        bool write;
        uint64_t address;  // read: the mapped page; write: the pad's DW0
        uint32_t value;    // write: the new DW0
    };

    // Address of a pad code's DW0 (group index in bits 23-16, pad in bits 7-0), or 0
    // when the code names no pad of the board.
    static uint64_t address_of(uint32_t pad);

    bool has(uint32_t pad) const;
    uint32_t dw0(uint32_t pad) const;  // as the pad shows it now (RX state included)
    void set_dw0(uint32_t pad, uint32_t value);
    void set_input_level(uint32_t pad, bool level);
    bool tx_enabled(uint32_t pad) const { return !(dw0(pad) & kTxDisable); }
    // The level the pad drives (TX state) while TX is enabled; -1 otherwise.
    int output_level(uint32_t pad) const;

    std::vector<Access> log;
    std::vector<Access> writes() const;

    void build(Board &board, const nlohmann::json &section);
    void reset();

private:
    struct Pad {
        uint32_t dw0 = 0;
        bool input = false;
    };
    using Pads = std::vector<std::pair<uint64_t, Pad>>;
    static uint32_t shown(const Pad &p);
    void on_map(uint64_t base, uint8_t *view, uint32_t length);
    void on_unmap(uint64_t base, const uint8_t *view, uint32_t length);
    Pads::iterator first_at_or_after(uint64_t at);
    Pad *pad_at(uint64_t at);  // null when no pad's DW0 is there
    const Pad *pad_at(uint64_t at) const { return const_cast<PchGpio *>(this)->pad_at(at); }
    // By DW0 address, ascending: one block for every pad of the board, built once per
    // reset (a tree would take a node per pad).
    Pads pads_;
};

}  // namespace vboard

#endif
