/*
 * Runs raw RSA on single blocks through OpenSSL's EVP interface, with one key pair that is
 * generated on first use and shared by all TestRsaKey objects, which do not free it.
 */
#include "tests/engine/net/TestRsaKey.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

namespace nettest {

namespace {

EVP_PKEY* sharedKey()
{
    static EVP_PKEY* key = EVP_RSA_gen(1024);
    return key;
}

// Works in place on exactly as many bytes as the key is long, 128 for 1024 bits. Without padding
// the block, read as a number, must be below the modulus. On failure the block is left as it was.
bool transform(EVP_PKEY* key, uint8_t* block, bool encrypting)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    if (!context)
        return false;
    const size_t size = static_cast<size_t>(EVP_PKEY_get_size(key));
    std::vector<uint8_t> out(size);
    size_t outSize = size;
    bool done = (encrypting ? EVP_PKEY_encrypt_init(context) : EVP_PKEY_decrypt_init(context)) > 0 &&
                EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) > 0 &&
                (encrypting ? EVP_PKEY_encrypt(context, out.data(), &outSize, block, size)
                            : EVP_PKEY_decrypt(context, out.data(), &outSize, block, size)) > 0 &&
                outSize == size;
    EVP_PKEY_CTX_free(context);
    if (done)
        std::memcpy(block, out.data(), size);
    return done;
}

} // namespace

TestRsaKey::TestRsaKey() : m_key(sharedKey()) {}

int TestRsaKey::size() const
{
    return EVP_PKEY_get_size(m_key);
}

bool TestRsaKey::encrypt(uint8_t* block) const
{
    return transform(m_key, block, true);
}

bool TestRsaKey::decrypt(uint8_t* block) const
{
    return transform(m_key, block, false);
}

} // namespace nettest
