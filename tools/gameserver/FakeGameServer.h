#pragma once

#include "tools/gameserver/FrameReference.h"

#include <asio.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace gameserver {

// The RSA key pair of a test's login: made with EVP_PKEY_keygen, its public half handed to the client
// as decimal text (g_crypt.rsaSetPublicKey), its private half decrypting the login block.
class LoginKey
{
public:
    explicit LoginKey(int bits = 1024);
    ~LoginKey();
    LoginKey(const LoginKey&) = delete;
    LoginKey& operator=(const LoginKey&) = delete;

    std::string modulusDecimal() const;
    std::string exponentDecimal() const;
    int size() const;
    // Raw (unpadded) private-key decryption of size() bytes in place.
    bool decrypt(uint8_t* block) const;
    // Sets the public key into the client's crypt services.
    void install() const;

private:
    EVP_PKEY* m_key = nullptr;
};

// What the client switches on, so that the server frames and unframes alike: the checksum from the
// connect, XTEA (with the login block's key) and sequence numbers after the login message.
struct ServerSetup
{
    uint16_t clientVersion = 1098;
    bool checksum = false;
    bool sequenced = false;
    bool rsaXtea = false;
    // 0: a port of the system's choice. A server that serves one session after another binds the
    // port the first one was given.
    uint16_t port = 0;
};

// A game server for the tests on 127.0.0.1 with the setup's port or one of the system's choice, on
// the network context it is given (the test polls it). It accepts one connection, unframes what arrives with
// the reference frame code, decrypts the login block with the test's key and takes the XTEA key
// from it for the frames of both directions; it answers with whatever the test sends.
class FakeGameServer
{
public:
    FakeGameServer(asio::io_context& context, const ServerSetup& setup, const LoginKey* key = nullptr);
    ~FakeGameServer();

    uint16_t port() const;
    bool accepted() const { return m_accepted; }
    // The client closed the connection (or it broke).
    bool ended() const { return m_ended; }

    // Every client frame as it arrived, and its payload (empty when it could not be unframed with
    // the switches in force then). The login message's RSA block stands decrypted in its payload.
    const std::vector<Bytes>& frames() const { return m_frames; }
    const std::vector<std::optional<Bytes>>& messages() const { return m_messages; }
    // Bytes that have reached the server's socket and wait to be read by it.
    size_t unreadBytes() const;
    // Where the RSA block of the first login message starts in its payload.
    size_t loginBlockStart() const { return m_loginBlockStart; }

    bool isXteaOn() const { return m_switches.xtea; }
    const xtea::Key& xteaKey() const { return m_key; }
    Switches switches() const { return m_switches; }

    // One server message framed with the switches in force.
    void send(const Bytes& payload);
    void sendRaw(const Bytes& bytes);
    // Closes the connection cleanly (the client reads end of stream) or resets it.
    void hangUp();
    void reset();

private:
    void readMore();
    void takeFrames();
    void onLogin(Bytes& payload);

    ServerSetup m_setup;
    const LoginKey* m_loginKey;
    asio::ip::tcp::acceptor m_acceptor;
    asio::ip::tcp::socket m_socket;
    std::array<uint8_t, 4096> m_chunk{};
    Bytes m_pending;
    std::vector<Bytes> m_frames;
    std::vector<std::optional<Bytes>> m_messages;
    Switches m_switches;
    xtea::Key m_key{};
    size_t m_loginBlockStart = 0;
    bool m_loggedIn = false;
    bool m_accepted = false;
    bool m_ended = false;
    // Handlers still queued when the server goes must not touch it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace gameserver
