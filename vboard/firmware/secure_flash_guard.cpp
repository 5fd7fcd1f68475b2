// The secure flash's check of every erase and program against the verified image.
#include "vboard/firmware/secure_flash_guard.h"

#include <algorithm>
#include <cstring>

#include "vboard/board.h"
#include "vboard/firmware/firmware_image.h"
#include "vboard/devices/spi_flash.h"

namespace vboard {

namespace {

namespace layout = firmware_layout;

constexpr uint32_t kSector = SpiFlash::kSectorSize;
constexpr uint32_t kVolumeSignatureSize = 4;  // "_FVH"
constexpr uint32_t kBsaHeaderSize = 8;        // tag, 32-bit length

// The areas an update erases and rewrites from what the board held (the NVRAM
// volumes), and where the carried-over records sit.
struct CarriedArea {
    const char *area;     // a flash area, whole; or null
    uint32_t offset, length;
};
constexpr CarriedArea kCarriedAreas[] = {
    {.area = "NVRAM", .offset = 0, .length = 0},
    {.area = "NVRAM_BACKUP", .offset = 0, .length = 0},
    {.area = nullptr, .offset = layout::kRecordStore, .length = layout::kRecordStoreSize},
};

}  // namespace

std::vector<FlashRange> carried_over_ranges(const nlohmann::json &flash_layout) {
    std::vector<FlashRange> ranges;
    for (const CarriedArea &c : kCarriedAreas) {
        if (!c.area) {
            ranges.push_back({c.offset, c.length});
            continue;
        }
        if (const FlashArea *a = find_flash_area(c.area)) ranges.push_back({a->offset, a->size});
    }
    if (const FlashArea *us_main = find_flash_area("FV_US_MAIN")) {
        ranges.push_back({us_main->offset + layout::kVolumeSignatureAt, kVolumeSignatureSize});
        // The "BSA_" payload, as long as the layout makes it (its header is the same
        // in the flash and the image, or nothing is carried over).
        if (flash_layout.value("kind", std::string("firmware")) == "firmware") {
            const uint32_t length = bsa_record_length(flash_layout);
            if (length) ranges.push_back({layout::kBsaRecordAt + kBsaHeaderSize, length});
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const FlashRange &a, const FlashRange &b) { return a.offset < b.offset; });
    return ranges;
}

void SecureFlashGuard::arm(const uint8_t *image) {
    before_erase_.clear();
    image_ = image;
}

void SecureFlashGuard::disarm() {
    image_ = nullptr;
    before_erase_.clear();
}

uint32_t SecureFlashGuard::next_inside(uint32_t at, uint32_t end) const {
    uint32_t next = end;
    for (const FlashRange &r : carried_over) {
        if (at >= r.offset && at - r.offset < r.length) return at;
        if (r.offset > at && r.offset < next) next = r.offset;
    }
    return next;
}

uint32_t SecureFlashGuard::next_outside(uint32_t at, uint32_t end) const {
    // Ranges may touch one another: step over each one that holds `at`.
    for (bool moved = true; moved && at < end;) {
        moved = false;
        for (const FlashRange &r : carried_over)
            if (at >= r.offset && at - r.offset < r.length) {
                at = uint32_t(std::min<uint64_t>(uint64_t(r.offset) + r.length, end));
                moved = true;
            }
    }
    return at;
}

bool SecureFlashGuard::erase_allowed(const SpiFlash &chip, uint32_t offset, uint32_t length,
                                     std::string *why) {
    if (!enforcing) return true;
    if (!armed()) {
        if (why) *why = "no verified capsule covers this update";
        return false;
    }
    if (length == 0 || offset >= SpiFlash::kSize) return true;  // the chip refuses it
    const uint64_t end = std::min<uint64_t>(uint64_t(offset) + length, SpiFlash::kSize);
    for (uint64_t s = offset / kSector * kSector; s < end; s += kSector) {
        const uint32_t sector = uint32_t(s);
        if (before_erase_.count(sector) || next_outside(sector, sector + kSector) == sector + kSector)
            continue;  // kept already, or carried over whole
        before_erase_[sector].assign(chip.data() + sector, chip.data() + sector + kSector);
    }
    return true;
}

bool SecureFlashGuard::program_allowed(uint32_t offset, const uint8_t *data, uint32_t length,
                                       std::string *why) const {
    if (!enforcing) return true;
    if (!armed()) {
        if (why) *why = "no verified capsule covers this update";
        return false;
    }
    if (offset >= SpiFlash::kSize || length > SpiFlash::kSize - offset) return true;  // the chip refuses it
    const uint32_t end = offset + length;
    for (uint32_t at = next_outside(offset, end); at < end;) {
        const uint32_t stop = next_inside(at, end);
        if (std::memcmp(data + (at - offset), image_ + at, stop - at) != 0) {
            uint32_t first = at;
            while (data[first - offset] == image_[first]) ++first;
            if (why) *why = "the bytes at " + hex(first) + " differ from the verified image";
            return false;
        }
        at = next_outside(stop, end);
    }
    return true;
}

void SecureFlashGuard::put_back(SpiFlash &chip, uint32_t offset, uint32_t length) {
    if (offset >= SpiFlash::kSize) return;
    const uint64_t end = std::min<uint64_t>(uint64_t(offset) + std::max<uint32_t>(length, 1), SpiFlash::kSize);
    for (uint64_t s = offset / kSector * kSector; s < end; s += kSector) {
        auto kept = before_erase_.find(uint32_t(s));
        if (kept == before_erase_.end() ||
            std::memcmp(chip.data() + s, kept->second.data(), kSector) == 0)
            continue;
        if (chip.erase(uint32_t(s), kSector)) chip.program(uint32_t(s), kept->second.data(), kSector);
    }
}

}  // namespace vboard
