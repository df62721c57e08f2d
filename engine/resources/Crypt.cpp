/*
 * Seals text with AES-256-GCM under a key kept in a file per installation, and offers raw RSA
 * blocks, UUIDs, base64 and CRC-32 beside it. Sealing and opening both get the key from
 * installationKey, which creates the file on first need and caches the key per directory. The
 * machine UUID is itself stored as sealed text and in turn is bound into what encrypt produces, so
 * it has to be restored with setMachineUUID before older texts can be opened. For RSA, the public
 * key comes first and the private parts are then checked against it.
 */
#include "engine/resources/Crypt.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/resources/ResourceManager.h"

// The raw RSA block of the login message needs the key parts set one by one and no padding,
// which only the RSA object interface offers.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <fmt/core.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Crypt g_crypt;

namespace {

// Sealed bytes are nonce, ciphertext and tag, in that order. An empty text thus takes 28 bytes, or
// 40 base64 characters; changing either size makes stored texts unreadable.
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;

struct BignumDeleter
{
    void operator()(BIGNUM* number) const { BN_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumDeleter>;

struct CipherDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// A whole decimal number, or null.
Bignum parseDecimal(const std::string& text)
{
    // BN_dec2bn reports the characters it used as an int, so a longer text could not be compared
    // with that count.
    if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    // BN_dec2bn accepts a leading minus and counts it, so the length comparison below would let
    // "-5" through.
    for (char c : text)
        if (c < '0' || c > '9')
            return nullptr;
    BIGNUM* number = nullptr;
    if (BN_dec2bn(&number, text.c_str()) != static_cast<int>(text.size())) {
        BN_free(number);
        return nullptr;
    }
    return Bignum(number);
}

// Fills the whole buffer or fails: short reads are continued, interrupted ones retried, and an end
// of file before `size` bytes is a failure.
bool readAll(int fd, uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that makes no progress counts as a failure, since retrying it could loop
        // forever.
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Missing is kept apart from Failed because only a missing file may be created; one that exists
// but is unsuitable is left for the user and never replaced.
enum class KeyRead
{
    Read,
    Missing,
    Failed
};

KeyRead readKeyFile(const std::string& path, std::array<uint8_t, Crypt::keySize>& key)
{
    // With O_NOFOLLOW a symbolic link in place of the key file fails to open, and with an error
    // other than ENOENT, so it counts as Failed and not as Missing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return KeyRead::Missing;
        g_logger.error("Cannot open key file {}: {}", path, std::strerror(errno));
        return KeyRead::Failed;
    }
    struct stat status
    {
    };
    // The checks use the open descriptor, so they hold for the very file that is read below even
    // if the name is changed meanwhile.
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
              status.st_size == static_cast<off_t>(Crypt::keySize);
    // A key that others may read is taken back to the user alone.
    if (ok && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ok = ok && readAll(fd, key.data(), key.size());
    ::close(fd);
    if (!ok) {
        g_logger.error("Key file {} is not a key of this user", path);
        return KeyRead::Failed;
    }
    return KeyRead::Read;
}

// Writes a new random key under a temporary name and links it into place, so that a reader never
// sees half a key and two processes that start at once end with the same one.
bool createKeyFile(const std::string& path)
{
    // mkstemp fills in the X characters in place. The name lies in the key's own directory because
    // a hard link cannot cross file systems.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        g_logger.error("Cannot create key file {}: {}", path, std::strerror(errno));
        return false;
    }
    std::array<uint8_t, Crypt::keySize> key{};
    // The sync comes before the link, so the final name is not given to a key whose bytes have yet
    // to reach the disk.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && RAND_bytes(key.data(), static_cast<int>(key.size())) == 1 &&
              writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    OPENSSL_cleanse(key.data(), key.size());
    // close stands first in the condition so that the descriptor is closed even after a failed
    // step.
    ok = ::close(fd) == 0 && ok;
    // link never replaces an existing file. EEXIST means another process was first; its key stands
    // and this call still succeeds, which is why the caller must read the file back.
    if (ok && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ok = false;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (!ok)
        g_logger.error("Cannot create key file {}: {}", path, std::strerror(linkError));
    return ok;
}

// Marks random bytes as a version 4 UUID of the standard variant: byte 6 of 0xAB becomes 0x4B and
// byte 8 of 0xFF becomes 0xBF. A marked UUID is therefore never nil.
void setUuidBits(Crypt::Uuid& uuid)
{
    uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x40);
    uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);
}

// The nil UUID stands for a machine UUID that has not been set or made yet.
bool isNil(const Crypt::Uuid& uuid)
{
    for (uint8_t byte : uuid)
        if (byte != 0)
            return false;
    return true;
}

} // namespace

// Sole owner of an OpenSSL key; a copy would free the same pointer twice. `rsa` is null when the
// allocation failed, which the setters check before installing the key.
struct Crypt::RsaKey
{
    RsaKey() : rsa(RSA_new()) {}
    ~RsaKey() { RSA_free(rsa); }
    RsaKey(const RsaKey&) = delete;
    RsaKey& operator=(const RsaKey&) = delete;

