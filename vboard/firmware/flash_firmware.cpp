// The firmware's flash side: the SPI flash behind the read-only window at 0xFF000000,
// the SMI handlers of the flash function and secure-flash interfaces, and the "WXTB"
// descriptor through which the firmware publishes their shared buffers.
#include "vboard/firmware/flash_firmware.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "vboard/board.h"
#include "vboard/board_build.h"
#include "vboard/core/input_limits.h"
#include "vboard/firmware/capsule_signature.h"
#include "vboard/firmware/firmware_image.h"
#include "vboard/firmware/secure_flash_guard.h"

namespace vboard {

namespace {

// The firmware's own view of the shared records, written from the same tables as the
// update module's (their counterparts: fwupdate/firmware_records.h) and kept apart on
// purpose, so that a mistake in one shows against the other.
#pragma pack(push, 1)
struct WxtbDescriptor {
    uint32_t signature;
    uint32_t revision;
    uint32_t data_buffer;
    uint32_t function_block;
    uint32_t information_buffer;
    uint32_t load_request;
    uint32_t load_data;
    uint32_t verify_request;
};
struct FunctionBlock {
    uint32_t buffer_low;
    uint32_t buffer_high;
    uint32_t flash_offset;
    uint32_t length;
    uint8_t status;
};
struct LoadRequest {
    uint32_t buffer_low;
    uint32_t buffer_high;
    uint32_t capsule_offset;
    uint32_t length;
    uint8_t status;
};
struct VerifyRequest {
    uint8_t mode;
    uint32_t operation;
    uint8_t reserved1[16];
    uint32_t capsule_size;
    uint8_t reserved2[4];
    uint8_t status;
    uint8_t reserved3[4];
};
#pragma pack(pop)
static_assert(sizeof(WxtbDescriptor) == 32 && offsetof(WxtbDescriptor, data_buffer) == 8 &&
                  offsetof(WxtbDescriptor, verify_request) == 28,
              "descriptor layout");
static_assert(sizeof(FunctionBlock) == 17 && offsetof(FunctionBlock, status) == 16,
              "function block layout");
static_assert(sizeof(LoadRequest) == 17 && offsetof(LoadRequest, status) == 16,
              "load request layout");
static_assert(sizeof(VerifyRequest) == 34 && offsetof(VerifyRequest, operation) == 1 &&
                  offsetof(VerifyRequest, capsule_size) == 21 &&
                  offsetof(VerifyRequest, status) == 29,
              "verify request layout");

constexpr uint8_t kEnable = 0x20, kRead = 0x21, kErase = 0x22, kWrite = 0x23, kDisable = 0x24;
constexpr uint8_t kSecureLoad = 0x1D, kSecureInfo = 0x1E, kSecureVerify = 0x1F;
constexpr uint32_t kDataBufferSize = 0x20000;
constexpr uint32_t kLoadChunkSize = 0x10000;
constexpr char kClearNvram[8] = "ClearNV";
constexpr uint32_t kWxtbSignature = 0x42545857;  // "WXTB"
// The descriptor's page and the buffers behind it (see publish_wxtb).
constexpr uint32_t kWxtbSpan = 0x1000 + kDataBufferSize + 0x3000 + kLoadChunkSize + 0x1000;

}  // namespace

void FlashFirmware::settle_capsule() {
    if (!capsule_stale.empty()) ++capsule_revision;
    for (const auto &[start, end] : capsule_stale) {
        std::memset(capsule.get() + start, 0, end - start);
        capsule_digest.changed(start, end);
    }
    capsule_stale.clear();
}

Json flash_defaults() {
    Json defaults = Json::parse(R"({
      "image": "",
      "wxtb": true,
      "wxtb_base": "0x07C00000",
      "secure_flash": { "available": true, "verify": "accept", "public_key": "" },
      "refuse_load_offsets": [],
      "faults": { "erase": {}, "program": {} }
    })");
    defaults["layout"] = firmware_image_defaults();
    return defaults;
}

