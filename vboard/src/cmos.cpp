// The CMOS device on ports 0x70/0x71, with its bytes kept like the other non-volatile
// state of the board.
#include "vboard/cmos.h"

#include "vboard/board.h"

namespace vboard {

// Keeps one CMOS device for the whole process and connects it to the board at each reset. The
// build step fills its bytes from the saved state or else the profile, maps the index and data
// ports, and adds a saver that stores the bytes again.
Cmos &cmos() {
    static Cmos device;
    return device;
}

namespace {

// "cmos": { "bytes": { "0x78": "0x00", ... } } gives start values (zero elsewhere).
Json cmos_defaults() { return Json::parse(R"({ "bytes": {} })"); }

void build_cmos(Board &board, const Json &section) {
    Cmos &c = cmos();
    c = Cmos{};
    std::vector<uint8_t> saved;
    // A saved blob of the right size replaces the profile's bytes entirely; one of another size is
    // ignored.
    if (board.nv_load("cmos", saved) && saved.size() == Cmos::kSize) {
        std::copy(saved.begin(), saved.end(), c.bytes.begin());
    } else if (section.contains("bytes")) {
        // Indexes may be hex or decimal text, and at() throws for one beyond the array.
        for (const auto &[index, value] : section["bytes"].items())
            c.bytes.at(std::stoul(index, nullptr, 0)) = static_cast<uint8_t>(to_u64(value));
    }
    board.ports.map(Cmos::kIndexPort, 2,
                    {[](uint16_t port, unsigned) -> uint32_t {
                         return port == Cmos::kDataPort ? cmos().read_data() : 0xFF;
                     },
                     [](uint16_t port, uint32_t value, unsigned) {
                         if (port == Cmos::kIndexPort)
                             cmos().write_index(static_cast<uint8_t>(value));
                         else
                             cmos().write_data(static_cast<uint8_t>(value));
                     }});
    // The bytes are copied when the saver runs, so writes made since the build are included.
    board.add_saver([&board] {
        board.nv_save("cmos", std::vector<uint8_t>(cmos().bytes.begin(), cmos().bytes.end()));
    });
}

}  // namespace

VBOARD_COMPONENT(cmos_device, "cmos", 10, cmos_defaults, build_cmos);
VBOARD_PROFILE_SHAPE(cmos_bytes, "cmos.bytes.*", 0, true);

}  // namespace vboard
