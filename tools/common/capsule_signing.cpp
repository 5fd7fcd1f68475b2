/*
 * Builds a capsule as one flat buffer, a 4 KiB header followed by the ROM image, and can then
 * place a signature in the unused part of that header. make_capsule comes first, since
 * sign_capsule accepts only a buffer of exactly the size it produces. The signature covers the ROM
 * bytes alone, so the image must be final before signing, while header bytes can change without
 * breaking it. Signing exists only in builds with CAPSULE_SIGNING_WITH_OPENSSL; others report an
 * error and leave the capsule as it was.
 */
#include "capsule_signing.h"

#include <algorithm>
#include <cstring>

#if defined(CAPSULE_SIGNING_WITH_OPENSSL)
#include <cstdio>
#include <openssl/evp.h>
#include <openssl/pem.h>
#endif

namespace tools {

namespace {

// The capsule header as the host writes it: the UEFI capsule header, the ROM image
// offset, and the signature block. The firmware side's counterpart:
// vboard/include/vboard/capsule_signature.h (and the module's CapsuleHeader).
#pragma pack(push, 1)
struct CapsuleHeader {
    uint8_t guid[16];
    uint32_t header_size;
    uint32_t flags;
    uint32_t capsule_size;
    uint16_t rom_offset;
    uint8_t reserved[2];
};
// Stands directly before the signature bytes; `length` counts those bytes only, without this
// block.
struct SignatureBlock {
    char magic[4];
    uint16_t version;
    uint16_t length;
};
#pragma pack(pop)
static_assert(sizeof(CapsuleHeader) == 32, "capsule header");
constexpr uint32_t kSignatureBlockAt = 0x20;
constexpr uint32_t kSignatureAt = kSignatureBlockAt + sizeof(SignatureBlock);
// What is left of the header page: 0x1000 - 0x28 = 0xFD8, or 4056 bytes.
constexpr uint32_t kMaxSignature = kCapsuleHeaderSize - kSignatureAt;

// {4A3CA68B-7723-48FB-803D-578CC1FEC44D}
constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};

}  // namespace

std::vector<uint8_t> make_capsule(const std::vector<uint8_t> &rom) {
    // One allocation of the whole capsule, the image copied in place.
    std::vector<uint8_t> capsule(kCapsuleSize, 0);
    // Zeroed first, so flags and the reserved bytes go out as 0.
    CapsuleHeader h{};
    std::memcpy(h.guid, kCapsuleGuid, 16);
    h.header_size = kCapsuleHeaderSize;
    h.capsule_size = kCapsuleSize;
    h.rom_offset = kCapsuleHeaderSize;
    std::memcpy(capsule.data(), &h, sizeof h);
    std::memcpy(capsule.data() + kCapsuleHeaderSize, rom.data(), std::min<size_t>(rom.size(), kRomImageSize));
    return capsule;
}

bool signing_built() {
#if defined(CAPSULE_SIGNING_WITH_OPENSSL)
    return true;
#else
    return false;
#endif
}

bool sign_capsule(std::vector<uint8_t> &capsule, const std::string &key_path, std::string &error) {
    if (capsule.size() != kCapsuleSize) {
        error = "the capsule is not " + std::to_string(kCapsuleSize) + " bytes";
        return false;
    }
#if defined(CAPSULE_SIGNING_WITH_OPENSSL)
    FILE *f = std::fopen(key_path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + key_path;
        return false;
    }
    // With no callback given, OpenSSL asks for the passphrase on the terminal when the key is
    // encrypted.
    EVP_PKEY *key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!key) {
        error = key_path + " holds no PEM private key";
        return false;
    }
    const uint8_t *rom = capsule.data() + kCapsuleHeaderSize;
    size_t length = 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // The first EVP_DigestSign call has no output buffer and only reports the largest size the
    // signature can take. That size is checked here so the result is sure to fit in the header.
    bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestSign(ctx, nullptr, &length, rom, kRomImageSize) == 1 && length <= kMaxSignature;
    std::vector<uint8_t> signature(length);
    // Sets length to the bytes really written, which can be fewer than reported before, as with
    // ECDSA keys. The block and the copy below must use this value.
    ok = ok && EVP_DigestSign(ctx, signature.data(), &length, rom, kRomImageSize) == 1;
    // Both free functions accept null, so this runs on success and failure alike.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok) {
        error = "signing with " + key_path + " failed";
        return false;
    }
    const SignatureBlock block{{'T', 'S', 'I', 'G'}, 1, uint16_t(length)};
    // Clears the rest of the header first, so a shorter signature leaves no tail of an earlier,
    // longer one.
    std::memset(capsule.data() + kSignatureBlockAt, 0, kCapsuleHeaderSize - kSignatureBlockAt);
    std::memcpy(capsule.data() + kSignatureBlockAt, &block, sizeof block);
    std::memcpy(capsule.data() + kSignatureAt, signature.data(), length);
    return true;
#else
    (void)key_path;
    error = "this build of tansyflash cannot sign (no OpenSSL for this platform)";
    return false;
#endif
}

}  // namespace tools
