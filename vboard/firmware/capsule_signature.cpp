// Secure flash as a board does it: the capsule's ROM image is accepted only with a
// valid signature from the key the board trusts.
#include "vboard/firmware/capsule_signature.h"

#include <algorithm>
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

// Decides whether a flash capsule is accepted, by a fixed answer or by checking a signature over
// its ROM image. parse_verification_policy turns profile text into a policy and loads the key;
// capsule_passes then validates the capsule's fields, hashes the image through RomDigest and hands
// the digest to check. RomDigest keeps hash states between calls so that a small change does not
// cost a full rehash, which requires changed() to be called for every modified range before the
// next digest. Without OpenSSL, the signature policy cannot be parsed and digests fail.
std::string read_key(const std::string &key) {
    // A value that begins like PEM text is the key itself; anything else is taken as a file to
    // read.
    if (key.rfind("-----BEGIN", 0) == 0) return key;
    try {
        return read_input_file(key, InputKind::PublicKey);
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(std::string("flash.secure_flash.public_key: ") + e.what());
    }
}

#if defined(VBOARD_WITH_OPENSSL)
// The trusted key of a PEM text, parsed once: every capsule is checked against the
// same key, and parsing it costs more than a check. Null when the text holds no key.
EVP_PKEY *trusted_key(const std::string &pem) {
    struct Parsed {
        std::string pem;
        EVP_PKEY *key = nullptr;
        ~Parsed() { EVP_PKEY_free(key); }
    };
    // One key is remembered per thread. The returned pointer stays owned by this cache and is good
    // until the same thread asks for a different PEM text or ends, so callers must not free it.
    thread_local Parsed last;
    if (!last.key || last.pem != pem) {
        BIO *bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
        EVP_PKEY *key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        // Leaves the previously cached key and its text in place, so the pair still matches.
        if (!key) return nullptr;
        EVP_PKEY_free(last.key);
        last.key = key;
        last.pem = pem;
    }
    return last.key;
}

// The signature over a ROM image's SHA-256 `digest`, checked with the key's own scheme.
bool check(const std::string &pem, const uint8_t (&digest)[32], const uint8_t *signature,
           size_t signature_length, std::string *why) {
    EVP_PKEY *key = trusted_key(pem);
    if (!key) {
        if (why) *why = "the trusted key is not a PEM public key";
        return false;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    // The order matters: the context must be initialised for verifying before the digest type can
    // be set. EVP_PKEY_verify takes the finished hash, not the image, and can return negative
    // values on error, hence the comparison with 1.
    const bool ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_verify(ctx, signature, signature_length, digest, sizeof digest) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok && why) *why = "the signature does not match the ROM image";
    return ok;
}
#endif

// The image is hashed in 1 MiB steps, with one state kept at the start of each. The steps cover
// the whole image only if kRomSize is a multiple of this.
constexpr uint32_t kDigestStep = 0x100000;
constexpr uint32_t kDigestSteps = cs::kRomSize / kDigestStep;

}  // namespace

#if defined(VBOARD_WITH_OPENSSL)
// Owns the saved contexts, so copying is disabled to avoid freeing them twice. at[0] is the state
// before any data; contexts past `kept` may be allocated but are stale and get overwritten.
struct RomDigest::States {
    uint32_t rom = UINT32_MAX;  // the image's offset in the store the states are of
    uint32_t kept = 0;          // at[k] holds the state after k steps, for k < kept
    EVP_MD_CTX *at[kDigestSteps] = {};
    States() = default;
    States(const States &) = delete;
    States &operator=(const States &) = delete;
    ~States() {
        for (EVP_MD_CTX *c : at) EVP_MD_CTX_free(c);
    }
};

// Takes a half-open range of store offsets and drops the states that include changed bytes. A
// change at 0x250000 in the image gives 2 + 1 = 3, keeping the states after 0, 1 and 2 steps; the
// count is never raised.
void RomDigest::changed(uint64_t from, uint64_t to) {
    if (!states_ || states_->kept == 0) return;
    const uint64_t rom = states_->rom;
    if (to <= rom || from >= rom + cs::kRomSize) return;  // outside the image
    // A state after k steps is still good when the change lies at or past its end.
    const uint64_t in_image = std::max(from, rom) - rom;
    states_->kept = std::min(states_->kept, uint32_t(in_image / kDigestStep) + 1);
}

