#include "capsule_file.h"

#include "capsule_signing.h"
#include "file_bytes.h"

namespace tansyflash {

namespace {
constexpr uint32_t kRomOffsetAt = 28;  // 16-bit, in the capsule header
}

bool load_capsule(const std::string &path, FileBuffer &capsule, std::string &problem) {
    if (!read_file(path, capsule, problem)) return false;
    if (capsule.size() == tools::kCapsuleSize) return true;
    problem = path + ": " + std::to_string(capsule.size()) + " bytes; a capsule is exactly " +
              std::to_string(tools::kCapsuleSize) + " bytes (the 4 KiB header and the 16 MiB image)" +
              (capsule.size() < tools::kCapsuleSize ? ": the file is cut short (an unfinished download or copy?)"
                                                     : ": the file holds more than one capsule");
    capsule.clear();
    return false;
}

uint8_t *capsule_image(FileBuffer &capsule) {
    if (capsule.size() < kRomOffsetAt + 2) return nullptr;
    const uint32_t at = uint32_t(capsule.data()[kRomOffsetAt] | capsule.data()[kRomOffsetAt + 1] << 8);
    if (uint64_t(at) + tools::kRomImageSize > capsule.size()) return nullptr;
    return capsule.data() + at;
}

}  // namespace tansyflash
