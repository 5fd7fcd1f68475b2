// The update flows' own checks on arbitrary flash and capsule bytes: the identity-block
// search on any buffer, the record-store merge and the "BSA_" carry-over on arbitrary
// record stores in the image and the flash, and the capsule checks of a validation run
// on a capsule of the board's own firmware with arbitrary header, identity-block and
// store bytes, under arbitrary variable-service and secure-flash status answers.
//
// Input: a selector byte, then what that path reads (see each case).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <sys/mman.h>

#include "fuzz_support.h"
#include "fwupdate/firmware_records.h"
#include "fwupdate/identity_search.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/record_store.h"
#include "fwupdate/tansy.h"
#include "tools/common/capsule_signing.h"
#include "update_regions.h"
#include "vboard/core/page_bytes.h"

namespace {

enum Path : uint8_t { kIdentitySearch, kRecordStore, kCapsuleChecks, kPreChecks, kPaths };

uint32_t variable_request(const VanduRegisterBlock &) { return fuzz::dev::update_variables().anvm.request; }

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
        return fuzz::dev::flash().chip.contents();
    }();
    return flash;
}
fuzz::Bytes &capsule_of_board() {
    static fuzz::Bytes capsule = tools::make_capsule(board_flash());
    return capsule;
}

// The image the record-store merge runs on: the board's flash in page-aligned memory
// whose pages outside the record store and "FV_US_MAIN" are read-only, so a merge that
// writes anywhere else faults where it writes (no compare of the 16 MiB after it).
uint8_t *merge_image() {
    static const vboard::PageBytes image = [] {
        vboard::PageBytes bytes = vboard::page_bytes(kFlashSize, vboard::PageUse::Whole);
        std::copy(board_flash().begin(), board_flash().end(), bytes.get());
        const auto read_only = [&](uint32_t from, uint32_t to) {
            fuzz::require(::mprotect(bytes.get() + from, to - from, PROT_READ) == 0, "the image's read-only pages");
        };
        static_assert(kRecordStoreOffset % 0x1000 == 0 && kRecordStoreSize % 0x1000 == 0 && kUsMain % 0x1000 == 0 &&
                          kUsMainSize % 0x1000 == 0,
                      "the regions the merge writes are whole pages");
        read_only(0, kRecordStoreOffset);
        read_only(kRecordStoreOffset + kRecordStoreSize, kUsMain);
        read_only(kUsMain + kUsMainSize, kFlashSize);
        return bytes;
    }();
    return image.get();
}

