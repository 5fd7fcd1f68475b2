// The update flows' own checks on arbitrary flash and capsule bytes: the identity-block
// search on any buffer, the record-store merge and the "BSA_" carry-over on arbitrary
// record stores in the image and the flash, and the capsule checks of a validation run
// on a capsule of the board's own firmware with arbitrary header, identity-block and
// store bytes, under arbitrary variable-service and secure-flash status answers.
//
// Input: a selector byte, then what that path reads (see each case).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "fwupdate/firmware_records.h"
#include "fwupdate/identity_search.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/record_store.h"
#include "fwupdate/tansy.h"
#include "tools/common/capsule_signing.h"
#include "vboard/firmware/flash_firmware.h"
#include "vboard/firmware/update_variable_service.h"

namespace {

enum Path : uint8_t { kIdentitySearch, kRecordStore, kCapsuleChecks, kPreChecks, kPaths };

uint32_t variable_request(const VanduRegisterBlock &) { return vboard::Board::get().variable_service().anvm.request; }

// The firmware's answers fuzzed in the capsule and pre-check paths.
const fuzz::Answer kAnswers[] = {
    {0xEF, variable_request, 0, 4},                     // the variable service's status word
    {0xEF, variable_request, 24, 4},                    // and its result word
    {kSmiSecureInfo, fuzz::request_address, 0, 2},     // available, enabled
    {kSmiSecureLoad, fuzz::request_address, 16, 1},
    {kSmiSecureVerify, fuzz::request_address, 29, 1},
    {0x21, fuzz::request_address, 16, 1},               // flash read status
};

constexpr uint32_t kWritingCaller = 0x0100;
// "FV_US_MAIN" in the board's layout, where the "BSA_" record is carried over.
constexpr uint32_t kUsMain = 0x690000, kUsMainSize = 0x40000;

// The board's flash image, and a capsule of it, made once; what an input changes is
// put back after it.
const fuzz::Bytes &board_flash() {
    static const fuzz::Bytes flash = [] {
        fuzz::fresh_board();
        return vboard::Board::get().flash().chip.contents();
    }();
    return flash;
}
fuzz::Bytes &capsule_of_board() {
    static fuzz::Bytes capsule = tools::make_capsule(board_flash());
    return capsule;
}

// Writes `bytes` into `buffer` at `at` (cut to the buffer) and remembers how to undo it.
struct Patch {
    fuzz::Bytes &buffer;
    const fuzz::Bytes &original;
    size_t at, length;
    Patch(fuzz::Bytes &b, const fuzz::Bytes &o, size_t where, const fuzz::Bytes &bytes)
        : buffer(b), original(o), at(std::min(where, b.size())),
          length(std::min(bytes.size(), b.size() - std::min(where, b.size()))) {
        std::copy(bytes.begin(), bytes.begin() + long(length), buffer.begin() + long(at));
    }
    ~Patch() { std::copy(original.begin() + long(at), original.begin() + long(at + length), buffer.begin() + long(at)); }
};

}  // namespace

