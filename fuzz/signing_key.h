// A P-256 signing key made once per fuzz process: the private key in a file for the
// flashing tool's signer, the public key's PEM text for a board profile that trusts it.
#ifndef FUZZ_SIGNING_KEY_H
#define FUZZ_SIGNING_KEY_H

#include <string>

namespace fuzz {

struct SigningKey {
    std::string private_key_path;
    std::string public_key_pem;
};
const SigningKey &signing_key();

}  // namespace fuzz

#endif
