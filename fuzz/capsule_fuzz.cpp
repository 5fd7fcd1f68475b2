// The update module on arbitrary capsules and arbitrary firmware answers: the "WXTB"
// search on an arbitrary DSDT and descriptor, the secure-flash set-up, information,
// load and verification with arbitrary status answers, and the exported check and
// update calls on the capsule bytes.
//
// Input: a flag byte, the DSDT and the "WXTB" descriptor as length-prefixed blobs
// written over the board's own, the caller id and update flags, then the capsule
// (everything left). The SMI answers are read from the front of what is left, as the
// SMIs happen.
#include <algorithm>
#include <cstdlib>

#include "fuzz_support.h"
#include "fwupdate/dsdt_object.h"
#include "fwupdate/firmware_records.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/secure_flash.h"
#include "fwupdate/tansy.h"
#include "signing_key.h"
#include "tools/common/capsule_signing.h"

namespace {

constexpr uint8_t kNoWxtb = 0x01;
constexpr uint8_t kSecureDirect = 0x02;  // the secure-flash calls one by one, too

constexpr size_t kDsdtRoom = 0xC000;
constexpr size_t kDescriptorRoom = 0x40;
// Capsules are cut to this much: the 64 KiB load chunks are what matters.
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

}  // namespace

FUZZ_SEEDS(seeds) {
    // The board's own capsules, unsigned and signed (as the demo makes them: a byte
    // of every block of "FV_US_MR_ROM" changed), cut to what the target reads; and
    // erased bytes, whose even bytes keep the board's answers.
    fuzz::fresh_board();
    fuzz::Bytes rom = fuzz::dev::flash().chip.contents();
    for (uint32_t b = 0; b < 0x10000; b += 0x1000) rom[0xCC0800 + b] ^= 0xFF;
    fuzz::Bytes plain = tools::make_capsule(rom), signed_capsule = plain;
    std::string error;
    fuzz::require(tools::sign_capsule(signed_capsule, fuzz::signing_key().private_key_path, error), "signing");
    const auto cut = [](const fuzz::Bytes &c, size_t n) { return fuzz::Bytes(c.begin(), c.begin() + long(n)); };
    struct Variant {
        const char *name;
        uint8_t flags;
        uint32_t caller;
        uint32_t update_flags;
        fuzz::Bytes capsule;
    };
    const Variant variants[] = {
        {"wxtb_small_capsule", kSecureDirect, 0xFFFFFFFF, 0, fuzz::Bytes(0x100, 0xFF)},
        {"wxtb_two_chunks", kSecureDirect, 0x0000, 0x10, fuzz::Bytes(0x10100, 0xFF)},
        {"no_wxtb", kNoWxtb | kSecureDirect, 0x0001, 0x80000000, fuzz::Bytes(0x80, 0xFF)},
        {"board_capsule", 0, 0x0100, 0, cut(plain, kCapsuleMax)},
        {"board_capsule_validate", kSecureDirect, 0x0100, 0x80000000, cut(plain, 0x1100)},
        {"signed_capsule", 0, 0x0100, 0, cut(signed_capsule, kCapsuleMax)},
        {"signed_header_runtime", kNoWxtb, 0x0300, 0x10, cut(signed_capsule, 0x1000)},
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
        w.raw(v.capsule);
        seeds.add(v.name, w.out);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::fresh_module_life();
    fuzz::Reader in(data, size);
    const uint8_t flags = in.u8();
    vboard::Board &b = fuzz::fresh_board(flags & kNoWxtb ? vboard::Json::parse(R"({"flash": {"wxtb": false}})")
                                                         : vboard::Json::object());
    const vboard::AcpiTables &t = fuzz::dev::acpi();
    write_blob(b, t.dsdt, in.blob(kDsdtRoom));
    write_blob(b, fuzz::dev::flash().wxtb.descriptor, in.blob(kDescriptorRoom));
    const uint32_t caller = in.u32();
    const uint32_t update_flags = in.u32();
    fuzz::Bytes capsule = in.rest();
    if (capsule.size() > kCapsuleMax) capsule.resize(kCapsuleMax);
    // The answers come from the capsule's bytes, read from its front as the SMIs happen.
    fuzz::Reader answers(capsule.data(), capsule.size());
    fuzz::install_answers(b, kAnswers, answers);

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
    // The capsule padded to a whole capsule file with erased bytes, as a host hands it
    // (one buffer for all inputs: only the bytes the last input wrote is refilled).
    static fuzz::Bytes image(kCapsuleSize, 0xFF);
    static size_t dirty = 0;
    std::fill(image.begin(), image.begin() + long(dirty), 0xFF);
    std::copy(capsule.begin(), capsule.end(), image.begin());
    dirty = capsule.size();
    // The exports set up the secure-flash state themselves when the direct calls did
    // not: it may appear during a call and is kept for the module's life.
    for (const CapsuleCall &c : kCapsuleCalls) {
        c.call(image.data(), update_flags);
        fuzz::require_only_secure_flash_kept({}, c.name);
    }
    return 0;
}
