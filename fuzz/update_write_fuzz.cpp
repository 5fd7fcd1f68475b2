// The write path: a check, then an update, of a capsule of the board's own firmware
// (signed for the signature policy) from a caller that writes the flash itself, with
// arbitrary differences between the flash and the image, arbitrary volume headers at
// the start of image areas (the verify skip), erases or programs that fail at chosen
// blocks, under the three verification policies.
//
// Input: the policy byte, the update flags, then counted lists: flash patches (offset,
// bytes), image patches (area index, offset inside the area's first block, bytes), and
// flash faults (erase or program, block, times).
//
// After each call: only the secure-flash state is kept; the check leaves the flash as
// it was; a refused run writes nothing; a run that answers 0 leaves the flash equal to
// the image in every area it writes and to the previous flash elsewhere, outside the
// carry-over regions; only a run with a fault armed may answer that the write failed.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "fuzz_support.h"
#include "fwupdate/image_layout.h"
#include "fwupdate/rom_areas.h"
#include "fwupdate/tansy.h"
#include "signing_key.h"
#include "tools/common/capsule_signing.h"
#include "update_regions.h"

namespace {

enum Policy : uint8_t { kAccept, kReject, kSignature, kPolicies };

constexpr uint32_t kWritingCaller = 0x0100;
constexpr size_t kMaxFlashPatches = 8, kMaxImagePatches = 4, kMaxFaults = 4;
constexpr size_t kMaxPatch = 0x1000, kMaxHeaderPatch = 0x100;
constexpr uint32_t kBlock = 0x1000, kBlocks = kFlashSize / kBlock;

const fuzz::Bytes &board_flash() {
    static const fuzz::Bytes flash = [] {
        fuzz::fresh_board();
        return fuzz::dev::flash().chip.contents();
    }();
    return flash;
}

// The capsules sent (the module writes its merges into them) and their originals.
struct Capsule {
    fuzz::Bytes original, sent, reference;  // the reference gets the input's patches only
};
// The image is the board's flash: where neither the input nor the run changed a block,
// flash and image are equal there and only the changed blocks need a comparison.
Capsule kept_capsule(fuzz::Bytes c) {
    fuzz::require(std::equal(board_flash().begin(), board_flash().end(), c.begin() + kCapsuleHeaderSize),
                  "the capsule's image is the board's flash");
    return Capsule{c, c, c};
}
Capsule &capsule(bool signed_capsule) {
    static Capsule unsigned_one = kept_capsule(tools::make_capsule(board_flash()));
    static Capsule signed_one = [] {
        fuzz::Bytes c = tools::make_capsule(board_flash());
        std::string error;
        fuzz::require(tools::sign_capsule(c, fuzz::signing_key().private_key_path, error), "signing");
        return kept_capsule(std::move(c));
    }();
    return signed_capsule ? signed_one : unsigned_one;
}

// Sets flash bytes as they are: each sector touched is erased and programmed anew.
void put_flash(const uint8_t *bytes, uint32_t at, uint32_t length) {
    vboard::SpiFlash &chip = fuzz::dev::flash().chip;
    for (uint32_t sector = at / kBlock * kBlock; sector < at + length; sector += kBlock) {
        fuzz::Bytes s(chip.data() + sector, chip.data() + sector + kBlock);
        const uint32_t from = std::max(at, sector), to = std::min(at + length, sector + kBlock);
        std::copy(bytes + (from - at), bytes + (to - at), s.begin() + (from - sector));
        chip.erase(sector, kBlock);
        chip.program(sector, s.data(), kBlock);
    }
}

struct ImagePatch {
    uint32_t at;
    fuzz::Bytes bytes;
};

}  // namespace

