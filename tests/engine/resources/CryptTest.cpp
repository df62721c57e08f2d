/*
 * Exercises Crypt from outside: UUIDs, sealed text, the machine UUID, base64, CRC-32 and raw RSA
 * blocks. Sealing depends on a key file in the directory given by setKeyDirectorySource and on a
 * machine UUID held by the object, so several tests build a second Crypt that shares one of these
 * and differs in the other. Bad input is answered with an empty string, false or a size of zero,
 * and the tests compare against those. The RSA tests share one key pair generated with OpenSSL and
 * set the public key before the private one.
 */
#include "engine/resources/Crypt.h"

#include "tests/support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// A Crypt whose key file lives in its own temporary directory.
struct CryptInDir
{
    CryptInDir()
    {
        // The callback captures this, so the fixture has to stay at the address where it was
        // built.
        crypt.setKeyDirectorySource([this] { return dir.path().string(); });
    }
    // Declared before crypt and therefore destroyed after it, so the directory outlives the object
    // that reads its key there.
    testing_support::TempDir dir;
    Crypt crypt;
};

// Accepts 0-9 and a-f but not A-F, so an upper-case digit in a generated UUID fails the test;
// std::isxdigit would let it pass.
bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

TEST(CryptUuid, RandomUuidsHaveVersionFourFormAndDiffer)
{
    Crypt crypt;
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string uuid = crypt.genUUID();
        ASSERT_EQ(uuid.size(), 36u) << uuid;
        for (size_t position = 0; position < uuid.size(); ++position) {
            // The groups have 8, 4, 4, 4 and 12 digits, which puts the dashes at 8, 13, 18 and 23
            // of the 36 characters.
            if (position == 8 || position == 13 || position == 18 || position == 23)
                ASSERT_EQ(uuid[position], '-') << uuid;
            else
                ASSERT_TRUE(isLowerHex(uuid[position])) << uuid;
        }
        // Position 14 opens the third group and holds the version digit.
        ASSERT_EQ(uuid[14], '4') << uuid;
        // Position 19 opens the fourth group. Its top two bits are the variant, binary 10, which
        // leaves only the digits 8, 9, a and b.
        ASSERT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
        ASSERT_TRUE(Crypt::parseUuid(uuid)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so a single repeated UUID would leave 999 entries.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(CryptUuid, ParsesEitherCaseAndRejectsMalformedText)
{
    const auto uuid = Crypt::parseUuid("0123ABCD-4567-89ab-cdef-0123456789AB");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(Crypt::uuidText(*uuid), "0123abcd-4567-89ab-cdef-0123456789ab");
    // In order: empty, one digit short, one digit long, a wrong separator, a letter beyond f, and
    // a dash moved from position 8 to 9. The last three keep the length of 36, so a length check
    // alone would not catch them.
    for (const char* text : {"", "0123abcd-4567-89ab-cdef-0123456789a", "0123abcd-4567-89ab-cdef-0123456789abc",
                             "0123abcd+4567-89ab-cdef-0123456789ab", "0123abcd-4567-89ab-cdef-0123456789ag",
                             "0123abcd4-567-89ab-cdef-0123456789ab"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Crypt::parseUuid(text));
    }
}

TEST(CryptProtectedText, RoundTripsAnyBytes)
{
    CryptInDir fixture;
    // The fourth text has zero bytes and a 0xff, and its explicit length of 12 keeps the
    // constructor from stopping at the first zero.
    for (const std::string& text : {std::string(), std::string("a"), std::string("password"),
                                    std::string("\0zero\0bytes\xff", 12), std::string(5000, 'x')}) {
        SCOPED_TRACE(text.size());
        const std::string sealed = fixture.crypt.encrypt(text);
        // Without this check the empty text would pass even if sealing failed, because a failed
        // encrypt and a failed decrypt both return "".
        ASSERT_FALSE(sealed.empty());
        EXPECT_EQ(fixture.crypt.decrypt(sealed), text);
        // Each wrapping draws a fresh nonce.
        EXPECT_NE(fixture.crypt.encrypt(text), sealed);
    }
}

TEST(CryptProtectedText, KeyFileIsRandomPrivateToTheUserAndReused)
{
    CryptInDir fixture;
    const std::string sealed = fixture.crypt.encrypt("kept");
    struct stat status
    {
    };
    ASSERT_EQ(::stat((fixture.dir / Crypt::keyFileName).c_str(), &status), 0);
    // The mask removes the file type bits that st_mode also carries and leaves the nine permission
    // bits.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, static_cast<off_t>(Crypt::keySize));

    // A new process of the same installation reads the same key.
    Crypt again;
    again.setKeyDirectorySource([&] { return fixture.dir.path().string(); });
    EXPECT_EQ(again.decrypt(sealed), "kept");

    // A key file that its group or others could read or write is taken back to the user.
    for (const mode_t mode : {0644, 0640, 0660, 0604, 0602, 0620}) {
        SCOPED_TRACE(fmt::format("{:o}", mode));
        ASSERT_EQ(::chmod((fixture.dir / Crypt::keyFileName).c_str(), mode), 0);
        // A new object holds no key yet, so its decrypt has to go through the file whose mode was
        // just widened.
        Crypt later;
        later.setKeyDirectorySource([&] { return fixture.dir.path().string(); });
        EXPECT_EQ(later.decrypt(sealed), "kept");
        ASSERT_EQ(::stat((fixture.dir / Crypt::keyFileName).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

TEST(CryptProtectedText, RefusesTamperingForeignKeysAndOtherMachineUuids)
{
    CryptInDir fixture;
    const std::string sealed = fixture.crypt.encrypt("secret value");
    const std::string bytes = Crypt::base64Decode(sealed);
    // An empty decode would let the loop below pass without testing a single byte.
    ASSERT_FALSE(bytes.empty());
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string damaged = bytes;
        // Flips the lowest bit of one byte per round, so a change at any position of the sealed
        // bytes has to be noticed.
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        ASSERT_EQ(fixture.crypt.decrypt(Crypt::base64Encode(damaged)), "") << "byte " << i;
    }
    EXPECT_EQ(fixture.crypt.decrypt(Crypt::base64Encode(bytes.substr(0, bytes.size() - 1))), "");

    // This fixture has a directory, and so a key, of its own.
    CryptInDir other;
    EXPECT_EQ(other.crypt.decrypt(sealed), "");

    // Another machine UUID opens nothing sealed under the first.
    const std::string machine = fixture.crypt.getMachineUUID();
    const std::string underMachine = fixture.crypt.encrypt("bound");
    EXPECT_EQ(fixture.crypt.decrypt(underMachine), "bound");
    Crypt second;
    second.setKeyDirectorySource([&] { return fixture.dir.path().string(); });
    // Called for its effect: it leaves second with a machine UUID of its own, different from the
    // fixture's although both read the same key file.
    second.getMachineUUID();
    EXPECT_EQ(second.decrypt(underMachine), "");
    // Works because second reads the same key and can therefore open the protected text. With key
    // and machine UUID both equal, the sealed text opens.
    ASSERT_TRUE(second.setMachineUUID(machine));
    EXPECT_EQ(second.decrypt(underMachine), "bound");
}

TEST(CryptProtectedText, ShortOrNonBase64TextOpensToNothing)
{
    CryptInDir fixture;
    // The first padded texts are valid base64 for one, two and three bytes, too few for sealed
    // text. The last one decodes to four bytes but for its trailing newline.
    for (const char* text : {"", "QQ==", "QUI=", "QUJD", "not base64!", "QUJDRA==\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fixture.crypt.decrypt(text), "");
    }
}

TEST(CryptProtectedText, NothingIsSealedWithoutAKeyDirectory)
{
    Crypt crypt;
    // An empty path stands for having no directory; encrypt then returns "" instead of sealing
    // under some other key.
    crypt.setKeyDirectorySource([] { return std::string(); });
    EXPECT_EQ(crypt.encrypt("text"), "");

    // A key file that is not a key (wrong size) is not used, nor replaced.
    CryptInDir fixture;
    fixture.dir.write(std::string(Crypt::keyFileName), "short");
    EXPECT_EQ(fixture.crypt.encrypt("text"), "");
    EXPECT_EQ(fixture.dir.read(std::string(Crypt::keyFileName)), "short");
}

TEST(CryptMachineUuid, IsHandedOutProtectedAndTakenBack)
{
    CryptInDir fixture;
    const std::string first = fixture.crypt.getMachineUUID();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(fixture.crypt.setMachineUUID(first));
    const std::string sealed = fixture.crypt.encrypt("same uuid");
    // Setting the UUID already in use has to change nothing, so text sealed before the call still
    // opens after it.
    EXPECT_TRUE(fixture.crypt.setMachineUUID(fixture.crypt.getMachineUUID()));
    EXPECT_EQ(fixture.crypt.decrypt(sealed), "same uuid");

    // Text sealed the ordinary way is not a machine UUID, nor is a protected non-UUID.
    const std::string uuidSealedAsText = fixture.crypt.encrypt(fixture.crypt.genUUID());
    EXPECT_FALSE(fixture.crypt.setMachineUUID(uuidSealedAsText));
    // Sealed the right way and 36 characters long, but not a UUID; the next call has the wrong
    // length as well.
    EXPECT_FALSE(fixture.crypt.setMachineUUID(fixture.crypt._encrypt(std::string(36, 'z'), false)));
    EXPECT_FALSE(fixture.crypt.setMachineUUID(fixture.crypt._encrypt("short", false)));
    EXPECT_FALSE(fixture.crypt.setMachineUUID(""));
    // None of the refused calls may have replaced the machine UUID, or this text would no longer
    // open.
    EXPECT_EQ(fixture.crypt.decrypt(sealed), "same uuid");
}

// The machine UUID is handed out as one text per process; another UUID gets a text of its own.
TEST(CryptMachineUuid, IsTheSameTextOnEveryCall)
{
    CryptInDir fixture;
    const std::string first = fixture.crypt.getMachineUUID();
    ASSERT_FALSE(first.empty());
    // Sealing the UUID afresh would give a different text on each call because of the nonce, so
    // equality shows that the first text is kept.
    EXPECT_EQ(fixture.crypt.getMachineUUID(), first);
    EXPECT_EQ(fixture.crypt.getMachineUUID(), first);

    CryptInDir other;
    const std::string otherText = other.crypt.getMachineUUID();
    // Passing false seals under the key file alone, without the machine UUID, which is the form
    // setMachineUUID accepts.
    ASSERT_TRUE(fixture.crypt.setMachineUUID(fixture.crypt._encrypt("0123abcd-4567-49ab-8def-0123456789ab", false)));
    const std::string changed = fixture.crypt.getMachineUUID();
    EXPECT_NE(changed, first);
    EXPECT_EQ(fixture.crypt.getMachineUUID(), changed);
    EXPECT_EQ(fixture.crypt._decrypt(changed, false), "0123abcd-4567-49ab-8def-0123456789ab");
    // Still sealed under this installation's key only.
    EXPECT_FALSE(other.crypt.setMachineUUID(changed));
    // The refused UUID must not disturb the one that other already holds.
    EXPECT_EQ(other.crypt.getMachineUUID(), otherText);
}

TEST(CryptBase64, DecodesRfc4648VectorsAndRejectsBadInput)
{
    // "AP8A" decodes to 00 ff 00, so its expected value needs an explicit length. "+/+/" covers
    // the last two digits of the alphabet: 62, 63, 62, 63 in six-bit groups give fb ff bf.
    const std::vector<std::pair<std::string, std::string>> vectors = {{"", ""},
                                                                      {"Zg==", "f"},
                                                                      {"Zm8=", "fo"},
                                                                      {"Zm9v", "foo"},
                                                                      {"Zm9vYg==", "foob"},
                                                                      {"Zm9vYmE=", "fooba"},
                                                                      {"Zm9vYmFy", "foobar"},
                                                                      {"AP8A", std::string("\0\xff\0", 3)},
                                                                      {"+/+/", "\xfb\xff\xbf"}};
    for (const auto& [text, bytes] : vectors) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Crypt::base64Decode(text), bytes);
        EXPECT_EQ(Crypt::base64Encode(bytes), text);
    }
    // Covers missing, surplus and misplaced padding, a newline and a space, the URL-safe digits -
    // and _, and two padded texts joined together.
    for (const char* bad :
         {"Zg", "Zg=", "Zg===", "Z===", "=Zg=", "Zg=a", "Zm9v\n", "Zm 9v", "Zm9-", "Zm9_", "Zg==Zg=="}) {
        SCOPED_TRACE(bad);
        // Bad input and empty input give the same result, so a caller cannot tell them apart from
        // the return value.
        EXPECT_EQ(Crypt::base64Decode(bad), "");
    }
}

TEST(CryptCrc32, KnownVectorsInLowerCaseWithoutLeadingZeros)
{
    // Empty input has the checksum zero and still prints one digit. A single zero byte is a
    // different input, so its length is passed explicitly.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", "0"},
        {"a", "e8b7be43"},
        {"123456789", "cbf43926"},
        {"The quick brown fox jumps over the lazy dog", "414fa339"},
        // CRC 0x0d4a1185: the leading zero is dropped.
        {"hello world", "d4a1185"},
        {std::string("\0", 1), "d202ef8d"}};
    for (const auto& [text, crc] : vectors) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Crypt::crc32(text), crc);
    }
}

// Returns one number of the key as decimal text. A failed lookup is reported with EXPECT because
// ASSERT macros return void and cannot be used in a function with a result.
std::string decimalParameter(EVP_PKEY* key, const char* name)
{
    // Has to start as null so that OpenSSL allocates the number, which is then released with
    // BN_free below.
    BIGNUM* number = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &number), 1) << name;
    char* text = BN_bn2dec(number);
    std::string result(text);
    // BN_bn2dec allocates with OpenSSL's allocator, so the text goes back through OPENSSL_free and
    // not free or delete.
    OPENSSL_free(text);
    BN_free(number);
    return result;
}

