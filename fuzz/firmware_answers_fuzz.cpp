// The firmware's answers with arbitrary values: every SMI the code raises is first
// carried out by the board's own handler, then the input overwrites what that handler
// left for the caller (the variable mailbox record's words, ...). Every item the
// registry receives is then read, and written back with what it read, so new items
// are fuzzed the day they join a chain.
//
// Input: a flag byte, then per answer a selector byte and the answer's bytes.
#include <cstring>

#include "catalogue/chains.h"
#include "firmware/variable_mailbox.h"
#include "hw/smbus.h"
#include "fuzz_support.h"
#include "vboard/devices/smbus_controller.h"
#include "vboard/firmware/variable_store.h"

namespace {

constexpr uint8_t kSetItems = 0x01;
constexpr uint8_t kReadVariableDirectly = 0x02;
constexpr uint8_t kSmbusBlock = 0x04;  // a block read against an arbitrary block count

// The answers fuzzed. A new one (the update module's variable service status word,
// SMBus block counts behind an SMI, the overclocking mailbox...) is one row here.
const fuzz::Answer kAnswers[] = {
    // The mailbox record's offset, width, value and command words.
    {0x90, [](const VanduRegisterBlock &) { return vboard::Board::get().variables().mailbox; }, 0, 16},
};

}  // namespace

FUZZ_SEEDS(seeds) {
    // The board's answers as they are, the board's record written back over itself,
    // and wide values in the width and value words.
    seeds.add("board_answers", fuzz::Bytes(1 + 64 * 17, 0));
    fuzz::Writer same;
    same.u8(kSetItems);
    fuzz::fresh_board();
    const uint32_t record = vboard::Board::get().variables().mailbox;
    for (int i = 0; i < 64; ++i) same.u8(1).raw(fuzz::board_bytes(record, 16));
    seeds.add("board_record_written_back", same.out);
    fuzz::Writer wide;
    wide.u8(kSetItems | kReadVariableDirectly).u16(0x10).u8(4);
    for (int i = 0; i < 64; ++i) wide.u8(1).u32(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0);
    seeds.add("wide_values", wide.out);
    fuzz::Writer block;
    block.u8(kSmbusBlock).u8(0).u8(16).u8(32);
    seeds.add("smbus_block_count_above_length", block.out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::fresh_module_life();
    fuzz::Reader in(data, size);
    const uint8_t flags = in.u8();
    vboard::Board &b = fuzz::fresh_board();
    fuzz::install_answers(b, kAnswers, in);

    if (flags & kReadVariableDirectly) {
        static const EfiGuid kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5,
                                           {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
        ReadFirmwareVariable(u"Setup", &kSetupGuid, in.u16(), in.u8() % 5);
        fuzz::require_balanced(0, 0, "ReadFirmwareVariable");
    }

    if (flags & kSmbusBlock) {
        // The device announces an arbitrary block count; the caller's buffer holds
        // exactly what it asks for.
        const uint8_t address = 0x50, start = in.u8();
        const uint32_t length = in.u8();
        auto device = std::make_shared<vboard::SmbusRegisterFile>();
        device->block_count = in.u8();
        for (uint32_t r = 0; r < 256; ++r) device->registers[r] = uint8_t(r);
        vboard::Board::get().smbus().attach(address, device);
        std::vector<uint8_t> buffer(length ? length : 1);
        SmbusReadBlock(address, start, length, buffer.data());
        fuzz::require(!vboard::Board::get().smbus().semaphore_taken(), "the SMBus semaphore is left held");
    }

    RunChains();
    fuzz::require_balanced(0, 0, "registration");
    for (size_t i = 0; i < b.registry.size(); ++i) {
        uint32_t descriptor[10] = {};
        b.registry.info(i, descriptor);
        uint32_t status[8] = {};
        b.registry.get(i, status);
        fuzz::require_balanced(0, 0, "an item's get");
        if (flags & kSetItems) {
            b.registry.set(i, status);
            fuzz::require_balanced(0, 0, "an item's set");
        }
    }
    return 0;
}