namespace {

// Flash function interface: the block's address is in register word 1.
void flash_function(Board &board, uint8_t command, const VanduRegisterBlock &regs) {
    FlashFirmware &fw = board.flash();
    const uint32_t address = regs.word[1];
    FunctionBlock block{};
    if (!board.memory.read(address, &block, sizeof block)) {
        board.note("flash SMI " + hex(command) + ": no function block at " + hex(address));
        return;
    }
    FlashRequest request{command, block.buffer_low, block.buffer_high, block.flash_offset,
                         block.length, 0, false};
    bool ok = true;
    switch (command) {
    case kEnable:
        fw.enabled = true;
        break;
    case kDisable:
        fw.enabled = false;
        if (fw.guard.armed()) {  // the update the verification covered ends here
            fw.guard.disarm();
            fw.capsule_spent = true;
        }
        break;
    case kRead: {
        char text[sizeof kClearNvram] = {};
        if (block.length == 0 && board.memory.read(block.buffer_low, text, sizeof text) &&
            std::memcmp(text, kClearNvram, sizeof text) == 0) {
            request.clear_nvram = true;
            ++fw.clear_nvram_requests;
            break;
        }
        // Straight from the chip into the buffer (the buffer must hold the length).
        uint8_t *to = block.length <= kDataBufferSize ? board.memory.at(block.buffer_low, block.length) : nullptr;
        ok = to && fw.chip.read(block.flash_offset, to, block.length);
        break;
    }
    case kErase: {
        if (!fw.enabled) board.note("flash erase while the flash functions are disabled");
        std::string why;
        const bool allowed = !fw.enabled || fw.guard.erase_allowed(fw.chip, block.flash_offset, block.length, &why);
        if (!allowed)
            board.note("secure flash: erase of " + hex(block.flash_offset) + " refused, " + why);
        ok = fw.enabled && allowed && fw.chip.erase(block.flash_offset, block.length);
        break;
    }
    case kWrite: {
        if (!fw.enabled) board.note("flash write while the flash functions are disabled");
        const uint8_t *from = fw.enabled && block.length <= kDataBufferSize
                                  ? board.memory.at(block.buffer_low, block.length)
                                  : nullptr;
        std::string why;
        if (from && !fw.guard.program_allowed(block.flash_offset, from, block.length, &why)) {
            // Refused as a failed program; what this update erased there is put back.
            board.note("secure flash: write of " + hex(block.flash_offset) + " refused, " + why);
            fw.guard.put_back(fw.chip, block.flash_offset, block.length);
            from = nullptr;
        }
        ok = from && fw.chip.program(block.flash_offset, from, block.length);
        break;
    }
    }
    request.status = ok ? 0 : 1;
    board.memory.write(address + offsetof(FunctionBlock, status), &request.status, 1);
    fw.requests.push_back(request);
}

void secure_information(Board &board, const VanduRegisterBlock &regs) {
    FlashFirmware &fw = board.flash();
    ++fw.information_queries;
    if (!fw.secure_flash_available) return;  // the buffer comes back as the module left it
    const uint8_t answer[2] = {1, 1};        // service present, capsule update supported
    if (!board.memory.write(regs.word[1], answer, sizeof answer))
        board.note("secure-flash information: no buffer at " + hex(regs.word[1]));
}

// Takes [start, end) out of a set of ranges (start -> end). A range cut at one end
// keeps its node (a load takes a chunk off the front of the one stale range 257 times).
void take_out(std::map<uint32_t, uint32_t> &ranges, uint32_t start, uint32_t end) {
    auto it = ranges.upper_bound(start);
    if (it != ranges.begin()) --it;
    while (it != ranges.end() && it->first < end) {
        const uint32_t a = it->first, b = it->second;
        if (b <= start) {
            ++it;
        } else if (a < start) {  // its front stays, and its back when it reaches past `end`
            it->second = start;
            if (b > end) ranges.emplace_hint(std::next(it), end, b);
            ++it;
        } else if (b > end) {  // its back stays: the same node, from `end` on
            auto node = ranges.extract(it++);
            node.key() = end;
            ranges.insert(it, std::move(node));
            return;
        } else {
            it = ranges.erase(it);
        }
    }
}

void secure_load(Board &board, const VanduRegisterBlock &regs) {
    FlashFirmware &fw = board.flash();
    const uint32_t address = regs.word[1];
    LoadRequest request{};
    if (!board.memory.read(address, &request, sizeof request)) {
        board.note("secure load: no request at " + hex(address));
        return;
    }
    // The chunk's buffer address is a 64-bit one: a high word that is not 0 points
    // above 4 GiB, where the board has no memory.
    const uint64_t buffer = uint64_t(request.buffer_high) << 32 | request.buffer_low;
    const bool fits = fw.secure_flash_available && request.length != 0 &&
                      request.length <= kLoadChunkSize &&
                      request.capsule_offset <= FlashFirmware::kCapsuleCapacity - request.length &&
                      !fw.refused_load_offsets.count(request.capsule_offset);
    // The chunk is copied straight from the buffer into the capsule store.
    const uint8_t *chunk = fits ? board.memory.at(buffer, request.length) : nullptr;
    const bool accepted = chunk != nullptr;
    fw.loads.push_back({request.capsule_offset, request.length, buffer, accepted});
    if (!accepted) return;  // Status stays as the module set it
    // The store changes: whatever was verified in it is no longer.
    fw.guard.disarm();
    fw.capsule_spent = false;
    if (!fw.capsule) {
        if (fw.capsule_spare) {
            // An earlier life's store: all of it stale until loaded again.
            fw.capsule = std::move(fw.capsule_spare);
            fw.capsule_stale = {{0, FlashFirmware::kCapsuleCapacity}};
        } else {
            fw.capsule = page_bytes(FlashFirmware::kCapsuleCapacity, PageUse::Whole);
            fw.capsule_digest.changed(0, FlashFirmware::kCapsuleCapacity);
        }
    }
    // Only the pages the chunk does not equal change (over an earlier life's bytes, an
    // equal page becomes this life's as it is), and the image's hash is told which.
    uint8_t *store = fw.capsule.get() + request.capsule_offset;
    bool changed = false;
    const bool equal = std::memcmp(store, chunk, request.length) == 0;  // (one call, as most chunks are)
    for (uint32_t at = 0; !equal && at < request.length; at += PhysicalMemory::kPageSize) {
        const uint32_t n = std::min<uint32_t>(PhysicalMemory::kPageSize, request.length - at);
        if (std::memcmp(store + at, chunk + at, n) == 0) continue;
        std::memcpy(store + at, chunk + at, n);
        fw.capsule_digest.changed(uint64_t(request.capsule_offset) + at, uint64_t(request.capsule_offset) + at + n);
        changed = true;
    }
    if (changed) ++fw.capsule_revision;
    take_out(fw.capsule_stale, request.capsule_offset, request.capsule_offset + request.length);
    const uint8_t status = 0;
    board.memory.write(address + offsetof(LoadRequest, status), &status, 1);
}

void secure_verify(Board &board, const VanduRegisterBlock &regs) {
    FlashFirmware &fw = board.flash();
    const uint32_t address = regs.word[1];
    VerifyRequest request{};
    if (!board.memory.read(address, &request, sizeof request)) {
        board.note("secure verify: no request at " + hex(address));
        return;
    }
    fw.settle_capsule();
    std::string why;
    const auto passes = [&fw, &why] {
        FlashFirmware::Verdict &last = fw.last_verdict;
        if (!fw.capsule || last.revision == 0 || last.revision != fw.capsule_revision ||
            last.policy.kind != fw.policy.kind ||
            last.policy.public_key_pem != fw.policy.public_key_pem) {
            last.why.clear();
            last.passed = capsule_passes(fw.policy, fw.capsule.get(),
                                         fw.capsule ? FlashFirmware::kCapsuleCapacity : 0, &last.why,
                                         &fw.capsule_digest);
            last.revision = fw.capsule_revision;
            last.policy = fw.policy;
        }
        why = last.why;
        return last.passed;
    };
    bool accepted = fw.secure_flash_available && fw.verify_accepts && passes();
    if (accepted && fw.guard.enforcing && fw.capsule_spent) {
        why = "the loaded capsule's verification covered an update that has ended";
        accepted = false;
    }
    if (!accepted && !why.empty()) board.note("secure verify: refused, " + why);
    // A verified capsule arms the guard for the update that follows, over the ROM
    // image where the capsule's header puts it.
    uint32_t rom = 0;
    if (accepted && fw.guard.enforcing && fw.capsule &&
        capsule_rom_offset(fw.capsule.get(), FlashFirmware::kCapsuleCapacity, rom))
        fw.guard.arm(fw.capsule.get() + rom);
    else
        fw.guard.disarm();
    fw.verifications.push_back({request.mode, request.operation, request.capsule_size, accepted});
    const uint8_t status = accepted ? 0 : 1;
    board.memory.write(address + offsetof(VerifyRequest, status), &status, 1);
}

// Carves the "WXTB" buffers out of firmware-reserved RAM at `base` and writes the
// descriptor that names them.
void publish_wxtb(Board &board, uint32_t base) {
    FlashFirmware::Buffers &b = board.flash().wxtb;
    b.descriptor = base;
    b.data = base + 0x1000;
    b.function = b.data + kDataBufferSize;
    b.information = b.function + 0x1000;
    b.load_request = b.information + 0x1000;
    b.load_data = b.load_request + 0x1000;
    b.verify_request = b.load_data + kLoadChunkSize;
    const WxtbDescriptor descriptor{kWxtbSignature, 1,           b.data,     b.function,
                                    b.information,  b.load_request, b.load_data, b.verify_request};
    // Cleared in place (no zeroed copy of the span per reset).
    const uint32_t length = b.verify_request + 0x1000 - base;
    uint8_t *span = board.memory.at(base, length);
    if (!span) throw std::runtime_error("flash: WXTB buffers at " + hex(base) + " are not in RAM");
    std::memset(span, 0, length);
    std::memcpy(span, &descriptor, sizeof descriptor);
    board.dsdt_names["WXTB"] = base;
}

// The default image is built once per layout and kept for the process; a reset puts
// back only the sectors the board's last life changed, in the chip and in its window.
struct KeptImage {
    std::shared_ptr<const Json> layout;  // checked
    std::vector<uint8_t> image;
    uint64_t tag = 0;  // names this image to the chip and the window
};
KeptImage &kept_image() {
    static KeptImage kept;
    return kept;
}

// Puts the chip's initial contents in place: the saved state, the profile's image file
// or the default image. Answers the kept image's tag, or 0 when the contents came whole
// (`from_state` tells whether they came from the saved state).
uint64_t reset_chip(Board &board, const Json &section, SpiFlash &chip, bool &from_state) {
    // The saved file's presence and size are checked now; its content is checked
    // against its checksum and copied into the chip on first use (a run that never
    // looks at the flash does not hash 16 MiB). A first use that finds it damaged
    // throws, and the next use checks it again.
    StateStore::Opened saved;
    if (board.nv_open("flash", saved) && saved.bytes->size() == SpiFlash::kSize) {
        chip.reset_later([saved, &board](SpiFlash &c) {
            std::vector<uint8_t> bytes;  // copied while the file is hashed
            saved.check([&] { bytes.assign(saved.bytes->data(), saved.bytes->data() + saved.bytes->size()); });
            c.put_contents(std::move(bytes));
            board.flash().saved_mark = c.mark();
        });
        from_state = true;
        return 0;
    }
    std::vector<uint8_t> bytes;
    const std::string image = section.value("image", std::string());
    if (!image.empty()) {
        std::string file;
        try {
            file = read_input_file(image, InputKind::FlashImage);
        } catch (const std::runtime_error &e) {
            throw std::runtime_error(std::string("flash.image: ") + e.what());
        }
        if (file.size() != SpiFlash::kSize)
            throw std::runtime_error("flash.image: flash image " + image + " is " + std::to_string(file.size()) +
                                     " bytes, not the chip's " + std::to_string(SpiFlash::kSize));
        bytes.assign(file.begin(), file.end());
        chip.reset(std::move(bytes));
        return 0;
    }
    // The default image: its layout is checked now, the 16 MiB are built (once per
    // layout) and put in the chip when something first uses the chip.
    static uint64_t last_tag = 0;
    KeptImage &kept = kept_image();
    const Json &layout = section["layout"];
    if (kept.tag == 0 || *kept.layout != layout) {
        check_firmware_layout(layout);
        kept.image.clear();
        kept.layout = std::make_shared<const Json>(layout);
        kept.tag = ++last_tag;
    }
    chip.reset_later([layout = kept.layout, tag = kept.tag](SpiFlash &c) {
        KeptImage &k = kept_image();
        if (k.tag != tag) return c.put_contents(firmware_image(*layout));  // another board's layout since
        if (k.image.empty()) k.image = firmware_image(*layout);
        c.put_contents(k.image, tag);
    });
    return kept.tag;
}

// Puts the chip's bytes back into the window's [offset, offset + length) as a mapping
// of it ends, or as one begins beside a live one (which may have written through);
// true when a byte differed (a write through a mapping, dropped). With the write watch
// armed only the pages written since they were last watched are looked at, and those
// wholly in the range are watched again.
bool put_back_window(FlashFirmware &f, uint64_t offset, uint32_t length) {
    uint8_t *window = f.kept_window.storage.bytes.get();
    const uint8_t *chip = f.chip.data();
    WriteWatch &watch = *f.kept_window.watch;
    auto put_back = [&](uint64_t from, uint64_t to) {
        if (std::memcmp(window + from, chip + from, to - from) == 0) return false;
        std::memcpy(window + from, chip + from, to - from);
        return true;
    };
    if (!watch.armed()) return put_back(offset, offset + length);
    constexpr uint64_t kPage = WriteWatch::kPageSize;
    const uint64_t end = offset + length;
    const uint64_t whole_from = (offset + kPage - 1) / kPage, whole_end = end / kPage;
    bool differed = false;
    for (uint64_t page = offset / kPage; page * kPage < end;) {
        if (!watch.written(page)) {
            ++page;
            continue;
        }
        const uint64_t first = page;
        for (; page * kPage < end && watch.written(page); ++page)
            differed = put_back(std::max(offset, page * kPage), std::min(end, (page + 1) * kPage)) || differed;
        const uint64_t from = std::max(first, whole_from), to = std::min(page, whole_end);
        if (from < to) watch.protect_again(from, to - from);
    }
    return differed;
}

// As the first of the live mappings begins: the window equals the chip, so every page
// written since (by the board, or through mappings whose unmap put them back) is
// watched again; the watch is armed at the window's first mapping.
void watch_window(FlashFirmware &f) {
    WriteWatch &watch = *f.kept_window.watch;
    uint8_t *storage = f.kept_window.storage.bytes.get();
    if (watch.base() != storage) {
        watch.arm(storage, SpiFlash::kSize);
        return;
    }
    watch.protect_all_written();
}

}  // namespace

