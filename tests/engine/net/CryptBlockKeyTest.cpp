/*
 * Checks that a message is encrypted and decrypted through the registered block key with the
 * numbers held by g_crypt, and that encrypting before g_crypt has a key throws.
 */
#include "engine/net/CryptBlockKey.h"

#include "engine/core/Exception.h"
#include "engine/net/InputMessage.h"
#include "engine/net/OutputMessage.h"
#include "engine/resources/Crypt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The message layer encrypts the login block with the key the scripts gave g_crypt (a toy
// 12-bit key: n = 61 * 53).
TEST(CryptBlockKey, MessagesUseTheKeyScriptsSet)
{
    static const CryptBlockKey key;
    // Registered by address, so the key is static and outlives the messages that use it.
    rsablock::setKey(&key);
    OutputMessage withoutKey;
    withoutKey.addPaddingBytes(2, 0);
    EXPECT_THAT([&] { withoutKey.encryptRsa(); },
                ThrowsMessage<stdext::exception>(StrEq(OutputMessage::RsaEncryptionFailed)));

    ASSERT_TRUE(g_crypt.rsaSetPublicKey("3233", "17"));
    ASSERT_TRUE(g_crypt.rsaSetPrivateKey("61", "53", "2753"));
    OutputMessage out;
    // The leading zero byte keeps the block's number below n: 0x0041 = 65, less than 3233.
    out.addU8(0);
    out.addU8(65);
    out.encryptRsa();
    // 65^17 mod 3233 = 2790 = 0x0AE6.
    EXPECT_EQ(out.getBuffer().substr(out.getBuffer().size() - 2), std::string("\x0a\xe6", 2));

    InputMessage in;
    in.setBuffer(std::string(out.getBuffer().substr(out.getBuffer().size() - 2)));
    EXPECT_TRUE(in.decryptRsa(2));
    // The first read gives 65, not 0, as decryptRsa has already consumed the leading zero.
    EXPECT_EQ(in.getU8(), 65);
    rsablock::setKey(nullptr);
}

} // namespace
