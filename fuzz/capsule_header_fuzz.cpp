// The capsule header checks alone: arbitrary header bytes (GUID, sizes, ROM image
// offset) over a capsule of the board's firmware, any caller and flags outside a
// validation run (whose 16 MiB load capsule_fuzz and update_write_fuzz feed), with the
// secure-flash state set up once. A capsule passes only with the GUID, the sizes and a
// ROM image inside it; the pointer handed on is the offset the header gives; nothing is
// kept.
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "fwupdate/capsule_check.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/secure_flash.h"
#include "fwupdate/update_state.h"
#include "signing_key.h"
#include "tools/common/capsule_signing.h"

namespace {

constexpr uint8_t kReject = 0x01;

fuzz::Bytes &capsule() {
    static fuzz::Bytes c = [] {
        fuzz::fresh_board();
        return tools::make_capsule(fuzz::dev::flash().chip.contents());
    }();
    return c;
}

}  // namespace

FUZZ_SEEDS(seeds) {
    // The board's unsigned and signed headers, and the sizes and offsets one off.
    fuzz::Bytes signed_capsule = capsule();
    std::string error;
    fuzz::require(tools::sign_capsule(signed_capsule, fuzz::signing_key().private_key_path, error), "signing");
    const fuzz::Bytes plain(capsule().begin(), capsule().begin() + 0x100);
    const fuzz::Bytes sig(signed_capsule.begin(), signed_capsule.begin() + 0x100);
    const auto with = [](fuzz::Bytes h, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
        return h;
    };
    seeds.add("board_header", fuzz::Writer().u8(0).u16(0x0100).u32(0).raw(plain).out);
    seeds.add("signed_header", fuzz::Writer().u8(0).u16(0x0101).u32(0x10).raw(sig).out);
    seeds.add("header_size_800", fuzz::Writer().u8(0).u16(0x0100).u32(0).raw(with(plain, 16, 0x800)).out);
    seeds.add("capsule_size_short", fuzz::Writer().u8(0).u16(0x0200).u32(0).raw(with(plain, 24, 0x1000000)).out);
    seeds.add("rom_offset_past", fuzz::Writer().u8(1).u16(0x0300).u32(0).raw(with(plain, 28, 0xFFFF)).out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static fuzz::LiveResources kept;
    static const bool ready = [] {
        capsule();
        fuzz::fresh_board();
        fuzz::require(SecureFlashSetup() && SecureFlashAvailable(), "the secure-flash set-up");
        fuzz::keep_module_life();
        kept = fuzz::live_resources(fuzz::dev::board().memory);
        return true;
    }();
    (void)ready;
    fuzz::fresh_module_life();
    fuzz::start_input_on_kept_board();
    fuzz::Reader in(data, size);
    fuzz::dev::flash().verify_accepts = !(in.u8() & kReject);
    *static_cast<volatile uint32_t *>(&ZEPH_caller_id) = in.u16();
    UpdateFlags = in.u32() & ~FLAG_VALIDATE_ONLY;
    fuzz::Bytes &c = capsule();
    const fuzz::Bytes header = in.blob(kCapsuleHeaderSize);
    const fuzz::Bytes original(c.begin(), c.begin() + long(header.size()));
    std::copy(header.begin(), header.end(), c.begin());

    uint8_t *rom = nullptr;
    const uint32_t result = CheckCapsule(c.data(), rom);
    fuzz::require_kept(kept, "the capsule checks");
    CapsuleHeader h;
    std::memcpy(&h, c.data(), sizeof h);
    const bool form = std::memcmp(h.CapsuleGuid, kCapsuleGuid, 16) == 0 && h.HeaderSize == kCapsuleHeaderSize &&
                      h.CapsuleImageSize == kCapsuleSize && uint32_t(h.RomImageOffset) + kRomImageSize <= kCapsuleSize;
    fuzz::require(result != ZEPH_OK || (form && rom == c.data() + h.RomImageOffset), "a capsule passed its checks");
    fuzz::require(form || result != ZEPH_OK, "a well-formed capsule failed for its form");
    std::copy(original.begin(), original.end(), c.begin());
    return 0;
}