    RSA* rsa;
    bool hasPrivate = false;
};

Crypt::Crypt() = default;
Crypt::~Crypt() = default;

// Forgets the cached key together with its directory, so the next use asks the new source. The
// source is later called with m_keyMutex held.
void Crypt::setKeyDirectorySource(KeyDirectorySource source)
{
    std::lock_guard lock(m_keyMutex);
    m_keyDirectorySource = std::move(source);
    m_keyDirectory.clear();
    m_key.reset();
}

std::string Crypt::genUUID()
{
    Uuid uuid{};
    if (RAND_bytes(uuid.data(), static_cast<int>(uuid.size())) != 1)
        throw stdext::exception("no random bytes for a UUID");
    setUuidBits(uuid);
    return uuidText(uuid);
}

std::string Crypt::getMachineUUID()
{
    // Made on first request when setMachineUUID has not supplied one; from then on it is also what
    // encrypt and decrypt bind to.
    if (isNil(m_machineUuid)) {
        Uuid uuid{};
        if (RAND_bytes(uuid.data(), static_cast<int>(uuid.size())) != 1)
            throw stdext::exception("no random bytes for a UUID");
        setUuidBits(uuid);
        m_machineUuid = uuid;
    }
    // Sealed once per UUID and key: every call hands out the same text, which opens only here.
    const auto key = installationKey();
    if (!key)
        return {};
    // _encrypt draws a new nonce each time, so sealing again would change the text. It is redone
    // only when the UUID or the key differs from the one it was sealed with.
    if (m_sealedMachineUuid.empty() || m_sealedUuid != m_machineUuid || m_sealedKey != *key) {
        // Sealed without the machine UUID, because setMachineUUID has to open this text before it
        // knows that UUID.
        std::string sealed = _encrypt(uuidText(m_machineUuid), false);
        if (sealed.empty())
            return {};
        m_sealedMachineUuid = std::move(sealed);
        m_sealedUuid = m_machineUuid;
        m_sealedKey = *key;
    }
    return m_sealedMachineUuid;
}

bool Crypt::setMachineUUID(const std::string& protectedText)
{
    if (protectedText.empty())
        return false;
    // A text that does not open comes back empty and fails the length check; on every failure the
    // current UUID stays as it was.
    const std::string text = _decrypt(protectedText, false);
    if (text.size() != 36)
        return false;
    const std::optional<Uuid> uuid = parseUuid(text);
    if (!uuid)
        return false;
    m_machineUuid = *uuid;
    return true;
}

// Until a machine UUID is set or made, the nil UUID is bound in, and such a text no longer opens
// once there is one.
std::string Crypt::encrypt(const std::string& text)
{
    return _encrypt(text, true);
}

std::string Crypt::decrypt(const std::string& protectedText)
{
    return _decrypt(protectedText, true);
}

std::optional<std::array<uint8_t, Crypt::keySize>> Crypt::installationKey()
{
    std::lock_guard lock(m_keyMutex);
    // Asked on every call, so a changed directory is noticed and leads to that directory's key
    // instead of the cached one.
    const std::string directory = m_keyDirectorySource ? m_keyDirectorySource() : g_resources.getWriteDir();
    if (directory.empty()) {
        g_logger.error("Protected text needs a write directory");
        return std::nullopt;
    }
    if (m_key && directory == m_keyDirectory)
        return m_key;
    const std::string path = (std::filesystem::path(directory) / keyFileName).string();
    std::array<uint8_t, keySize> key{};
    KeyRead read = readKeyFile(path, key);
    // The new key is read back from the file, not passed on from memory, since another process may
    // have linked its own first.
    if (read == KeyRead::Missing && createKeyFile(path))
        read = readKeyFile(path, key);
    if (read != KeyRead::Read)
        return std::nullopt;
    // Cached only after a successful read; after a failure the next call tries the file again.
    m_keyDirectory = directory;
    m_key = key;
    return key;
}

// The machine UUID (or the nil UUID) is bound to the text as associated data, so a text sealed
// with one machine UUID does not open under another.
std::string Crypt::_encrypt(const std::string& text, bool withMachineUUID)
{
    const auto key = installationKey();
    // The cipher takes int lengths, and half of that range leaves room for nonce and tag within
    // what base64Encode accepts.
    if (!key || text.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 2))
        return {};
    const Uuid associated = withMachineUUID ? m_machineUuid : Uuid{};
    // GCM ciphertext is as long as its text: 5 characters give 33 bytes, with the ciphertext at 12
    // and the tag at 17.
    std::string sealed(nonceSize + text.size() + tagSize, '\0');
    auto* out = reinterpret_cast<uint8_t*>(sealed.data());
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The order is fixed: the nonce is drawn before the init that reads it, the associated data
    // (no output buffer) goes in before the text, and the tag exists only after the final call.
    const bool ok =
        context && RAND_bytes(out, nonceSize) == 1 &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), out) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, associated.data(), associated.size()) == 1 &&
        EVP_EncryptUpdate(context.get(), out + nonceSize, &length, reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<int>(text.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out + nonceSize + length, &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out + nonceSize + text.size()) == 1;
    if (!ok) {
        g_logger.error("Cannot protect text: the cipher failed");
        return {};
    }
    return base64Encode(sealed);
}

