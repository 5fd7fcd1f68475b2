// SHA-256 (FIPS 180-4), for the state store's checksums and the names of its backups.
// libcrypto's for large data where the board links it; our own for small data, and in the
// Windows builds (no OpenSSL there).
#ifndef VBOARD_SHA256_H
#define VBOARD_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vboard {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(const uint8_t *data, size_t size);
// The digest as 64 lower-case hex digits.
std::string sha256_hex(const uint8_t *data, size_t size);
std::string to_hex(const Sha256Digest &digest);
// The same worked out on another thread while `meanwhile` runs on this one (both done
// when it returns, an exception of `meanwhile` passed on after the digest is done; in
// turn on Windows builds). `data` stays unchanged until then.
std::string sha256_hex_while(const uint8_t *data, size_t size, const std::function<void()> &meanwhile);

}  // namespace vboard

#endif
