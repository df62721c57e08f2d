#pragma once

#include "engine/net/RsaBlockKey.h"

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace nettest {

// A real 1024-bit RSA key pair (made once per test process) doing raw, unpadded block
// operations, standing where the crypto services install theirs.
class TestRsaKey : public RsaBlockKey
{
public:
    TestRsaKey();
    int size() const override;
    bool encrypt(uint8_t* block) const override;
    bool decrypt(uint8_t* block) const override;

private:
    EVP_PKEY* m_key;
};

} // namespace nettest