// Hashes the image at `rom`, resuming from the last kept state. Only the offset is compared with
// the earlier call, not the capsule pointer or its contents, so one RomDigest must serve one
// store.
bool RomDigest::digest(const uint8_t *capsule, uint32_t rom, uint8_t (&out)[32]) {
    if (!states_) states_ = std::make_unique<States>();
    States &s = *states_;
    if (s.rom != rom) {  // states of an image elsewhere in the store
        s.rom = rom;
        s.kept = 0;
    }
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr;
    uint32_t step = 0;
    if (ok && s.kept > 0) {
        // With kept = 3 the work resumes at step 2, after the first 2 MiB. Following a complete
        // run with no changes, only the last step is hashed again.
        step = s.kept - 1;
        ok = EVP_MD_CTX_copy_ex(ctx, s.at[step]) == 1;
    } else if (ok) {
        ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    }
    for (; ok; ++step) {
        // The state after `step` steps, kept for the next digest.
        if (!s.at[step]) s.at[step] = EVP_MD_CTX_new();
        // Saved before the step's data is added, so at[step] never depends on bytes at or beyond
        // that step.
        ok = s.at[step] && EVP_MD_CTX_copy_ex(s.at[step], ctx) == 1;
        if (!ok) break;
        s.kept = step + 1;
        ok = EVP_DigestUpdate(ctx, capsule + rom + size_t(step) * kDigestStep, kDigestStep) == 1;
        if (step + 1 == kDigestSteps) break;
    }
    // Finalising uses up only the working context; the saved states are separate copies.
    ok = ok && EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
    EVP_MD_CTX_free(ctx);
    // After a failure the next call starts from the first byte.
    if (!ok) s.kept = 0;
    return ok;
}
#else
// Empty, but it must be a complete type for the members defaulted below.
struct RomDigest::States {};
void RomDigest::changed(uint64_t, uint64_t) {}
bool RomDigest::digest(const uint8_t *, uint32_t, uint8_t (&)[32]) { return false; }
#endif

// These are defaulted here because destroying the owned States needs its full definition.
RomDigest::RomDigest() = default;
RomDigest::~RomDigest() = default;
RomDigest::RomDigest(RomDigest &&) noexcept = default;
RomDigest &RomDigest::operator=(RomDigest &&) noexcept = default;

bool signature_checks_built() {
#if defined(VBOARD_WITH_OPENSSL)
    return true;
#else
    return false;
#endif
}

// "accept" and "reject" return before the key is looked at, so a key given with them is ignored.
// For "signature" the key is read once, here; text that is not a valid key is reported only when a
// capsule is checked.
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

// Reads a 16-bit little-endian offset, at most 0xFFFF. A capsule that is too small leaves `offset`
// untouched, while an image that does not fit sets it and returns false.
bool capsule_rom_offset(const uint8_t *capsule, size_t size, uint32_t &offset) {
    if (size < cs::kCapsuleSize) return false;
    offset = uint32_t(capsule[cs::kRomOffsetAt] | capsule[cs::kRomOffsetAt + 1] << 8);
    // The sum is made in 64 bits so that it cannot wrap; an image ending exactly at the capsule's
    // end is accepted.
    return offset + uint64_t(cs::kRomSize) <= cs::kCapsuleSize;
}

bool capsule_passes(const VerificationPolicy &policy, const uint8_t *capsule, size_t size,
                    std::string *why, RomDigest *digest) {
    if (policy.kind == VerificationPolicy::Accept) return true;
    if (policy.kind == VerificationPolicy::Reject) {
        if (why) *why = "the policy rejects every capsule";
        return false;
    }
    // Comes before the header reads, which index the capsule without further size checks.
    if (size < cs::kCapsuleSize) {
        if (why) *why = "no whole capsule was loaded";
        return false;
    }
    const uint8_t *h = capsule;
    uint32_t rom = 0;
    const bool rom_inside = capsule_rom_offset(capsule, size, rom);
    // Both fields are little-endian: length bytes 0x00, 0x01 mean 256. The length is bounded below
    // before it is used to read the signature.
    const uint32_t length = uint32_t(h[cs::kBlockAt + 6] | h[cs::kBlockAt + 7] << 8);
    const uint16_t version = uint16_t(h[cs::kBlockAt + 4] | h[cs::kBlockAt + 5] << 8);
    if (std::memcmp(h + cs::kBlockAt, cs::kMagic, 4) != 0 || version != cs::kVersion ||
        length == 0 || length > cs::kMaxSignature) {
        if (why) *why = "the capsule carries no signature block";
        return false;
    }
    // Reported only after the signature block is found valid, so a capsule with both problems is
    // described as unsigned.
    if (!rom_inside) {
        if (why) *why = "the ROM image lies outside the capsule";
        return false;
    }
#if defined(VBOARD_WITH_OPENSSL)
    // Used when the caller passes no RomDigest: it starts empty, so the full image is hashed and
    // the states are dropped on return.
    RomDigest whole;
    uint8_t sha[32];
    if (!(digest ? digest : &whole)->digest(capsule, rom, sha)) {
        if (why) *why = "the ROM image could not be hashed";
        return false;
    }
    return check(policy.public_key_pem, sha, h + cs::kSignatureAt, length, why);
#else
    (void)digest;
    if (why) *why = "no signature checks in this build";
    return false;
#endif
}

}  // namespace vboard