void build_flash(Board &board, const Json &section) {
    FlashFirmware &fw = board.flash();
    // The chip and the capsule store keep their memory across resets: the chip's reset
    // copies back only what changed, and a fresh 16 MiB capsule block would cost a page
    // fault per page at the first load of every board. The last life's window is gone,
    // so the chip tells it nothing until the new one is in place.
    SpiFlash chip = std::move(fw.chip);
    chip.on_change = nullptr;
    // The store's bytes go with the count of their changes, the last verdict on them
    // and the hash's states: a capsule loaded again, byte for byte the same, is not
    // hashed again, and one changed from some MiB on is hashed from there.
    PageBytes capsule_store = fw.capsule ? std::move(fw.capsule) : std::move(fw.capsule_spare);
    const uint64_t capsule_revision = fw.capsule_revision;
    FlashFirmware::Verdict last_verdict = std::move(fw.last_verdict);
    RomDigest capsule_digest = std::move(fw.capsule_digest);
    FlashFirmware::KeptWindow kept_window = std::move(fw.kept_window);
    fw = FlashFirmware{};
    fw.capsule_spare = std::move(capsule_store);
    fw.capsule_revision = capsule_revision;
    fw.last_verdict = std::move(last_verdict);
    fw.capsule_digest = std::move(capsule_digest);
    fw.kept_window = std::move(kept_window);
    bool from_state = false;
    const uint64_t tag = reset_chip(board, section, chip, from_state);
    fw.chip = std::move(chip);
    for (const char *kind : {"erase", "program"})
        for (const auto &[sector, times] : section["faults"][kind].items()) {
            const std::string path = std::string("flash.faults.") + kind + "." + sector;
            const auto at = static_cast<uint32_t>(profile_number(
                Json(sector), path + " (its sector)", SpiFlash::kSize / SpiFlash::kSectorSize - 1,
                "the chip's last sector"));
            // Negative: every attempt; else the count of failing attempts.
            const int count = times.is_number_integer() && !times.is_number_unsigned() && times.get<int64_t>() < 0
                                  ? -1
                                  : static_cast<int>(profile_number(times, path, 0x7FFFFFFF, "attempts"));
            if (std::string(kind) == "erase")
                fw.chip.fail_erase(at, count);
            else
                fw.chip.fail_program(at, count);
        }
    fw.secure_flash_available = section["secure_flash"]["available"].get<bool>();
    fw.policy = parse_verification_policy(section["secure_flash"]["verify"].get<std::string>(),
                                          section["secure_flash"]["public_key"].get<std::string>());
    fw.guard.enforcing = fw.policy.kind != VerificationPolicy::Accept;
    fw.guard.carried_over = carried_over_ranges(section["layout"]);
    for (const Json &offset : section["refuse_load_offsets"])
        fw.refused_load_offsets.insert(static_cast<uint32_t>(profile_number(
            offset, "flash.refuse_load_offsets[]", FlashFirmware::kCapsuleCapacity, "bytes of the capsule store")));

    // The window shows the chip; writes through a mapping do not reach it and are
    // dropped when the mapping ends. The window's bytes follow every change of the
    // chip and are put back at every unmap, so they equal the chip whenever no mapping
    // is live: only a mapping made beside a live one (which may have written through)
    // refreshes its range (the pages written since they were last watched).
    const uint64_t window = FlashFirmware::kWindowBase;
    FlashFirmware::KeptWindow &kept = fw.kept_window;
    // The window mirrors the chip from its first use on: every page the last life
    // touched (chip changes reach the window through writes, so they are among them)
    // and every sector this life changed before it, or all of it. Until then the chip's
    // changes need not reach it. A mapping leaves no page changed (the unmap puts the
    // chip's bytes back), so it marks none.
    fw.window_filled = false;
    // (Set before the region is added: fresh storage then needs no zero-fill.)
    kept.storage.fill = [&fw, tag] {
        FlashFirmware::KeptWindow &k = fw.kept_window;
        const uint8_t *chip = fw.chip.data();
        static_assert(SpiFlash::kSectorSize == PhysicalMemory::kPageSize, "a chip sector is a window page");
        constexpr uint64_t kPage = PhysicalMemory::kPageSize;
        const auto note_changed_sectors = [&] {
            for (const uint32_t sector : fw.chip.changed_sectors()) k.storage.touched.insert_range(sector, sector);
        };
        note_changed_sectors();
        if (tag != 0 && k.tag == tag) {
            // The watch is kept across resets: the pages put back are let write first,
            // a run at a time (a copy into the pages it protects would fault once a page).
            k.storage.touched.for_each_run([&](uint64_t first, uint64_t count) {
                k.watch->let_write(first, count);
                std::memcpy(k.storage.bytes.get() + first * kPage, chip + first * kPage, count * kPage);
            });
        } else {
            k.watch->disarm();
            std::memcpy(k.storage.bytes.get(), chip, SpiFlash::kSize);
        }
        // Those sectors differ from the image: the next life puts them back.
        k.storage.touched.clear();
        note_changed_sectors();
        k.tag = tag;
        fw.window_filled = true;
    };
    board.memory.add_region(
        "flash", window, SpiFlash::kSize,
        {[&fw](uint64_t base, uint8_t *, uint32_t length) {
             FlashFirmware &f = fw;
             if (f.live_window_mappings++ != 0) {
                 if (put_back_window(f, base - window, length)) ++f.discarded_window_writes;
             } else
                 watch_window(f);
         },
         [&fw](uint64_t base, const uint8_t *, uint32_t length) {
             FlashFirmware &f = fw;
             if (f.live_window_mappings != 0) --f.live_window_mappings;
             if (put_back_window(f, base - window, length)) ++f.discarded_window_writes;
         },
         /*unmap_puts_back=*/true},
        &kept.storage);
    fw.chip.on_change = [&board](uint32_t offset, uint32_t length) {
        FlashFirmware &f = board.flash();
        if (!f.window_filled || length == 0) return;
        constexpr uint32_t kPage = PhysicalMemory::kPageSize;
        f.kept_window.watch->let_write(offset / kPage, (offset + length - 1) / kPage - offset / kPage + 1);
        board.memory.write(window + offset, f.chip.data() + offset, length);
    };

    if (section["wxtb"].get<bool>())
        publish_wxtb(board, static_cast<uint32_t>(profile_number(
                                section["wxtb_base"], "flash.wxtb_base", 0xFFFFFFFF - kWxtbSpan,
                                "where the descriptor's buffers fit below 4 GiB")));

    for (uint8_t command = kEnable; command <= kDisable; ++command)
        board.smi.on(command, [&board, command](const VanduRegisterBlock &regs) {
            flash_function(board, command, regs);
        });
    board.smi.on(kSecureLoad, [&board](const VanduRegisterBlock &r) { secure_load(board, r); });
    board.smi.on(kSecureInfo,
                 [&board](const VanduRegisterBlock &r) { secure_information(board, r); });
    board.smi.on(kSecureVerify,
                 [&board](const VanduRegisterBlock &r) { secure_verify(board, r); });

    // The flash as the state folder still holds it is not saved again (nor hashed to
    // learn that it is the same).
    fw.saved_revision = from_state ? fw.chip.revision() : 0;
    board.add_saver(
        [&board] {
            FlashFirmware &f = board.flash();
            if (f.staged_mark) f.chip.drop_mark(f.staged_mark);
            f.staged_mark = 0;
            if (f.holds_saved_state() && !board.state_store().committed_file("flash").empty()) return;
            // The chip is left alone until the commit: it is not copied.
            if (board.nv_save_borrowed("flash", f.chip.data(), SpiFlash::kSize)) f.staged_mark = f.chip.mark();
        },
        [&board] {
            // Committed: the chip now holds what the state folder holds.
            FlashFirmware &f = board.flash();
            if (!f.staged_mark) return;
            if (f.saved_mark) f.chip.drop_mark(f.saved_mark);
            f.saved_mark = f.staged_mark;
            f.saved_revision = f.chip.revision();
            f.staged_mark = 0;
        });
}

VBOARD_PROFILE_SHAPE(flash_erase_faults, "flash.faults.erase.*", 0, true);
VBOARD_PROFILE_SHAPE(flash_program_faults, "flash.faults.program.*", 0, true);
VBOARD_PROFILE_SHAPE(flash_refused_loads, "flash.refuse_load_offsets[]", 0);

}  // namespace vboard
