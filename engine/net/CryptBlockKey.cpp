/*
 * Runs block encryption and decryption through the RSA state of the shared g_crypt.
 */
#include "engine/net/CryptBlockKey.h"

#include "engine/resources/Crypt.h"

int CryptBlockKey::size() const
{
    return g_crypt.rsaGetSize();
}

bool CryptBlockKey::encrypt(uint8_t* block) const
{
    // The length is read anew per call, so `block` must hold size() bytes.
    return g_crypt.rsaEncrypt(block, g_crypt.rsaGetSize());
}

bool CryptBlockKey::decrypt(uint8_t* block) const
{
    return g_crypt.rsaDecrypt(block, g_crypt.rsaGetSize());
}
