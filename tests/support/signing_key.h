// A fresh P-256 key pair for tests of a board that checks capsule signatures:
// DIR/private.pem for the flashing tool's signer, DIR/public.pem for the board.
#ifndef TESTS_SUPPORT_SIGNING_KEY_H
#define TESTS_SUPPORT_SIGNING_KEY_H

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <string>

namespace testsupport {

// The public key's path, or "" when no key could be made.
inline std::string WriteKeyPair(const std::string &dir) {
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) return "";
    FILE *f = std::fopen((dir + "/private.pem").c_str(), "wb");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    f = std::fopen((dir + "/public.pem").c_str(), "wb");
    PEM_write_PUBKEY(f, key);
    std::fclose(f);
    EVP_PKEY_free(key);
    return dir + "/public.pem";
}

}  // namespace testsupport

#endif
