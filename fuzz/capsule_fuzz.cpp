// The update module on arbitrary capsules and arbitrary firmware answers: the "WXTB"
// search on an arbitrary DSDT and descriptor, the secure-flash set-up, information,
// load and verification with arbitrary status answers, and the exported check and
// update calls on the capsule bytes.
//
// Input: a flag byte, the DSDT and the "WXTB" descriptor as length-prefixed blobs
// (written over the board's own when the flags say so, else read and left), the caller
// id and update flags, the firmware's answers as a length-prefixed blob (read from its
// front as the SMIs happen), then the capsule's first bytes (everything left), over the
// board's own capsule (unsigned or signed, as the demo makes them) or over erased bytes.
#include <algorithm>
#include <cstdlib>

#include "fuzz_support.h"
#include "fwupdate/dsdt_object.h"
#include "fwupdate/firmware_records.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/secure_flash.h"
#include "fwupdate/tansy.h"
#include "signing_key.h"
#include "update_regions.h"
#include "tools/common/capsule_signing.h"

namespace {

constexpr uint8_t kNoWxtb = 0x01;
constexpr uint8_t kSecureDirect = 0x02;   // the secure-flash calls one by one, too
constexpr uint8_t kFuzzedTables = 0x04;   // the DSDT and descriptor blobs replace the board's
constexpr uint8_t kBoardCapsule = 0x08;   // the capsule bytes lie over the board's capsule ...
constexpr uint8_t kSignedCapsule = 0x10;  // ... the signed one (else over erased bytes)

constexpr size_t kDsdtRoom = 0xC000;
constexpr size_t kDescriptorRoom = 0x40;
constexpr size_t kAnswersRoom = 0x400;
// The input's capsule bytes are cut to this much: the 64 KiB load chunks are what
// matters; the rest of the capsule is the board's.
constexpr size_t kCapsuleMax = 0x30000;

// The firmware's answers fuzzed, after the board's handler has run.
const fuzz::Answer kAnswers[] = {
    {kSmiSecureInfo, fuzz::request_address, 0, 2},        // available, enabled
    {kSmiSecureLoad, fuzz::request_address, 16, 1},       // the load's status byte
    {kSmiSecureVerify, fuzz::request_address, 29, 1},     // the verification's status
    {0x20, fuzz::request_address, 16, 1},                  // flash function status bytes
    {0x21, fuzz::request_address, 16, 1},
    {0x22, fuzz::request_address, 16, 1},
    {0x23, fuzz::request_address, 16, 1},
    {0x24, fuzz::request_address, 16, 1},
};

// The exported calls that take the capsule. The update flows' own checks (capsule
// layout, record-store merge, "BSA_" carry-over, identity-block search) run behind
// these exports once they land; a flow with an entry point of its own (a helper taking
// flash and capsule bytes) gets a row here, and its seeds a line in FUZZ_SEEDS below.
struct CapsuleCall {
    const char *name;
    uint32_t (*call)(uint8_t *capsule, uint32_t flags);
};
const CapsuleCall kCapsuleCalls[] = {
    {"ZEPH_check_bios_image", [](uint8_t *c, uint32_t f) { return ZEPH_check_bios_image(c, nullptr, f); }},
    {"ZEPH_update_bios_firmware", [](uint8_t *c, uint32_t f) { return ZEPH_update_bios_firmware(c, nullptr, f); }},
};

void write_blob(vboard::Board &b, uint32_t at, const fuzz::Bytes &bytes) {
    if (at) b.memory.write(at, bytes.data(), bytes.size());
}

// The board's flash as the demo changes it (a byte of every block of "FV_US_MR_ROM"),
// so that an update of it writes.
fuzz::Bytes demo_rom() {
    fuzz::fresh_board();
    fuzz::Bytes rom = fuzz::dev::flash().chip.contents();
    for (uint32_t b = 0; b < 0x10000; b += 0x1000) rom[0xCC0800 + b] ^= 0xFF;
    return rom;
}
fuzz::Bytes signed_capsule_of(fuzz::Bytes capsule) {
    std::string error;
    fuzz::require(tools::sign_capsule(capsule, fuzz::signing_key().private_key_path, error), "signing");
    return capsule;
}

// A whole capsule file the input's bytes are laid over, and the copy handed to the
// module: after each input the bytes it changed are put back, the input's front and
// what the module merges into the image (the record store, "FV_US_MAIN") at the ROM
// offset the header names.
struct CapsuleBase {
    fuzz::Bytes original, sent;
    explicit CapsuleBase(fuzz::Bytes bytes) : original(std::move(bytes)), sent(original) {}
    uint8_t *lay(const fuzz::Bytes &front) {
        std::copy(front.begin(), front.end(), sent.begin());
        const uint32_t rom = uint32_t(sent[28]) | uint32_t(sent[29]) << 8;  // RomImageOffset
        const fuzz::FlashRange main = fuzz::rom_area("FV_US_MAIN");
        changed_ = {{0, front.size()}, {rom + kRecordStoreOffset, kRecordStoreSize}, {rom + main.offset, main.size}};
        return sent.data();
    }
    void put_back() {
        for (const auto &[at, length] : changed_) {
            const size_t from = std::min(at, sent.size()), to = std::min(at + length, sent.size());
            std::copy(original.begin() + long(from), original.begin() + long(to), sent.begin() + long(from));
        }
    }

private:
    std::vector<std::pair<size_t, size_t>> changed_;
};
CapsuleBase &capsule_base(uint8_t flags) {
    static CapsuleBase erased(fuzz::Bytes(kCapsuleSize, 0xFF));
    static CapsuleBase board(tools::make_capsule(demo_rom()));
    static CapsuleBase signed_board(signed_capsule_of(board.original));
    if (!(flags & kBoardCapsule)) return erased;
    return flags & kSignedCapsule ? signed_board : board;
}

}  // namespace

