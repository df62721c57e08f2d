/*
 * Plays the server side of one client connection for tests. Once a client is accepted, what is
 * read collects in m_pending, takeFrames cuts whole frames out of it and unpacks them, and the
 * login payload goes to onLogin, which sets the key and switches that later frames in both
 * directions use. LoginKey supplies the RSA pair, whose public half has to be in the client before
 * it logs in. Nothing is accepted or read until the io_context is polled.
 */
#include "tools/gameserver/FakeGameServer.h"

#include "engine/resources/Crypt.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <stdexcept>

namespace gameserver {

namespace {

std::string decimalParam(EVP_PKEY* key, const char* name)
{
    // A null pointer makes OpenSSL allocate the number, so both it and the text from BN_bn2dec are
    // freed here once the text is copied.
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &value) != 1)
        throw std::runtime_error("EVP_PKEY_get_bn_param");
    char* text = BN_bn2dec(value);
    std::string result(text);
    OPENSSL_free(text);
    BN_free(value);
    return result;
}

} // namespace

LoginKey::LoginKey(int bits)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    if (!context || EVP_PKEY_keygen_init(context) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(context, bits) <= 0 ||
        EVP_PKEY_keygen(context, &m_key) <= 0) {
        // A throwing constructor runs no destructor, so the context is released by hand first;
        // EVP_PKEY_CTX_free takes null, which covers a context that was never made.
        EVP_PKEY_CTX_free(context);
        throw std::runtime_error("EVP_PKEY_keygen");
    }
    EVP_PKEY_CTX_free(context);
}

LoginKey::~LoginKey()
{
    EVP_PKEY_free(m_key);
}

std::string LoginKey::modulusDecimal() const
{
    return decimalParam(m_key, OSSL_PKEY_PARAM_RSA_N);
}

std::string LoginKey::exponentDecimal() const
{
    return decimalParam(m_key, OSSL_PKEY_PARAM_RSA_E);
}

int LoginKey::size() const
{
    return EVP_PKEY_get_size(m_key);
}

bool LoginKey::decrypt(uint8_t* block) const
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(m_key, nullptr);
    if (!context)
        return false;
    const size_t blockSize = static_cast<size_t>(size());
    std::vector<uint8_t> out(blockSize);
    size_t outSize = blockSize;
    // Without padding the input must be one whole block and, as a number, below the modulus. The
    // result goes to a separate buffer, so a failure leaves the caller's block as it was.
    const bool done = EVP_PKEY_decrypt_init(context) > 0 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) > 0 &&
                      EVP_PKEY_decrypt(context, out.data(), &outSize, block, blockSize) > 0 && outSize == blockSize;
    EVP_PKEY_CTX_free(context);
    if (done)
        std::memcpy(block, out.data(), blockSize);
    return done;
}

void LoginKey::install() const
{
    if (!g_crypt.rsaSetPublicKey(modulusDecimal(), exponentDecimal()))
        throw std::runtime_error("rsaSetPublicKey refused the test key");
}

FakeGameServer::FakeGameServer(asio::io_context& context, const ServerSetup& setup, const LoginKey* key) :
    m_setup(setup),
    m_loginKey(key),
    m_acceptor(context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), setup.port)),
    m_socket(context)
{
    m_switches.checksum = setup.checksum;
    // The handler holds its own copy of the shared flag, so it can test it even after the server
    // is gone, before it touches a member.
    m_acceptor.async_accept(m_socket, [this, alive = m_alive](const std::error_code& error) {
        if (!*alive || error)
            return;
        m_accepted = true;
        readMore();
    });
}

FakeGameServer::~FakeGameServer()
{
    *m_alive = false;
    std::error_code ignored;
    m_acceptor.close(ignored);
    m_socket.close(ignored);
}

uint16_t FakeGameServer::port() const
{
    return m_acceptor.local_endpoint().port();
}

size_t FakeGameServer::unreadBytes() const
{
    std::error_code error;
    const size_t available = m_socket.is_open() ? m_socket.available(error) : 0;
    return error ? 0 : available;
}

void FakeGameServer::readMore()
{
    m_socket.async_read_some(asio::buffer(m_chunk), [this, alive = m_alive](const std::error_code& error, size_t count) {
        if (!*alive)
            return;
        if (error) {
            // No new read is started after an error. hangUp and reset lead here too, since closing
            // the socket completes the pending read with an error.
            m_ended = true;
            return;
        }
        m_pending.insert(m_pending.end(), m_chunk.begin(), m_chunk.begin() + static_cast<std::ptrdiff_t>(count));
        takeFrames();
        readMore();
    });
}

void FakeGameServer::takeFrames()
{
    for (;;) {
        const size_t size = referenceClientFrameSize(m_setup.clientVersion, m_pending);
        if (size == 0)
            return;
        Bytes frame(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(size));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(size));
        // Unpacked with the switches as they stand before this frame: the login itself arrives
        // without XTEA, while a frame behind it in the same chunk is already read with what
        // onLogin set.
        std::optional<Bytes> payload = referenceUnpackClientFrame(m_setup.clientVersion, m_switches, m_key, frame);
        m_frames.push_back(std::move(frame));
        if (payload && !m_loggedIn && !payload->empty() && (*payload)[0] == 0x0A)
            onLogin(*payload);
        m_messages.push_back(std::move(payload));
    }
}

void FakeGameServer::onLogin(Bytes& payload)
{
    m_loggedIn = true;
    if (m_setup.rsaXtea && m_loginKey && payload.size() >= static_cast<size_t>(m_loginKey->size())) {
        // The RSA block is the tail of the payload: with 200 bytes and a 128-byte key it starts at
        // 72.
        m_loginBlockStart = payload.size() - static_cast<size_t>(m_loginKey->size());
        uint8_t* block = payload.data() + m_loginBlockStart;
        if (m_loginKey->decrypt(block)) {
            for (int word = 0; word < 4; ++word) {
                // Byte 0 of the block is skipped; the key's four words fill bytes 1 to 16, low
                // byte first.
                const uint8_t* at = block + 1 + 4 * word;
                m_key[word] = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
            }
            m_switches.xtea = true;
        }
    }
    if (m_setup.sequenced)
        m_switches.sequenced = true;
}

void FakeGameServer::send(const Bytes& payload)
{
    sendRaw(referenceServerFrame(m_setup.clientVersion, m_switches, m_key, payload, false));
}

void FakeGameServer::sendRaw(const Bytes& bytes)
{
    // Blocks until all bytes are written and throws on an error, so a client must be connected.
    asio::write(m_socket, asio::buffer(bytes));
}

void FakeGameServer::hangUp()
{
    std::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

void FakeGameServer::reset()
{
    std::error_code ignored;
    // A zero linger turns the close into a reset.
    m_socket.set_option(asio::socket_base::linger(true, 0), ignored);
    m_socket.close(ignored);
}

} // namespace gameserver