FUZZ_SEEDS(seeds) {
    // One byte of every block of "FV_US_MR_ROM" changed in the flash, as the demo
    // changes the image; a difference in the first block of volumes with and without
    // an extended header; a volume header whose extended header is sized; flash faults.
    struct Variant {
        const char *name;
        uint8_t policy;
        uint32_t flags;
        std::vector<std::pair<uint32_t, fuzz::Bytes>> flash;
        std::vector<ImagePatch> image;  // `at` is the area index here
        std::vector<std::array<uint32_t, 3>> faults;
    };
    std::vector<std::pair<uint32_t, fuzz::Bytes>> demo;
    for (uint32_t b = 0; b < 0x10000; b += kBlock) demo.push_back({0xCC0800 + b, {0x00}});
    const uint8_t ext_size[4] = {0x40, 0, 0, 0};
    const std::vector<Variant> variants = {
        {"same_accept", kAccept, 0, {}, {}, {}},
        {"demo_accept", kAccept, 0, demo, {}, {}},
        {"demo_signature", kSignature, 0, demo, {}, {}},
        {"demo_reject", kReject, 0, demo, {}, {}},
        {"volume_heads", kAccept, 0, {{0x6D0000 + 60, {0x11}}, {0xF00000 + 60, {0x22}}, {0x690000 + 0x100, {0x33}}}, {}, {}},
        {"ext_header_size", kAccept, 0, {{0xCC0000 + 60, {0}}}, {{7, fuzz::Bytes(ext_size, ext_size + 4)}}, {}},
        {"partial_us_main", kAccept, FLAG_PARTIAL | FLAG_WRITE_US_MAIN | FLAG_NO_VOLUME_CHECK, demo, {}, {}},
        {"backup_clear_nvram", kAccept, FLAG_WRITE_FV_BACKUP | FLAG_CLEAR_NVRAM, {{0x560010, {0x5A}}}, {}, {}},
        {"program_fails", kAccept, 0, demo, {}, {{1, 0xCC0000 / kBlock, 0xFF}}},
        {"erase_fails_twice", kAccept, 0, demo, {}, {{0, 0xCC1000 / kBlock, 2}}},
        {"runtime_verify_signature", kSignature, FLAG_RUNTIME_VERIFY | FLAG_SET_FTM_ACTIVE, demo, {}, {}},
    };
    for (const Variant &v : variants) {
        fuzz::Writer w;
        w.u8(v.policy).u32(v.flags).u8(uint8_t(v.flash.size()));
        for (const auto &[at, bytes] : v.flash) w.u32(at).blob(bytes);
        w.u8(uint8_t(v.image.size()));
        // The extended header's size field: offset 16 of the header at offset 0x48.
        for (const ImagePatch &p : v.image) w.u8(uint8_t(p.at)).u16(0x48 + 16).blob(p.bytes);
        w.u8(uint8_t(v.faults.size()));
        for (const auto &f : v.faults) w.u8(uint8_t(f[0])).u16(uint16_t(f[1])).u8(uint8_t(f[2]));
        seeds.add(v.name, w.out);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::fresh_module_life();
    fuzz::Reader in(data, size);
    const Policy policy = Policy(in.u8() % kPolicies);
    const uint32_t flags = in.u32() & fuzz::kWriteRunFlags;
    Capsule &c = capsule(policy == kSignature);
    vboard::Board &b = fuzz::fresh_board();
    vboard::FlashFirmware &fw = fuzz::dev::flash();
    fw.policy = policy == kSignature ? vboard::parse_verification_policy("signature", fuzz::signing_key().public_key_pem)
                                     : vboard::VerificationPolicy{policy == kReject ? vboard::VerificationPolicy::Reject
                                                                                    : vboard::VerificationPolicy::Accept};

    for (size_t n = std::min<size_t>(in.u8(), kMaxFlashPatches); n; --n) {
        const uint32_t at = in.u32() % kFlashSize;
        fuzz::Bytes bytes = in.blob(kMaxPatch);
        bytes.resize(std::min<size_t>(bytes.size(), kFlashSize - at));
        put_flash(bytes.data(), at, uint32_t(bytes.size()));
    }
    std::vector<ImagePatch> patches;
    for (size_t n = std::min<size_t>(in.u8(), kMaxImagePatches); n; --n) {
        const std::vector<fuzz::FlashRange> &areas = fuzz::written_areas(~0u);
        const uint32_t area = areas[in.u8() % areas.size()].offset;
        const uint32_t at = area + in.u16() % kBlock;
        fuzz::Bytes bytes = in.blob(kMaxHeaderPatch);
        bytes.resize(std::min<size_t>(bytes.size(), kFlashSize - at));
        patches.push_back({at, bytes});
    }
    bool faults = false;
    for (size_t n = std::min<size_t>(in.u8(), kMaxFaults); n; --n) {
        const bool erase = in.u8() & 1;
        const uint32_t block = in.u16() % kBlocks;
        const int times = int8_t(in.u8());
        (fw.chip.*(erase ? &vboard::SpiFlash::fail_erase : &vboard::SpiFlash::fail_program))(block, times < 0 ? -1 : times);
        faults = true;
    }

    // The image the host hands over, and the same bytes kept for the comparison.
    for (const ImagePatch &p : patches) {
        std::copy(p.bytes.begin(), p.bytes.end(), c.sent.begin() + kCapsuleHeaderSize + p.at);
        std::copy(p.bytes.begin(), p.bytes.end(), c.reference.begin() + kCapsuleHeaderSize + p.at);
    }
    // The sectors the input itself changed (a run that writes nothing leaves that set as
    // it is), and the flash before the run: the board's flash with those sectors as the
    // chip holds them (one buffer for every input, put back after it).
    const std::set<uint32_t> patched = fw.chip.changed_sectors();
    static fuzz::Bytes before = board_flash();
    const auto copy_sectors = [](const std::set<uint32_t> &sectors, const uint8_t *from, fuzz::Bytes &to) {
        for (const uint32_t s : sectors) std::copy_n(from + s * kBlock, kBlock, to.begin() + s * kBlock);
    };
    copy_sectors(patched, fw.chip.data(), before);
    const fuzz::LiveResources at_start = fuzz::live_resources(b.memory);
    *static_cast<volatile uint32_t *>(&ZEPH_caller_id) = kWritingCaller;

    const uint32_t checked = ZEPH_check_bios_image(c.sent.data(), nullptr, flags);
    fuzz::require_only_secure_flash_kept(at_start, "the check");
    fuzz::require(fw.chip.changed_sectors() == patched, "the check changed the flash");
    fuzz::require(policy != kReject || checked != ZEPH_OK, "a rejecting firmware let the check pass");
    const size_t requests = fw.requests.size();
    const uint32_t updated = ZEPH_update_bios_firmware(c.sent.data(), nullptr, flags);
    fuzz::require_only_secure_flash_kept(at_start, "the update");
    fuzz::require(faults || updated != ZEPH_ERR_FLASH_WRITE, "a write failed with no fault armed");
    if (updated == ZEPH_OK && policy != kReject) {
        // A failing block's volume header lies where the verify does not look.
        // Elsewhere flash, previous flash and image are the board's flash.
        std::set<uint32_t> compared = fw.chip.changed_sectors();
        for (const ImagePatch &p : patches)
            for (uint32_t s = p.at / kBlock; !p.bytes.empty() && s <= (p.at + p.bytes.size() - 1) / kBlock; ++s)
                compared.insert(s);
        const std::string differs = fuzz::update_result_differs(
            before.data(), c.reference.data() + kCapsuleHeaderSize, fw.chip.data(), flags, faults, &compared);
        if (!differs.empty()) std::fprintf(stderr, "fuzz: update answered 0: %s\n", differs.c_str());
        fuzz::require(differs.empty(), "an update that answered 0 left the flash unlike the image");
    } else if (updated != ZEPH_ERR_FLASH_WRITE && updated != ZEPH_OK) {
        fuzz::require(fw.chip.changed_sectors() == patched, "a refused update changed the flash");
        fuzz::require(fw.requests.size() == requests, "a refused update used the flash functions");
    }

    copy_sectors(patched, board_flash().data(), before);
    // The capsule back as it was: what the module merged into it and the patches.
    const auto restore = [&](fuzz::Bytes &to, uint32_t at, size_t length) {
        std::copy_n(c.original.begin() + kCapsuleHeaderSize + at, length, to.begin() + kCapsuleHeaderSize + at);
    };
    restore(c.sent, kRecordStoreOffset, kRecordStoreSize);
    restore(c.sent, fuzz::rom_area("FV_US_MAIN").offset, fuzz::rom_area("FV_US_MAIN").size);
    for (const ImagePatch &p : patches) {
        restore(c.sent, p.at, p.bytes.size());
        restore(c.reference, p.at, p.bytes.size());
    }
    return 0;
}
