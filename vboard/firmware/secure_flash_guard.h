// What a secure flash lets the flash functions change. Once a capsule passes its
// verification, the firmware programs only bytes that equal the verified ROM image,
// apart from the regions an update carries over from the flash itself (the NVRAM
// areas, the record store, the "BSA_" record's payload and the "FV_US_MAIN" volume
// signature the update clears and commits). Anything else, and every erase or program
// before a verification or after the update that followed it, fails as a flash
// operation fails. Only the "signature" and "reject" policies have a guard; under
// "accept" the flash functions program whatever they are handed.
#ifndef VBOARD_SECURE_FLASH_GUARD_H
#define VBOARD_SECURE_FLASH_GUARD_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {

class SpiFlash;

// A flash range [offset, offset + length).
struct FlashRange {
    uint32_t offset, length;
};

// The ranges an update carries over from the flash, read from the board's own layout
// ("flash.layout", the tables firmware_image.cpp lays out).
std::vector<FlashRange> carried_over_ranges(const nlohmann::json &layout);

class SecureFlashGuard {
public:
    // Switched on by a policy that verifies; off, every erase and program passes.
    bool enforcing = false;
    std::vector<FlashRange> carried_over;

    // A verification passed: the update that follows may write `image` (the verified
    // 16 MiB ROM image inside the capsule store, which must not change while armed).
    void arm(const uint8_t *image);
    // The update ended (or a new capsule began): nothing is verified any more.
    void disarm();
    bool armed() const { return image_ != nullptr; }

    // Erase: allowed while armed. The sectors it erases outside the carried-over
    // ranges are kept as they were, so a refused program can put them back.
    bool erase_allowed(const SpiFlash &chip, uint32_t offset, uint32_t length, std::string *why);
    // Program: allowed while armed where every byte outside the carried-over ranges
    // equals the verified image. `why` says where it differs.
    bool program_allowed(uint32_t offset, const uint8_t *data, uint32_t length, std::string *why) const;
    // After a refused program: the sectors of [offset, offset + length) that this
    // update erased get back what they held before.
    void put_back(SpiFlash &chip, uint32_t offset, uint32_t length);

private:
    // The first byte at or after `at` that is not carried over (or `end`), and the
    // first carried-over byte at or after `at` (or `end`).
    uint32_t next_outside(uint32_t at, uint32_t end) const;
    uint32_t next_inside(uint32_t at, uint32_t end) const;
    const uint8_t *image_ = nullptr;
    std::map<uint32_t, std::vector<uint8_t>> before_erase_;  // sector -> its bytes
};

}  // namespace vboard

#endif
