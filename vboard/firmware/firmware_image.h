// The firmware the board's flash holds when no image file is given: a real layout of
// the fifteen areas, with firmware volume headers, the identity block inside its file,
// the "BSA_" record, the record store and the ME manifest. Profile key
// "flash.layout".
#ifndef VBOARD_FIRMWARE_IMAGE_H
#define VBOARD_FIRMWARE_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {

struct FlashArea {
    const char *name;
    uint32_t offset, size;
};
// The board's flash areas, in flash order.
const std::vector<FlashArea> &flash_areas();
const FlashArea *find_flash_area(const std::string &name);

namespace firmware_layout {
constexpr uint32_t kSize = 0x01000000;
constexpr uint32_t kVolumeSignatureAt = 40;   // "_FVH" inside a volume header
constexpr uint32_t kRecordStore = 0x564000;   // inside "FV_BACKUP"
constexpr uint32_t kRecordStoreSize = 0x4000;
constexpr uint32_t kManifestAt = 0x18000;     // "$MN2", in the first 128 KiB
constexpr uint32_t kIdentityFileAt = 0xF00400;  // the identity file, inside "FV_BB"
constexpr uint32_t kIdentityBlockAt = kIdentityFileAt + 24 + 4;  // file and section headers
constexpr uint32_t kIdentityBlockSize = 157;
constexpr uint32_t kBsaRecordAt = 0x690400;    // inside "FV_US_MAIN"
}  // namespace firmware_layout

// The "BSA_" record's payload length of a merged "flash.layout" section; throws
// when it does not fit "FV_US_MAIN" behind the record's header.
uint32_t bsa_record_length(const nlohmann::json &layout);
// Defaults of "flash.layout".
nlohmann::json firmware_image_defaults();
// Builds the 16 MiB image from a merged "flash.layout" section ("kind": "firmware"
// or "blank").
std::vector<uint8_t> firmware_image(const nlohmann::json &layout);
// Throws what firmware_image() would throw for `layout`, without building the image.
void check_firmware_layout(const nlohmann::json &layout);

}  // namespace vboard

#endif
