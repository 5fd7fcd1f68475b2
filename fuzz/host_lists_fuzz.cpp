// The host's list inputs with arbitrary contents and lengths: the voltage sub-item
// lists of the CPU internal-voltage items, the fan source pairs, the multi-source lists
// and the low-speed switch buffer, handed to the items' get and set as a host does,
// through `length` and `data`. The buffer holds exactly `length` bytes, so a read or
// write past what the host gave is caught.
//
// Input: per call a selector byte (the list items first, then any registered item), a
// get/set byte, the value and operation words and the buffer as a length-prefixed blob.
#include <cstdlib>
#include <cstring>

#include "catalogue/chains.h"
#include "fuzz_support.h"
#include "vboard/firmware/firmware_lock_holder.h"
#include "vboard/firmware/acpi_table_builder.h"
#include "vboard/devices/smbus_controller.h"

namespace {

// The items that take lists from the host, by id.
const uint32_t kListItems[] = {
    0x030D0012, 0x030D0022, 0x030D0026, 0x030D0028,  // CPU internal voltages
    0x04060022,                                      // SIO Fan Source (pairs)
    0x040D002B,                                      // VEER FAN Multi Source Switch
    0x040D007D, 0x040D006D,                          // low-speed control switches
};
constexpr size_t kMaxCalls = 8;
constexpr size_t kMaxList = 0x200;

size_t registry_index(vboard::Board &b, uint32_t id) {
    for (size_t i = 0; i < b.registry.size(); ++i) {
        uint32_t descriptor[10] = {};
        b.registry.info(i, descriptor);
        if (descriptor[0] == id) return i;
    }
    return b.registry.size();
}

void require_free_locks(vboard::Board &b) {
    const uint32_t word = b.memory.read32(vboard::Board::get().acpi().global_lock_address());
    fuzz::require(!(word & 2) || vboard::Board::get().global_lock().owns(), "the Global Lock is left held");
    fuzz::require(!vboard::Board::get().smbus().semaphore_taken() || vboard::Board::get().smbus().firmware_holds_semaphore(),
                  "the SMBus semaphore is left held");
}

}  // namespace

FUZZ_SEEDS(seeds) {
    // Each list item's own list as its get gives it, set back; then the same list cut
    // short by one byte.
    vboard::Board &b = fuzz::fresh_board();
    RunChains();
    for (size_t k = 0; k < std::size(kListItems); ++k) {
        const size_t i = registry_index(b, kListItems[k]);
        if (i == b.registry.size()) continue;
        std::vector<uint8_t> list(kMaxList, 0);
        uint32_t status[8] = {};
        status[2] = 2;  // a fan number for the source items
        status[6] = uint32_t(list.size());
        status[7] = uint32_t(reinterpret_cast<uintptr_t>(list.data()));
        b.registry.get(i, status);
        const uint32_t length = status[6] <= list.size() ? status[6] : 0;
        fuzz::Bytes got(list.begin(), list.begin() + length);
        if (got.empty()) got = {0x01, 0x01};  // the switch and mode bytes
        fuzz::Writer w;
        w.u8(uint8_t(k)).u8(1).u32(2).u32(3).blob(got);
        w.u8(uint8_t(k)).u8(0).u32(2).u32(0).blob(fuzz::Bytes(kMaxList, 0));
        seeds.add("list_" + std::to_string(k), w.out);
        got.pop_back();
        fuzz::Writer cut;
        cut.u8(uint8_t(k)).u8(1).u32(2).u32(3).blob(got);
        seeds.add("cut_" + std::to_string(k), cut.out);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::fresh_module_life();
    fuzz::Reader in(data, size);
    vboard::Board &b = fuzz::fresh_board();
    RunChains();
    fuzz::require_balanced(0, 0, "registration");
    for (size_t call = 0; call < kMaxCalls && in.left(); ++call) {
        const uint8_t selector = in.u8();
        const bool set = in.u8() & 1;
        const uint32_t value = in.u32(), operation = in.u32();
        const fuzz::Bytes list = in.blob(kMaxList);
        size_t i = selector < std::size(kListItems) ? registry_index(b, kListItems[selector])
                                                      : selector - std::size(kListItems);
        if (i >= b.registry.size()) continue;
        // Exactly the bytes the host hands over (one byte when it hands none, so the
        // pointer is a real one).
        uint8_t *buffer = static_cast<uint8_t *>(std::malloc(list.empty() ? 1 : list.size()));
        if (!list.empty()) std::memcpy(buffer, list.data(), list.size());
        uint32_t status[8] = {0xFFFFFFFF, 0, value, operation, 0, 0, uint32_t(list.size()),
                              uint32_t(reinterpret_cast<uintptr_t>(buffer))};
        if (set)
            b.registry.set(i, status);
        else
            b.registry.get(i, status);
        std::free(buffer);
        fuzz::require_balanced(0, 0, set ? "an item's set" : "an item's get");
        require_free_locks(b);
    }
    return 0;
}
