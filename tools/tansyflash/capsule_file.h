// A capsule file as the tool takes it: exactly one capsule (the 4 KiB header and the
// 16 MiB image), never padded or cut to fit.
#ifndef TANSYFLASH_CAPSULE_FILE_H
#define TANSYFLASH_CAPSULE_FILE_H

#include <cstdint>
#include <string>

#include "file_bytes.h"

namespace tansyflash {

// False with `problem` saying what was found and what a capsule is (or the system's
// reason the file could not be read).
bool load_capsule(const std::string &path, FileBuffer &capsule, std::string &problem);
// The ROM image inside a whole capsule, at the offset its header gives (where the
// module takes it), or null when that offset puts the image outside the file.
uint8_t *capsule_image(FileBuffer &capsule);

}  // namespace tansyflash

#endif
