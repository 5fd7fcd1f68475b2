// A capsule file as the tool takes it: exactly one capsule (the 4 KiB header and the
// 16 MiB image), never padded or cut to fit.
#ifndef TANSYFLASH_CAPSULE_FILE_H
#define TANSYFLASH_CAPSULE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tansyflash {

// False with `problem` saying what was found and what a capsule is (or the system's
// reason the file could not be read).
bool load_capsule(const std::string &path, std::vector<uint8_t> &capsule, std::string &problem);
// The ROM image inside a whole capsule, at the offset its header gives (where the
// module takes it), or null when that offset puts the image outside the file.
const uint8_t *capsule_image(const std::vector<uint8_t> &capsule);

}  // namespace tansyflash

#endif
