/*
 * Makes one P-256 key pair on the first call and hands the same one to later callers, with the
 * private half in a temporary file deleted at normal exit.
 */
#include "signing_key.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {
namespace {

// mkstemp overwrites the X's in place, so this must be a writable array; it needs no destructor,
// so the exit handler can still read it.
char g_key_path[] = "/tmp/fuzz_signing_key_XXXXXX";
void remove_key_file() { ::unlink(g_key_path); }

}  // namespace

const SigningKey &signing_key() {
    static const SigningKey key = [] {
        SigningKey k;
        EVP_PKEY *pkey = EVP_EC_gen("P-256");
        const int fd = ::mkstemp(g_key_path);
        FILE *f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
        if (!pkey || !f || PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
            std::fprintf(stderr, "fuzz: cannot make a signing key\n");
            std::abort();
        }
        std::fclose(f);
        k.private_key_path = g_key_path;
        std::atexit(remove_key_file);
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, pkey);
        char *text = nullptr;
        const long n = BIO_get_mem_data(bio, &text);
        // The text belongs to the BIO, so it is copied before BIO_free.
        k.public_key_pem.assign(text, size_t(n));
        BIO_free(bio);
        EVP_PKEY_free(pkey);
        return k;
    }();
    return key;
}

}  // namespace fuzz