FUZZ_SEEDS(seeds) {
    // The board's own capsules, unsigned and signed (as the demo makes them), their
    // header and first block in the input; the same cut over erased bytes; and short
    // erased capsules. The board's DSDT and descriptor are in every seed, to be
    // mutated when the flags take them.
    const fuzz::Bytes plain = tools::make_capsule(demo_rom()), signed_capsule = signed_capsule_of(plain);
    const auto cut = [](const fuzz::Bytes &c, size_t n) { return fuzz::Bytes(c.begin(), c.begin() + long(n)); };
    struct Variant {
        const char *name;
        uint8_t flags;
        uint32_t caller;
        uint32_t update_flags;
        fuzz::Bytes capsule;
    };
    const Variant variants[] = {
        {"wxtb_small_capsule", kFuzzedTables | kSecureDirect, 0xFFFFFFFF, 0, fuzz::Bytes(0x100, 0xFF)},
        {"wxtb_two_chunks", kFuzzedTables | kSecureDirect, 0x0000, 0x10, fuzz::Bytes(0x10100, 0xFF)},
        {"no_wxtb", kNoWxtb | kSecureDirect, 0x0001, 0x80000000, fuzz::Bytes(0x80, 0xFF)},
        {"board_capsule", kBoardCapsule, 0x0100, 0, cut(plain, 0x2000)},
        {"board_capsule_validate", kBoardCapsule | kSecureDirect, 0x0100, 0x80000000, cut(plain, 0x1100)},
        {"board_capsule_own_tables", kBoardCapsule | kFuzzedTables, 0x0100, 0, cut(plain, 0x2000)},
        {"signed_capsule", kBoardCapsule | kSignedCapsule, 0x0100, 0, cut(signed_capsule, 0x2000)},
        {"signed_header_runtime", kBoardCapsule | kSignedCapsule | kNoWxtb, 0x0300, 0x10, cut(signed_capsule, 0x1000)},
        {"header_over_erased", kFuzzedTables, 0x0100, 0, cut(plain, 0x1100)},
    };
    for (const Variant &v : variants) {
        fuzz::fresh_board();
        const vboard::AcpiTables &t = fuzz::dev::acpi();
        const uint32_t descriptor = fuzz::dev::flash().wxtb.descriptor;
        fuzz::Writer w;
        w.u8(v.flags);
        w.blob(fuzz::board_bytes(t.dsdt, fuzz::dev::board().memory.read32(t.dsdt + 4)));
        w.blob(fuzz::board_bytes(descriptor, 32));
        w.u32(v.caller).u32(v.update_flags);
        w.blob({});  // the board's answers
        w.raw(v.capsule);
        seeds.add(v.name, w.out);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::fresh_module_life();
    fuzz::Reader in(data, size);
    const uint8_t flags = in.u8();
    CapsuleBase &base = capsule_base(flags);  // (made on first use with a board of its own)
    vboard::Board &b = fuzz::fresh_board(flags & kNoWxtb ? vboard::Json::parse(R"({"flash": {"wxtb": false}})")
                                                         : vboard::Json::object());
    const vboard::AcpiTables &t = fuzz::dev::acpi();
    const fuzz::Bytes dsdt = in.blob(kDsdtRoom), descriptor = in.blob(kDescriptorRoom);
    if (flags & kFuzzedTables) {
        write_blob(b, t.dsdt, dsdt);
        write_blob(b, fuzz::dev::flash().wxtb.descriptor, descriptor);
    }
    const uint32_t caller = in.u32();
    const uint32_t update_flags = in.u32();
    // The answers are read from their blob's front as the SMIs happen.
    const fuzz::Bytes answer_bytes = in.blob(kAnswersRoom);
    fuzz::Reader answers(answer_bytes.data(), answer_bytes.size());
    fuzz::install_answers(b, kAnswers, answers);
    fuzz::Bytes capsule = in.rest();
    if (capsule.size() > kCapsuleMax) capsule.resize(kCapsuleMax);

    // The "WXTB" search alone gives back all it took.
    {
        DsdtDiscovery discovery = {};
        FindDsdtObject(discovery, "WXTB", sizeof(SecureFlashDescriptor));
        ReleaseDsdtDiscovery(discovery);
        fuzz::require_nothing_kept("a released WXTB discovery");
    }

    if (flags & kSecureDirect) {
        // The secure-flash state is kept for the module's life, and nothing else.
        if (SecureFlashSetup()) {
            SecureFlashAvailable();
            SecureLoadCapsule(capsule.data(), uint32_t(capsule.size()));
            SecureVerify(update_flags, uint32_t(capsule.size()));
        }
        fuzz::require_only_secure_flash_kept({}, "the secure-flash calls");
    }

    *static_cast<volatile uint32_t *>(&ZEPH_caller_id) = caller;
    // The whole capsule file a host hands over: the input's bytes over the board's
    // capsule or over erased bytes.
    uint8_t *image = base.lay(capsule);
    // The exports set up the secure-flash state themselves when the direct calls did
    // not: it may appear during a call and is kept for the module's life.
    for (const CapsuleCall &c : kCapsuleCalls) {
        c.call(image, update_flags);
        fuzz::require_only_secure_flash_kept({}, c.name);
    }
    base.put_back();
    return 0;
}
