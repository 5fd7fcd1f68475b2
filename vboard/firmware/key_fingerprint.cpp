/*
 * Parses the PEM text into an OpenSSL key and hashes a fresh DER encoding of it, so differences in
 * PEM line wrapping do not change the result.
 */
#include "vboard/firmware/key_fingerprint.h"

#include <vector>

#include "vboard/core/sha256.h"

#if defined(VBOARD_WITH_OPENSSL)
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#endif

namespace vboard {

std::string public_key_fingerprint(const std::string &pem) {
#if defined(VBOARD_WITH_OPENSSL)
    BIO *bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY *key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key) return std::string();
    // With a null output this call only measures the encoding.
    const int length = i2d_PUBKEY(key, nullptr);
    std::vector<uint8_t> der(length > 0 ? size_t(length) : 0);
    // i2d_PUBKEY moves the pointer it is given past the bytes written, so it gets this copy.
    uint8_t *at = der.data();
    const bool ok = length > 0 && i2d_PUBKEY(key, &at) == length;
    EVP_PKEY_free(key);
    return ok ? "SHA256:" + sha256_hex(der.data(), der.size()) : std::string();
#else
    (void)pem;
    return std::string();
#endif
}

}  // namespace vboard