// Returns an empty string for malformed input, a missing key or a failed tag check, so a caller
// cannot tell these from a sealed empty text.
std::string Crypt::_decrypt(const std::string& protectedText, bool withMachineUUID)
{
    const std::string sealed = base64Decode(protectedText);
    if (sealed.size() < nonceSize + tagSize)
        return {};
    const auto key = installationKey();
    if (!key)
        return {};
    const Uuid associated = withMachineUUID ? m_machineUuid : Uuid{};
    const auto* in = reinterpret_cast<const uint8_t*>(sealed.data());
    // Cannot wrap after the size check above, and fits an int because base64Decode limits its
    // input to that range.
    const size_t textSize = sealed.size() - nonceSize - tagSize;
    std::string text(textSize, '\0');
    std::array<uint8_t, tagSize> tag{};
    std::memcpy(tag.data(), in + nonceSize + textSize, tagSize);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The final call compares the tag, so it must be set before then. What the buffer holds until
    // that call succeeds is unverified and is not returned.
    const bool ok =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), in) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, associated.data(), associated.size()) == 1 &&
        EVP_DecryptUpdate(context.get(), reinterpret_cast<uint8_t*>(text.data()), &length, in + nonceSize,
                          static_cast<int>(textSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<uint8_t*>(text.data()) + length, &finalLength) == 1;
    if (!ok)
        return {};
    return text;
}

bool Crypt::rsaSetPublicKey(const std::string& n, const std::string& e)
{
    Bignum modulus = parseDecimal(n);
    Bignum exponent = parseDecimal(e);
    if (!modulus || !exponent || BN_is_zero(modulus.get()) || BN_is_zero(exponent.get()))
        return false;
    auto key = std::make_unique<RsaKey>();
    if (!key->rsa || RSA_set0_key(key->rsa, modulus.get(), exponent.get(), nullptr) != 1)
        return false;
    // RSA_set0_key takes ownership only when it succeeds; releasing earlier would leak the numbers
    // on failure, and not releasing would free them twice.
    modulus.release();
    exponent.release();
    // Replaces the whole key, so private parts set earlier are gone and must be set again.
    m_rsa = std::move(key);
    return true;
}

// Needs the public key installed first. The private key is built as a separate object and swapped
// in at the end, so a failure leaves the installed key usable as before.
bool Crypt::rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d)
{
    if (!m_rsa)
        return false;
    Bignum first = parseDecimal(p);
    Bignum second = parseDecimal(q);
    Bignum exponent = parseDecimal(d);
    if (!first || !second || !exponent || BN_is_zero(exponent.get()))
        return false;
    // The primes must be the factors of the installed modulus, or decryption would use a key
    // that does not belong to it.
    const BIGNUM* modulus = nullptr;
    const BIGNUM* publicExponent = nullptr;
    RSA_get0_key(m_rsa->rsa, &modulus, &publicExponent, nullptr);
    Bignum product(BN_new());
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> scratch(BN_CTX_new(), &BN_CTX_free);
    // With a modulus of 3233, the factors 61 and 53 pass, while 59 and 53 make 3127 and are
    // refused.
    if (!product || !scratch || BN_mul(product.get(), first.get(), second.get(), scratch.get()) != 1 ||
        BN_cmp(product.get(), modulus) != 0)
        return false;
    auto key = std::make_unique<RsaKey>();
    // RSA_get0_key only lends its numbers; they belong to the key that is freed when m_rsa is
    // replaced, so the new one needs copies.
    Bignum modulusCopy(BN_dup(modulus));
    Bignum publicCopy(BN_dup(publicExponent));
    if (!key->rsa || !modulusCopy || !publicCopy ||
        RSA_set0_key(key->rsa, modulusCopy.get(), publicCopy.get(), exponent.get()) != 1)
        return false;
    modulusCopy.release();
    publicCopy.release();
    exponent.release();
    if (RSA_set0_factors(key->rsa, first.get(), second.get()) != 1)
        return false;
    first.release();
    second.release();
    key->hasPrivate = true;
    m_rsa = std::move(key);
    return true;
}

