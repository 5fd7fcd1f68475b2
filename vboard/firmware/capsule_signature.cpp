// Secure flash as a board does it: the capsule's ROM image is accepted only with a
// valid signature from the key the board trusts.
#include "vboard/firmware/capsule_signature.h"

#include <cstring>
#include <stdexcept>

#include "vboard/core/input_limits.h"

#if defined(VBOARD_WITH_OPENSSL)
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#endif

namespace vboard {

namespace cs = capsule_signature;

namespace {

std::string read_key(const std::string &key) {
    if (key.rfind("-----BEGIN", 0) == 0) return key;
    try {
        return read_input_file(key, InputKind::PublicKey);
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(std::string("flash.secure_flash.public_key: ") + e.what());
    }
}

#if defined(VBOARD_WITH_OPENSSL)
bool check(const std::string &pem, const uint8_t *data, size_t length, const uint8_t *signature,
           size_t signature_length, std::string *why) {
    BIO *bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY *key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key) {
        if (why) *why = "the trusted key is not a PEM public key";
        return false;
    }
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, signature, signature_length, data, length) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok && why) *why = "the signature does not match the ROM image";
    return ok;
}
#endif

}  // namespace

bool signature_checks_built() {
#if defined(VBOARD_WITH_OPENSSL)
    return true;
#else
    return false;
#endif
}

VerificationPolicy parse_verification_policy(const std::string &policy, const std::string &key) {
    VerificationPolicy p;
    if (policy == "accept") return p;
    if (policy == "reject") {
        p.kind = VerificationPolicy::Reject;
        return p;
    }
    if (policy != "signature")
        throw std::runtime_error("flash: verify policy is \"accept\", \"reject\" or \"signature\", not " +
                                 policy);
    if (!signature_checks_built())
        throw std::runtime_error("flash: this build of the board cannot check signatures (no OpenSSL)");
    if (key.empty()) throw std::runtime_error("flash: the signature policy needs a public_key");
    p.kind = VerificationPolicy::Signature;
    p.public_key_pem = read_key(key);
    return p;
}

bool capsule_rom_offset(const uint8_t *capsule, size_t size, uint32_t &offset) {
    if (size < cs::kCapsuleSize) return false;
    offset = uint32_t(capsule[cs::kRomOffsetAt] | capsule[cs::kRomOffsetAt + 1] << 8);
    return offset + uint64_t(cs::kRomSize) <= cs::kCapsuleSize;
}

bool capsule_passes(const VerificationPolicy &policy, const uint8_t *capsule, size_t size,
                    std::string *why) {
    if (policy.kind == VerificationPolicy::Accept) return true;
    if (policy.kind == VerificationPolicy::Reject) {
        if (why) *why = "the policy rejects every capsule";
        return false;
    }
    if (size < cs::kCapsuleSize) {
        if (why) *why = "no whole capsule was loaded";
        return false;
    }
    const uint8_t *h = capsule;
    uint32_t rom = 0;
    const bool rom_inside = capsule_rom_offset(capsule, size, rom);
    const uint32_t length = uint32_t(h[cs::kBlockAt + 6] | h[cs::kBlockAt + 7] << 8);
    const uint16_t version = uint16_t(h[cs::kBlockAt + 4] | h[cs::kBlockAt + 5] << 8);
    if (std::memcmp(h + cs::kBlockAt, cs::kMagic, 4) != 0 || version != cs::kVersion ||
        length == 0 || length > cs::kMaxSignature) {
        if (why) *why = "the capsule carries no signature block";
        return false;
    }
    if (!rom_inside) {
        if (why) *why = "the ROM image lies outside the capsule";
        return false;
    }
#if defined(VBOARD_WITH_OPENSSL)
    return check(policy.public_key_pem, h + rom, cs::kRomSize, h + cs::kSignatureAt, length, why);
#else
    if (why) *why = "no signature checks in this build";
    return false;
#endif
}

}  // namespace vboard