FUZZ_SEEDS(seeds) {
    const fuzz::Bytes &flash = board_flash();
    const fuzz::Bytes store(flash.begin() + kRecordStoreOffset,
                            flash.begin() + kRecordStoreOffset + kRecordStoreSize);
    // The identity block as it sits in the flash, with some bytes around it.
    const int64_t id = FindFirmwareIdBlock(flash.data(), uint32_t(flash.size()));
    if (id >= 0) {
        const size_t from = size_t(id) > 0x200 ? size_t(id) - 0x200 : 0;
        fuzz::Writer w;
        w.u8(kIdentitySearch).raw(fuzz::Bytes(flash.begin() + long(from), flash.begin() + long(id) + 0x400));
        seeds.add("identity_block", w.out);
    }
    fuzz::Writer same;
    same.u8(kRecordStore).blob(store).blob(store).u32(0).u32(0).blob({}).blob({});
    seeds.add("record_store_same", same.out);
    fuzz::Writer empty;
    empty.u8(kRecordStore).blob(store).blob(fuzz::Bytes(kRecordStoreSize, 0xFF)).u32(0).u32(0).blob({}).blob({});
    seeds.add("record_store_erased_flash", empty.out);
    const fuzz::Bytes &capsule = capsule_of_board();
    fuzz::Writer header;
    header.u8(kCapsuleChecks).u32(0).blob(fuzz::Bytes(capsule.begin(), capsule.begin() + kCapsuleHeaderSize))
        .blob(store).blob({});
    seeds.add("capsule_header", header.out);
    fuzz::Writer pre;
    pre.u8(kPreChecks).u8(3).raw(fuzz::Bytes(16, 0));
    seeds.add("pre_check_3", pre.out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::fresh_module_life();
    fuzz::Reader in(data, size);
    const uint8_t path = in.u8() % kPaths;
    if (path == kIdentitySearch) {
        // Any bytes, exactly as long as the input gives them.
        const fuzz::Bytes rest = in.rest();
        uint8_t *buffer = static_cast<uint8_t *>(std::malloc(rest.empty() ? 1 : rest.size()));
        if (!rest.empty()) std::memcpy(buffer, rest.data(), rest.size());
        // The answer is where the signature starts; whether the whole block fits is the
        // reader's check.
        const int64_t at = FindFirmwareIdBlock(buffer, uint32_t(rest.size()));
        fuzz::require(at < 0 || uint64_t(at) + sizeof kIdBlockSignature <= rest.size(),
                      "an identity signature past the buffer");
        std::free(buffer);
        return 0;
    }
    if (path == kRecordStore) {
        // Arbitrary record stores in the image and in the flash, and arbitrary bytes in
        // "FV_US_MAIN" (where the "BSA_" record lives) of both; the rest the board's.
        fuzz::fresh_board();
        static fuzz::Bytes image = board_flash(), flash = board_flash();
        const fuzz::Bytes &board = board_flash();
        {
            Patch image_store(image, board, kRecordStoreOffset, in.blob(kRecordStoreSize));
            Patch flash_store(flash, board, kRecordStoreOffset, in.blob(kRecordStoreSize));
            const uint32_t image_at = in.u32() % kUsMainSize, flash_at = in.u32() % kUsMainSize;
            Patch image_main(image, board, kUsMain + image_at, in.blob(kUsMainSize - image_at));
            Patch flash_main(flash, board, kUsMain + flash_at, in.blob(kUsMainSize - flash_at));
            MergeRecordStore(image.data(), flash.data());
            CarryOverBsaRecord(image.data(), flash.data());
            fuzz::require_balanced(0, 0, "the record-store merge");
            // Only the image's record store and "FV_US_MAIN" may change.
            const auto same = [&](size_t from, size_t to) {
                return std::equal(image.begin() + long(from), image.begin() + long(to), board.begin() + long(from));
            };
            fuzz::require(same(0, kRecordStoreOffset) &&
                              same(kRecordStoreOffset + kRecordStoreSize, kUsMain) &&
                              same(kUsMain + kUsMainSize, image.size()),
                          "the merge wrote outside the record store and FV_US_MAIN");
        }
        // The merge's own writes go back too.
        std::copy(board.begin() + kRecordStoreOffset, board.begin() + kRecordStoreOffset + kRecordStoreSize,
                  image.begin() + kRecordStoreOffset);
        std::copy(board.begin() + kUsMain, board.begin() + kUsMain + kUsMainSize, image.begin() + kUsMain);
        return 0;
    }
    vboard::Board &b = fuzz::fresh_board();
    fuzz::install_answers(b, kAnswers, in);
    *static_cast<volatile uint32_t *>(&ZEPH_caller_id) = kWritingCaller;
    const size_t maps = b.memory.live_mappings(), allocs = b.memory.live_allocations();
    // The secure-flash state and the variable service's buffers are kept for the
    // module's life (at most what the fault matrix allows for them).
    const size_t kLifeLongMappings = 4 + 4 + 4, kLifeLongAllocations = 1 + 4 + 4;
    if (path == kPreChecks) {
        uint32_t result = 0;
        ZEPH_platform_specific_update_pre_check(in.u8() % 5, &result);
        fuzz::require_balanced(maps + kLifeLongMappings, allocs + kLifeLongAllocations, "a pre-check");
        return 0;
    }
    // A validation run of the board's own capsule with arbitrary header bytes, bytes
    // at an offset of the ROM image and an arbitrary record store in the capsule.
    const uint32_t flags = in.u32() & ~FLAG_RUNTIME_VERIFY;
    fuzz::Bytes &capsule = capsule_of_board();
    static const fuzz::Bytes original = capsule_of_board();
    Patch header(capsule, original, 0, in.blob(kCapsuleHeaderSize));
    Patch store(capsule, original, kCapsuleHeaderSize + kRecordStoreOffset, in.blob(kRecordStoreSize));
    const uint32_t where = in.u32() % kFlashSize;
    Patch rom(capsule, original, kCapsuleHeaderSize + where, in.blob(0x1000));
    ZEPH_check_bios_image(capsule.data(), nullptr, flags);
    fuzz::require_balanced(maps + kLifeLongMappings, allocs + kLifeLongAllocations, "a validation run");
    fuzz::require(vboard::Board::get().flash().chip.changed_sectors().empty(), "a validation run changed the flash");
    return 0;
}