int Crypt::rsaGetSize() const
{
    return m_rsa ? RSA_size(m_rsa->rsa) : 0;
}

// Works in place on one block exactly as long as the modulus, such as 128 bytes for 1024 bits.
// Without padding, the block read as a number must be below the modulus, or OpenSSL refuses it.
bool Crypt::rsaEncrypt(uint8_t* buffer, int size) const
{
    if (!m_rsa || size <= 0 || size != RSA_size(m_rsa->rsa))
        return false;
    return RSA_public_encrypt(size, buffer, buffer, m_rsa->rsa, RSA_NO_PADDING) == size;
}

bool Crypt::rsaDecrypt(uint8_t* buffer, int size) const
{
    // A key with only its public parts is turned away here, before OpenSSL is asked to use a
    // private exponent it lacks.
    if (!m_rsa || !m_rsa->hasPrivate || size <= 0 || size != RSA_size(m_rsa->rsa))
        return false;
    return RSA_private_decrypt(size, buffer, buffer, m_rsa->rsa, RSA_NO_PADDING) == size;
}

std::string Crypt::uuidText(const Uuid& uuid)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < uuid.size(); ++i) {
        // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where parseUuid
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[uuid[i] >> 4];
        text += digits[uuid[i] & 0x0F];
    }
    return text;
}

std::optional<Crypt::Uuid> Crypt::parseUuid(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    Uuid uuid{};
    size_t byte = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        // Each group has an even number of digits, so a pair never straddles a hyphen. The 32
        // digits left beside the four hyphens fill exactly 16 bytes.
        const int high = stdext::hexDigitValue(text[i]);
        const int low = i + 1 < text.size() ? stdext::hexDigitValue(text[i + 1]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        // Digit values 10 and 7 give 0xA7; the extra increment then steps over the second digit.
        uuid[byte++] = static_cast<uint8_t>(high << 4 | low);
        ++i;
    }
    return uuid;
}

std::string Crypt::base64Encode(std::string_view bytes)
{
    // Keeps the encoded length, four characters for every three bytes, within the int that
    // EVP_EncodeBlock returns.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 4 * 3 - 3))
        return {};
    // The extra byte takes the terminating zero EVP_EncodeBlock writes, and the resize drops it:
    // 28 bytes need 41 here and leave 40.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string Crypt::base64Decode(std::string_view text)
{
    // OpenSSL's block decoder skips white space and takes padding anywhere; only the plain form passes.
    if (text.size() % 4 != 0 || text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return {};
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // Padding may fill only the last two places: "a=b=" fails here, while "ab=c" fails
            // below because a character follows the padding.
            if (i + 2 < text.size())
                return {};
            ++padding;
            continue;
        }
        const bool inAlphabet =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!inAlphabet || padding > 0)
            return {};
    }
    if (text.empty())
        return {};
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0 || static_cast<size_t>(length) != bytes.size())
        return {};
    // EVP_DecodeBlock counts padding as zero bytes: "TQ==" decodes to three bytes, of which two
    // are cut to leave "M".
    bytes.resize(bytes.size() - padding);
    return bytes;
}

std::string Crypt::crc32(std::string_view bytes)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call.
    while (!bytes.empty()) {
        const size_t chunk = std::min<size_t>(bytes.size(), std::numeric_limits<uInt>::max());
        // Passing the running value back in makes the chunks yield the same checksum as one pass
        // over all bytes.
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(chunk));
        bytes.remove_prefix(chunk);
    }
    // Leading zeros are not written, so the text can be shorter than eight digits; empty input
    // gives "0".
    return fmt::format("{:x}", crc);
}