// A key pair made by OpenSSL for the test, as the decimal texts scripts pass.
struct TestRsaKeyPair
{
    TestRsaKeyPair()
    {
        // 1024 bits make a block of 1024 / 8 = 128 bytes, the size used throughout the RSA tests.
        EVP_PKEY* key = EVP_RSA_gen(1024);
        n = decimalParameter(key, OSSL_PKEY_PARAM_RSA_N);
        e = decimalParameter(key, OSSL_PKEY_PARAM_RSA_E);
        d = decimalParameter(key, OSSL_PKEY_PARAM_RSA_D);
        p = decimalParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
        q = decimalParameter(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
        EVP_PKEY_free(key);
    }
    std::string n, e, d, p, q;
};

// Generates the pair on the first call and returns the same one afterwards, so the slow key
// generation happens once per process.
const TestRsaKeyPair& keyPair()
{
    static const TestRsaKeyPair pair;
    return pair;
}

TEST(CryptRsa, RawBlockEncryptedWithThePublicKeyDecryptsWithThePrivateKey)
{
    const TestRsaKeyPair& pair = keyPair();
    Crypt sender;
    ASSERT_TRUE(sender.rsaSetPublicKey(pair.n, pair.e));
    ASSERT_EQ(sender.rsaGetSize(), 128);
    std::vector<uint8_t> block(128);
    // Starts at 1 so that the leading byte stays zero, which keeps the block's number below the
    // 1024-bit modulus. The products wrap at 256: i = 37 gives 259, stored as 3.
    for (size_t i = 1; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> plain = block;
    ASSERT_TRUE(sender.rsaEncrypt(block.data(), 128));
    EXPECT_NE(block, plain);
    // The sender holds no private part.
    std::vector<uint8_t> copy = block;
    // Uses a copy because these calls work in place and the receiver still needs the encrypted
    // block.
    EXPECT_FALSE(sender.rsaDecrypt(copy.data(), 128));

    Crypt receiver;
    ASSERT_TRUE(receiver.rsaSetPublicKey(pair.n, pair.e));
    ASSERT_TRUE(receiver.rsaSetPrivateKey(pair.p, pair.q, pair.d));
    ASSERT_TRUE(receiver.rsaDecrypt(block.data(), 128));
    EXPECT_EQ(block, plain);

    // A block that is not below the modulus is refused.
    std::vector<uint8_t> high(128, 0xff);
    EXPECT_FALSE(sender.rsaEncrypt(high.data(), 128));
    // The length has to equal the key size exactly; one byte less is refused.
    EXPECT_FALSE(sender.rsaEncrypt(block.data(), 127));
}

TEST(CryptRsa, CallsWithoutAKeyFailCleanly)
{
    Crypt crypt;
    std::vector<uint8_t> block(128, 1);
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    EXPECT_FALSE(crypt.rsaEncrypt(block.data(), 128));
    EXPECT_FALSE(crypt.rsaDecrypt(block.data(), 128));
    // Zero equals what rsaGetSize reports without a key, so comparing the length with the key size
    // would not be enough to refuse this call.
    EXPECT_FALSE(crypt.rsaEncrypt(block.data(), 0));
    // The private part needs a public key to belong to, even when its own numbers are good.
    EXPECT_FALSE(crypt.rsaSetPrivateKey(keyPair().p, keyPair().q, keyPair().d));
}

TEST(CryptRsa, SettersRefuseBadNumbersAndKeepTheKey)
{
    const TestRsaKeyPair& pair = keyPair();
    Crypt crypt;
    // Numbers must be plain, positive decimal text: empty strings, trailing letters, a sign, a hex
    // prefix, zero and a leading space are refused.
    for (const auto& [n, e] : std::vector<std::pair<std::string, std::string>>{
             {"", pair.e}, {pair.n, ""}, {"12x", pair.e}, {pair.n, "-3"}, {"0x10", "3"}, {pair.n, "0"}, {" 1", "3"}}) {
        SCOPED_TRACE(n + " " + e);
        EXPECT_FALSE(crypt.rsaSetPublicKey(n, e));
        EXPECT_EQ(crypt.rsaGetSize(), 0);
    }
    ASSERT_TRUE(crypt.rsaSetPublicKey(pair.n, pair.e));
    EXPECT_FALSE(crypt.rsaSetPublicKey("abc", pair.e));
    // The refused call leaves the earlier key usable instead of clearing it.
    EXPECT_EQ(crypt.rsaGetSize(), 128);
    // Primes that are not the modulus's factors, or a bad exponent, leave no private part.
    EXPECT_FALSE(crypt.rsaSetPrivateKey(pair.p, pair.p, pair.d));
    EXPECT_FALSE(crypt.rsaSetPrivateKey(pair.p, pair.q, "d"));
    std::vector<uint8_t> block(128, 0);
    // The block now spells the number 5, well below the modulus.
    block[127] = 5;
    ASSERT_TRUE(crypt.rsaEncrypt(block.data(), 128));
    // Run on the block itself: the decryption two lines on gives 5 only if this refused call left
    // the bytes alone.
    EXPECT_FALSE(crypt.rsaDecrypt(block.data(), 128));
    ASSERT_TRUE(crypt.rsaSetPrivateKey(pair.p, pair.q, pair.d));
    ASSERT_TRUE(crypt.rsaDecrypt(block.data(), 128));
    EXPECT_EQ(block[127], 5);
}

} // namespace
