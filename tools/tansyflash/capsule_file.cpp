#include "capsule_file.h"

#include "capsule_signing.h"
#include "file_bytes.h"

namespace tansyflash {

namespace {
constexpr uint32_t kRomOffsetAt = 28;  // 16-bit, in the capsule header
}

bool load_capsule(const std::string &path, FileBuffer &capsule, std::string &problem) {
    // The size is checked before the file is read (a file of any size is refused without
    // being held in memory), and again after (it may change in between).
    capsule.clear();
    size_t size = 0;
    if (!file_size(path, size, problem)) return false;
    if (size == tools::kCapsuleSize) {
        if (!read_file(path, capsule, problem)) return false;
        size = capsule.size();
        if (size == tools::kCapsuleSize) return true;
        capsule.clear();
    }
    problem = path + ": " + std::to_string(size) + " bytes; a capsule is exactly " +
              std::to_string(tools::kCapsuleSize) + " bytes (the 4 KiB header and the 16 MiB image)" +
              (size < tools::kCapsuleSize ? ": the file is cut short (an unfinished download or copy?)"
                                          : ": the file holds more than one capsule");
    return false;
}

uint8_t *capsule_image(FileBuffer &capsule) {
    if (capsule.size() < kRomOffsetAt + 2) return nullptr;
    const uint32_t at = uint32_t(capsule.data()[kRomOffsetAt] | capsule.data()[kRomOffsetAt + 1] << 8);
    if (uint64_t(at) + tools::kRomImageSize > capsule.size()) return nullptr;
    return capsule.data() + at;
}

}  // namespace tansyflash
