#pragma once

#include <cstdint>

// The RSA key that a message's login block is encrypted and decrypted with, in place and without
// padding: exactly size() bytes in, size() bytes out. The key belongs to the crypto services,
// which install it here when they start (rsablock::setKey); until then there is no key: no block
// can be encrypted and none is decrypted. The installer keeps the key alive while it is set.
// Used on the logic thread only.
class RsaBlockKey
{
public:
    virtual ~RsaBlockKey() = default;
    // The modulus length in bytes.
    virtual int size() const = 0;
    // Public-key encryption of size() bytes; false when the key refuses the block (for example
    // a block whose value is not below the modulus).
    virtual bool encrypt(uint8_t* block) const = 0;
    // Private-key decryption of size() bytes; a failure is not reported to the caller.
    virtual bool decrypt(uint8_t* block) const = 0;
};

namespace rsablock {

// A null key removes the installed one.
void setKey(const RsaBlockKey* key);
const RsaBlockKey* key();

} // namespace rsablock
