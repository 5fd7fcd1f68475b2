// The chipset's GPIO pads: DW0 per pad, its RX state computed from the input level or
// the driven output.
#include "vboard/devices/pch_gpio.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "vboard/board_build.h"

namespace vboard {

namespace {

// The chipset's pad groups by group index: port id, pad-configuration base, pads.
// Counterpart of the item module's PCH group table.
struct PadGroup {
    uint8_t port_id;
    uint16_t base;
    uint16_t pads;
};
// The position in this table is the group index of a pad code, so reordering entries would change
// which pads the codes name. A base is an offset within the 64 KiB of the group's port.
constexpr PadGroup kPadGroups[] = {
    {0x6E, 0x700, 25}, {0x6E, 0x890, 23}, {0x6E, 0xA00, 12}, {0x6E, 0xAC0, 27},
    {0x6E, 0xC70, 8},  {0x6D, 0x700, 24}, {0x6D, 0x880, 8},  {0x6D, 0x900, 24},
    {0x6C, 0x700, 17}, {0x6B, 0x700, 9},  {0x6B, 0x790, 16}, {0x6B, 0x890, 24},
    {0x6B, 0xA10, 84}, {0x6A, 0x700, 8},  {0x6A, 0x780, 23}, {0x6A, 0x8F0, 15},
    {0x6A, 0x9E0, 24}, {0x69, 0x700, 25}, {0x69, 0x890, 9},  {0x69, 0x920, 14},
};
constexpr unsigned kGroupCount = sizeof(kPadGroups) / sizeof(kPadGroups[0]);
constexpr uint32_t kPadBytes = 16;
constexpr uint64_t kCommunitySize = 0x10000;

}  // namespace

// "default_dw0" for every pad; "pads": { "0x080B000D": { "dw0": ..., "input": 1 } }.
// The chassis fan headers' sense pads read high: their fans run in PWM mode. The four
// rail-select pads (processor 1.8 V small rail, PCH core, PCH 1.05 V and 1.8 V primary)
// are inputs with TX state 0: the rails at their nominal levels.
Json pch_gpio_defaults() {
    // In code 0x080B000D the group is 0x0B and the pad 0x0D; the top byte is not looked at.
    // 0x44000200 has bit 9 (TX disable) set, so an input of 1 makes the pad show 0x44000202.
    return Json::parse(R"({
      "default_dw0": "0x44000200",
      "pads": {
        "0x080B000D": { "dw0": "0x44000200", "input": 1 },
        "0x08070011": { "dw0": "0x44000200", "input": 1 },
        "0x08000013": { "dw0": "0x44000200", "input": 0 },
        "0x08000014": { "dw0": "0x44000200", "input": 0 },
        "0x08000015": { "dw0": "0x44000200", "input": 0 },
        "0x08110015": { "dw0": "0x44000200", "input": 0 }
      }
    })");
}

void build_pch_gpio(Board &board, const Json &section) {
    PchGpio &g = board.pch_gpio();
    // build() appends its pads, so building again without this would list each pad twice.
    g.reset();
    g.build(board, section);
}