// Writes `bytes` into `buffer` at `at` (cut to the buffer) and remembers how to undo it.
struct Patch {
    uint8_t *buffer;
    const uint8_t *original;
    size_t at, length;
    Patch(uint8_t *b, size_t size, const uint8_t *o, size_t where, const fuzz::Bytes &bytes)
        : buffer(b), original(o), at(std::min(where, size)),
          length(std::min(bytes.size(), size - std::min(where, size))) {
        std::copy(bytes.begin(), bytes.begin() + long(length), buffer + at);
    }
    Patch(fuzz::Bytes &b, const fuzz::Bytes &o, size_t where, const fuzz::Bytes &bytes)
        : Patch(b.data(), b.size(), o.data(), where, bytes) {}
    ~Patch() { std::copy(original + at, original + at + length, buffer + at); }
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
    // Update runs: a changed byte in the first block of "FV_US_MR_ROM" and of
    // "FV_US_MAIN" (whose volume header the verify leaves out), and a changed block
    // inside "FV_MAIN".
    const std::vector<fuzz::FlashRange> &areas = fuzz::written_areas(~0u);
    for (uint32_t i = 0; i < areas.size(); ++i) {
        const std::string name = areas[i].what;
        if (name != "FV_US_MR_ROM" && name != "FV_US_MAIN") continue;
        fuzz::Bytes head(flash.begin() + areas[i].offset, flash.begin() + areas[i].offset + 0x100);
        head[0xF0] ^= 0xFF;
        fuzz::Writer update;
        update.u8(kCapsuleChecks).u32(0).blob({}).blob({}).u32(i).blob(head).u8(3);
        seeds.add("update_head_of_" + name, update.out);
    }
    const fuzz::FlashRange fv_main = fuzz::rom_area("FV_MAIN");
    fuzz::Writer inside;
    inside.u8(kCapsuleChecks).u32(0).blob({}).blob({}).u32(fv_main.offset + 0x3000).blob(fuzz::Bytes(0x10, 0)).u8(1);
    seeds.add("update_inside_FV_MAIN", inside.out);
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
        uint8_t *image = merge_image();
        static fuzz::Bytes flash = board_flash();
        const fuzz::Bytes &board = board_flash();
        {
            Patch image_store(image, kFlashSize, board.data(), kRecordStoreOffset, in.blob(kRecordStoreSize));
            Patch flash_store(flash, board, kRecordStoreOffset, in.blob(kRecordStoreSize));
            const uint32_t image_at = in.u32() % kUsMainSize, flash_at = in.u32() % kUsMainSize;
            Patch image_main(image, kFlashSize, board.data(), kUsMain + image_at, in.blob(kUsMainSize - image_at));
            Patch flash_main(flash, board, kUsMain + flash_at, in.blob(kUsMainSize - flash_at));
            // Only the image's record store and "FV_US_MAIN" may change: its other
            // pages are read-only.
            MergeRecordStore(image, flash.data());
            CarryOverBsaRecord(image, flash.data());
            fuzz::require_nothing_kept("the record-store merge");
        }
        // The merge's own writes go back too.
        std::copy(board.begin() + kRecordStoreOffset, board.begin() + kRecordStoreOffset + kRecordStoreSize,
                  image + kRecordStoreOffset);
        std::copy(board.begin() + kUsMain, board.begin() + kUsMain + kUsMainSize, image + kUsMain);
        return 0;
    }
    vboard::Board &b = fuzz::fresh_board();
    fuzz::install_answers(b, kAnswers, in);
    *static_cast<volatile uint32_t *>(&ZEPH_caller_id) = kWritingCaller;
    // The secure-flash state is kept for the module's life; the variable service gives
    // back all it took when it closes.
    if (path == kPreChecks) {
        uint32_t result = 0;
        ZEPH_platform_specific_update_pre_check(in.u8() % 5, &result);
        fuzz::require_only_secure_flash_kept({}, "a pre-check");
        return 0;
    }
    // A validation run of the board's own capsule with arbitrary header bytes, bytes
    // at an offset of the ROM image and an arbitrary record store in the capsule; then,
    // when the input's last byte asks, an update run of it from a caller that writes
    // the flash (with the bytes at the start of an image area: the verify skip).
    const uint32_t flags = in.u32() & ~FLAG_RUNTIME_VERIFY;
    fuzz::Bytes &capsule = capsule_of_board();
    static const fuzz::Bytes original = capsule_of_board();
    // The capsule as the input made it, before the module merges into it.
    static fuzz::Bytes reference = capsule_of_board();
    const fuzz::Bytes header_bytes = in.blob(kCapsuleHeaderSize), store_bytes = in.blob(kRecordStoreSize);
    const uint32_t where = in.u32();
    const fuzz::Bytes rom_bytes = in.blob(0x1000);
    const uint8_t then = in.u8();  // bit 0: an update run follows; bit 1: `where` names an area
    uint32_t at = where % kFlashSize;
    if (then & 2) {
        const std::vector<fuzz::FlashRange> &areas = fuzz::written_areas(~0u);
        at = areas[where % areas.size()].offset + (where >> 8) % 0x1000;
    }
    Patch header(capsule, original, 0, header_bytes), header_kept(reference, original, 0, header_bytes);
    Patch store(capsule, original, kCapsuleHeaderSize + kRecordStoreOffset, store_bytes),
        store_kept(reference, original, kCapsuleHeaderSize + kRecordStoreOffset, store_bytes);
    Patch rom(capsule, original, kCapsuleHeaderSize + at, rom_bytes),
        rom_kept(reference, original, kCapsuleHeaderSize + at, rom_bytes);
    // What the module merges into the capsule (the record store, "FV_US_MAIN" at the
    // ROM offset the header names) is put back after the runs.
    const uint32_t rom_offset = uint32_t(capsule[28]) | uint32_t(capsule[29]) << 8;  // RomImageOffset
    const auto put_back_merges = [&] {
        for (const auto &[offset, size] : {std::pair{kRecordStoreOffset, kRecordStoreSize}, std::pair{kUsMain, kUsMainSize}}) {
            const size_t from = std::min<size_t>(rom_offset + offset, capsule.size());
            const size_t to = std::min<size_t>(rom_offset + uint64_t(offset) + size, capsule.size());
            std::copy(original.begin() + long(from), original.begin() + long(to), capsule.begin() + long(from));
        }
    };
    ZEPH_check_bios_image(capsule.data(), nullptr, flags);
    fuzz::require_only_secure_flash_kept({}, "a validation run");
    vboard::SpiFlash &chip = fuzz::dev::flash().chip;
    fuzz::require(chip.changed_sectors().empty(), "a validation run changed the flash");
    if (!(then & 1)) {
        put_back_merges();
        return 0;
    }

    const uint32_t write_flags = flags & fuzz::kWriteRunFlags;
    const uint32_t updated = ZEPH_update_bios_firmware(capsule.data(), nullptr, write_flags);
    fuzz::require_only_secure_flash_kept({}, "an update run");
    if (updated == ZEPH_OK && rom_offset + uint64_t(kFlashSize) <= reference.size()) {
        // Where neither the input nor the run changed a block, flash, previous flash and
        // image are the board's flash (when the image sits where the board's capsule
        // has it; else every block is compared).
        std::set<uint32_t> blocks = chip.changed_sectors();
        for (uint32_t s = at / 0x1000; !rom_bytes.empty() && s <= (at + rom_bytes.size() - 1) / 0x1000; ++s)
            blocks.insert(s);
        const std::string differs =
            fuzz::update_result_differs(board_flash().data(), reference.data() + rom_offset, chip.data(), write_flags,
                                        false, rom_offset == kCapsuleHeaderSize ? &blocks : nullptr);
        if (!differs.empty()) std::fprintf(stderr, "fuzz: update answered 0: %s\n", differs.c_str());
        fuzz::require(differs.empty(), "an update that answered 0 left the flash unlike the image");
    }
    put_back_merges();
    return 0;
}
