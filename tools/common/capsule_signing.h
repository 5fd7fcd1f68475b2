// Building a capsule file around a 16 MiB ROM image, and signing it for a board whose
// secure flash checks signatures.
#ifndef TOOLS_COMMON_CAPSULE_SIGNING_H
#define TOOLS_COMMON_CAPSULE_SIGNING_H

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr uint32_t kCapsuleHeaderSize = 0x1000;
constexpr uint32_t kCapsuleSize = 0x1001000;
constexpr uint32_t kRomImageSize = 0x1000000;

// The 4 KiB capsule header followed by `rom` (16 MiB; a shorter one is padded with zeros,
// a longer one cut: callers check the size first).
std::vector<uint8_t> make_capsule(const std::vector<uint8_t> &rom);
// Whether this build can sign (it needs OpenSSL).
bool signing_built();
// Signs the capsule's ROM image with the PEM private key at `key_path`; the signature
// goes into header bytes the update module does not read. False with `error` set.
bool sign_capsule(std::vector<uint8_t> &capsule, const std::string &key_path, std::string &error);

}  // namespace tools

#endif
