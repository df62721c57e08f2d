#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The engine's small cryptographic services (g_crypt): random UUIDs, the installation's machine
// UUID, protected text for values that scripts store, Base64, CRC-32 and the RSA key of the login
// block. Protected text is sealed with AES-256-GCM under a random key kept in a file of the write
// directory that only the user may read, so it opens only where it was made. The UUID, the RSA
// key and protected text belong to the script thread; base64 and crc32 may be called anywhere.
class Crypt
{
public:
    using Uuid = std::array<uint8_t, 16>;
    // The directory that holds the installation's key file; "" when there is none yet.
    using KeyDirectorySource = std::function<std::string()>;

    static constexpr std::string_view keyFileName = "protected-text.key";
    static constexpr size_t keySize = 32;

    Crypt();
    ~Crypt();
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;

    // Without a source the key lives in the resource manager's write directory.
    void setKeyDirectorySource(KeyDirectorySource source);

    std::string genUUID();
    std::string getMachineUUID();
    bool setMachineUUID(const std::string& protectedText);
    std::string encrypt(const std::string& text);
    std::string decrypt(const std::string& protectedText);

    // Each setter installs a whole new key or, when a text is not a decimal number or the parts
    // do not fit together, keeps the old one and answers false.
    bool rsaSetPublicKey(const std::string& n, const std::string& e);
    bool rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d);
    // 0 while no public key is set.
    int rsaGetSize() const;
    // Raw RSA of exactly rsaGetSize() bytes in place; false without a fitting key.
    bool rsaEncrypt(uint8_t* buffer, int size) const;
    bool rsaDecrypt(uint8_t* buffer, int size) const;

    std::string _encrypt(const std::string& text, bool withMachineUUID);
    std::string _decrypt(const std::string& protectedText, bool withMachineUUID);

    static std::string uuidText(const Uuid& uuid);
    static std::optional<Uuid> parseUuid(std::string_view text);
    static std::string base64Encode(std::string_view bytes);
    // Standard alphabet with "=" padding and nothing else; anything else decodes to "".
    static std::string base64Decode(std::string_view text);
    // Lower-case hexadecimal without leading zeros ("0" for zero).
    static std::string crc32(std::string_view bytes);

private:
    struct RsaKey;
    std::optional<std::array<uint8_t, keySize>> installationKey();

    Uuid m_machineUuid{};
    std::unique_ptr<RsaKey> m_rsa;
    KeyDirectorySource m_keyDirectorySource;
    std::mutex m_keyMutex;
    std::string m_keyDirectory;
    std::optional<std::array<uint8_t, keySize>> m_key;
    // The machine UUID's protected text and the UUID and key it was sealed with.
    std::string m_sealedMachineUuid;
    Uuid m_sealedUuid{};
    std::array<uint8_t, keySize> m_sealedKey{};
};

extern Crypt g_crypt;