namespace {

// Copies the bytes, so p need not be aligned for a 32-bit load.
uint32_t get32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

// Example: 0x080B000D is pad 13 of group 11 (port 0x6B, base 0x890), so its DW0 is at 0xE0000000 +
// 0x6B0000 + 0x890 + 13 * 16 = 0xE06B0960. 0 is free to mean "no pad", as real addresses start
// above kSidebandBase.
uint64_t PchGpio::address_of(uint32_t pad) {
    const unsigned group = PadCode::Group::Get(pad);
    const unsigned number = PadCode::Pad::Get(pad);
    if (group >= kGroupCount || number >= kPadGroups[group].pads) return 0;
    return kSidebandBase + (uint64_t(kPadGroups[group].port_id) << 16) + kPadGroups[group].base +
           number * kPadBytes;
}

void PchGpio::reset() { *this = PchGpio{}; }

namespace {

// Every pad's register address in order, and the ports of the communities that hold
// them: the same for every build.
struct PadMap {
    std::vector<uint64_t> addresses;
    // A set, because the twenty groups share six ports and build() adds one region per port.
    std::set<uint8_t> ports;
};
const PadMap &pad_map() {
    static const PadMap map = [] {
        PadMap m;
        for (unsigned g = 0; g < kGroupCount; ++g) {
            m.ports.insert(kPadGroups[g].port_id);
            for (unsigned n = 0; n < kPadGroups[g].pads; ++n)
                m.addresses.push_back(
                    PchGpio::address_of(PchGpio::PadCode::Pad::With(PchGpio::PadCode::Group::Make(g), n)));
        }
        // The table runs from port 0x6E down to 0x69, while the lookups need ascending addresses.
        std::sort(m.addresses.begin(), m.addresses.end());
        return m;
    }();
    return map;
}

}  // namespace

void PchGpio::build(Board &board, const Json &section) {
    const uint32_t default_dw0 =
        static_cast<uint32_t>(to_u64(section.value("default_dw0", Json("0x44000200"))));
    const PadMap &map = pad_map();
    pads_.reserve(map.addresses.size());
    // Keeps the map's sorted order, on which the binary search in first_at_or_after() depends.
    for (const uint64_t at : map.addresses) pads_.push_back({at, Pad{default_dw0, false}});
    if (section.contains("pads"))
        for (const auto &[code, pad] : section["pads"].items()) {
            Pad *p = pad_at(address_of(static_cast<uint32_t>(std::stoul(code, nullptr, 0))));
            if (!p) throw std::runtime_error("pch_gpio: no such pad " + code);
            if (pad.contains("dw0")) p->dw0 = static_cast<uint32_t>(to_u64(pad["dw0"]));
            if (pad.contains("input")) p->input = to_u64(pad["input"]) != 0;
        }
    for (uint8_t port : map.ports)
        board.memory.add_region(
            "pch gpio " + hex(port), kSidebandBase + (uint64_t(port) << 16), kCommunitySize,
            {[this](uint64_t base, uint8_t *view, uint32_t length) { on_map(base, view, length); },
             [this](uint64_t base, const uint8_t *view, uint32_t length) {
                 on_unmap(base, view, length);
             }});
}

PchGpio::Pads::iterator PchGpio::first_at_or_after(uint64_t at) {
    return std::lower_bound(pads_.begin(), pads_.end(), at, [](const auto &p, uint64_t a) { return p.first < a; });
}

PchGpio::Pad *PchGpio::pad_at(uint64_t at) {
    const auto it = first_at_or_after(at);
    // The 0 that address_of() gives for an unknown code ends up as null here.
    return at != 0 && it != pads_.end() && it->first == at ? &it->second : nullptr;
}

// RX state is worked out at each look and the stored bit 1 is ignored. With TX enabled, 0x44000001
// shows as 0x44000003, whatever the input level.
uint32_t PchGpio::shown(const Pad &p) {
    const bool level = Dw0::TxDisable::IsSet(p.dw0) ? p.input : Dw0::TxState::IsSet(p.dw0);
    return Dw0::RxState::With(p.dw0, level);
}

// Fills in the DW0 of each pad that lies whole within the view and leaves the other bytes alone.
// One log entry stands for the mapping, however many pads it covers.
void PchGpio::on_map(uint64_t base, uint8_t *view, uint32_t length) {
    log.push_back({false, base, 0});
    for (auto it = first_at_or_after(base); it != pads_.end() && it->first + 4 <= base + length; ++it) {
        const uint32_t v = shown(it->second);
        std::memcpy(view + (it->first - base), &v, 4);
    }
}

void PchGpio::on_unmap(uint64_t base, const uint8_t *view, uint32_t length) {
    for (auto it = first_at_or_after(base); it != pads_.end() && it->first + 4 <= base + length; ++it) {
        Pad &p = it->second;
        const uint32_t before = shown(p);
        const uint32_t after = get32(view + (it->first - base));
        // Writes are found by comparison, so a DW0 handed back just as the pad shows it is neither
        // stored nor logged.
        if (after == before) continue;
        p.dw0 = Dw0::RxState::With(after, Dw0::RxState::Get(p.dw0));  // RX state is read-only
        // Logs the value as shown after the change, since new TX bits can move the RX state:
        // 0x44000001 handed back is logged as 0x44000003.
        log.push_back({true, it->first, shown(p)});
    }
}

bool PchGpio::has(uint32_t pad) const { return address_of(pad) != 0; }

uint32_t PchGpio::dw0(uint32_t pad) const {
    const Pad *p = pad_at(address_of(pad));
    return p ? shown(*p) : 0;
}

void PchGpio::set_dw0(uint32_t pad, uint32_t value) {
    // Stores without a log entry. Bit 1 of the value has no effect on what dw0() returns.
    if (Pad *p = pad_at(address_of(pad))) p->dw0 = value;
}

void PchGpio::set_input_level(uint32_t pad, bool level) {
    // Shows in dw0() while TX is disabled; with TX enabled the level is kept but hidden.
    if (Pad *p = pad_at(address_of(pad))) p->input = level;
}

int PchGpio::output_level(uint32_t pad) const {
    // has() is needed because dw0() gives 0 for an unknown pad, and its clear bit 9 would pass for
    // TX enabled.
    if (!has(pad) || !tx_enabled(pad)) return -1;
    return dw0(pad) & kTxState ? 1 : 0;
}

std::vector<PchGpio::Access> PchGpio::writes() const {
    std::vector<Access> out;
    for (const Access &a : log)
        if (a.write) out.push_back(a);
    return out;
}

}  // namespace vboard
