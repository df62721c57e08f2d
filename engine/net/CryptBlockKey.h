#pragma once

#include "engine/net/RsaBlockKey.h"

// The login block's key as the crypt services hold it: forwards to g_crypt, whose setters the
// scripts call. Installed into the message layer once by the network's application hooks; a
// process-wide static, used on the logic thread.
class CryptBlockKey final : public RsaBlockKey
{
public:
    int size() const override;
    bool encrypt(uint8_t* block) const override;
    bool decrypt(uint8_t* block) const override;
};
