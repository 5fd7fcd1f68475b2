// The fingerprint of the public key a board's secure flash trusts, as people compare
// keys: "SHA256:" and the hex SHA-256 of the key's DER SubjectPublicKeyInfo (the digest
// `openssl pkey -pubin -outform DER | sha256sum` prints).
#ifndef VBOARD_KEY_FINGERPRINT_H
#define VBOARD_KEY_FINGERPRINT_H

#include <string>

namespace vboard {

// Empty when the text is not a PEM public key, or the build has no OpenSSL.
std::string public_key_fingerprint(const std::string &pem);

}  // namespace vboard

#endif
