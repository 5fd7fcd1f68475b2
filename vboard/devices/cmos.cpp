// The CMOS device on ports 0x70/0x71, with its bytes kept like the other non-volatile
// state of the board.
#include "vboard/devices/cmos.h"

#include "vboard/board_build.h"

namespace vboard {

// "cmos": { "bytes": { "0x78": "0x00", ... } } gives start values (zero elsewhere).
Json cmos_defaults() { return Json::parse(R"({ "bytes": {} })"); }

void build_cmos(Board &board, const Json &section) {
    Cmos &c = board.cmos();
    c = Cmos{};
    std::vector<uint8_t> saved;
    if (board.nv_load("cmos", saved) && saved.size() == Cmos::kSize) {
        std::copy(saved.begin(), saved.end(), c.bytes.begin());
    } else if (section.contains("bytes")) {
        for (const auto &[index, value] : section["bytes"].items())
            c.bytes.at(std::stoul(index, nullptr, 0)) = static_cast<uint8_t>(to_u64(value));
    }
    board.ports.map(Cmos::kIndexPort, 2,
                    {[&c](uint16_t port, unsigned) -> uint32_t {
                         return port == Cmos::kDataPort ? c.read_data() : 0xFF;
                     },
                     [&c](uint16_t port, uint32_t value, unsigned) {
                         if (port == Cmos::kIndexPort)
                             c.write_index(static_cast<uint8_t>(value));
                         else
                             c.write_data(static_cast<uint8_t>(value));
                     }});
    board.add_saver([&board, &c] {
        board.nv_save("cmos", std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    });
}

VBOARD_PROFILE_SHAPE(cmos_bytes, "cmos.bytes.*", 0, true);

}  // namespace vboard
