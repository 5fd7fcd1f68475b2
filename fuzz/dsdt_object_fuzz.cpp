// The DSDT object search: the name search on any bytes (a buffer of exactly their
// length, both kinds of match, every name the modules look for), then the update
// module's discovery on the same bytes as the board's DSDT, which gives back all it
// took when released. The board is set up once; its DSDT is put back after each input.
#include <cstdlib>
#include <cstring>

#include "firmware/dsdt_names.h"
#include "fuzz_support.h"
#include "fwupdate/dsdt_object.h"

namespace {

constexpr size_t kDsdtRoom = 0xC000;
const char kNames[][5] = {"WXTB", "ANVM", "RAMB"};
const char kDiscovered[][5] = {"WXTB", "ANVM"};  // the update module's discoveries

}  // namespace

FUZZ_SEEDS(seeds) {
    fuzz::fresh_board();
    const uint32_t dsdt = fuzz::dev::acpi().dsdt;
    const fuzz::Bytes board = fuzz::board_bytes(dsdt, fuzz::dev::board().memory.read32(dsdt + 4));
    seeds.add("board_dsdt", board);
    fuzz::Bytes misaligned = board;
    misaligned.insert(misaligned.begin() + 36, 3, 0xA3);
    misaligned[4] = uint8_t(misaligned.size());
    misaligned[5] = uint8_t(misaligned.size() >> 8);
    seeds.add("misaligned_objects", misaligned);
    fuzz::Bytes at_end(board.begin(), board.begin() + 36);
    const uint8_t name[] = {0x08, 'W', 'X', 'T', 'B', 0x0C, 0x00};
    at_end.insert(at_end.end(), name, name + sizeof name);
    at_end[4] = uint8_t(at_end.size());
    at_end[5] = 0;
    seeds.add("name_at_end", at_end);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static fuzz::Bytes board_dsdt;
    static const bool ready = [] {
        fuzz::fresh_board();
        board_dsdt = fuzz::board_bytes(fuzz::dev::acpi().dsdt, kDsdtRoom);
        return true;
    }();
    (void)ready;
    fuzz::fresh_module_life();
    fuzz::start_input_on_kept_board();
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (size) std::memcpy(buffer, data, size);
    for (const char(&name)[5] : kNames)
        for (DsdtNameMatch match : {DsdtNameMatch::Characters, DsdtNameMatch::NameObject}) {
            uint32_t value = 0;
            FindDsdtNameValue(buffer, uint32_t(size), name, match, &value);
        }
    std::free(buffer);

    vboard::Board &b = fuzz::dev::board();
    const size_t n = size < kDsdtRoom ? size : kDsdtRoom;
    b.memory.write(fuzz::dev::acpi().dsdt, data, n);
    const fuzz::LiveResources before = fuzz::live_resources(b.memory);
    for (const char(&name)[5] : kDiscovered) {
        DsdtDiscovery discovery = {};
        FindDsdtObject(discovery, name, 32);
        ReleaseDsdtDiscovery(discovery);
        fuzz::require_kept(before, "a released discovery");
    }
    b.memory.write(fuzz::dev::acpi().dsdt, board_dsdt.data(), n);
    return 0;
}
