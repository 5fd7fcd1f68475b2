// The firmware's verification policy for a loaded capsule: accept every capsule,
// reject every one, or accept one only when the signature block in its header checks
// out over its ROM image against the public key of the board's profile.
#ifndef VBOARD_CAPSULE_SIGNATURE_H
#define VBOARD_CAPSULE_SIGNATURE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vboard {

// Where the signature sits: capsule header bytes the update module does not read.
// The host side's counterpart: SignatureBlock in tools/common/capsule_signing.cpp.
namespace capsule_signature {
constexpr uint32_t kHeaderSize = 0x1000;
constexpr uint32_t kCapsuleSize = 0x1001000;
constexpr uint32_t kRomSize = 0x1000000;
constexpr uint32_t kRomOffsetAt = 28;  // 16-bit
constexpr uint32_t kBlockAt = 0x20;
constexpr char kMagic[4] = {'T', 'S', 'I', 'G'};
constexpr uint16_t kVersion = 1;  // SHA-256 digest signed with the key's own scheme
constexpr uint32_t kSignatureAt = kBlockAt + 8;
constexpr uint32_t kMaxSignature = kHeaderSize - kSignatureAt;
}  // namespace capsule_signature

struct VerificationPolicy {
    enum Kind { Accept, Reject, Signature } kind = Accept;
    std::string public_key_pem;  // Signature: the trusted key
};

// "accept", "reject" or "signature"; `key` is a PEM text or the path of a PEM file.
// Throws on an unknown policy, a missing key, or a signature policy in a build
// without OpenSSL.
VerificationPolicy parse_verification_policy(const std::string &policy, const std::string &key);
// Where the ROM image starts in a whole capsule: the 16-bit offset at 28, taken as the
// update module takes it (anything from 0 to 0x1000, so that the image ends inside the
// capsule). False for a capsule shorter than a whole one or an image that leaves it.
bool capsule_rom_offset(const uint8_t *capsule, size_t size, uint32_t &offset);
// The SHA-256 of a capsule store's ROM image, with the hash's state kept at every
// MiB of the image: a store whose bytes changed from some offset on is hashed again
// from the last state before the first change in the image (a verification after one
// patched block hashes the image from that MiB on, not all 16 MiB; a changed header
// costs nothing).
class RomDigest {
public:
    RomDigest();
    ~RomDigest();
    RomDigest(RomDigest &&) noexcept;
    RomDigest &operator=(RomDigest &&) noexcept;
    // The store's bytes [from, to) (capsule offsets) may have changed.
    void changed(uint64_t from, uint64_t to);
    // The digest of the kRomSize bytes at `rom` of the store `capsule`; false when the
    // build cannot hash.
    bool digest(const uint8_t *capsule, uint32_t rom, uint8_t (&out)[32]);

private:
    struct States;
    std::unique_ptr<States> states_;
};

// Whether the `size` bytes of `capsule` (as loaded into the firmware) pass the policy;
// `why` says why not. `digest`, when given, hashes the store (it is told of every change
// of the store's bytes); else the image is hashed whole.
bool capsule_passes(const VerificationPolicy &policy, const uint8_t *capsule, size_t size,
                    std::string *why = nullptr, RomDigest *digest = nullptr);
// Whether this build checks signatures at all.
bool signature_checks_built();

}  // namespace vboard

#endif
