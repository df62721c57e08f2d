#pragma once

#include "engine/net/NetworkContext.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/engine/net/TcpSegments.h"

#include <asio.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

namespace nettest {

// Runs the network context until `done` holds. The bound only turns a hang into a failure: it is
// far above any wait a test makes, so a loaded machine under a sanitizer still finishes in time.
inline bool runUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        g_ioService.restart();
        g_ioService.run_one_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs every handler that is ready now, and what they make ready, until none is left.
inline void drain()
{
    for (int pass = 0; pass < 1000; ++pass) {
        g_ioService.restart();
        if (g_ioService.poll() == 0)
            return;
    }
}

// The far end that a test starts on 127.0.0.1 with a port of the system's choice: it accepts one
// connection, collects what arrives and can answer or hang up.
class LoopbackPeer
{
public:
    LoopbackPeer()
        : m_acceptor(g_ioService, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)), m_socket(g_ioService)
    {
        m_acceptor.async_accept(m_socket, [this](const std::error_code& error) {
            if (error)
                return;
            m_accepted = true;
            readMore();
        });
    }
    ~LoopbackPeer()
    {
        std::error_code ignored;
        m_acceptor.close(ignored);
        m_socket.close(ignored);
        drain();
    }

    uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    bool accepted() const { return m_accepted; }
    bool ended() const { return m_ended; }
    const Bytes& received() const { return m_received; }
    uint32_t dataSegmentsIn() { return nettest::dataSegmentsIn(m_socket.native_handle()); }

    void send(const Bytes& bytes) { asio::write(m_socket, asio::buffer(bytes)); }
    void hangUp()
    {
        std::error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

private:
    void readMore()
    {
        m_socket.async_read_some(asio::buffer(m_chunk), [this](const std::error_code& error, size_t count) {
            if (error) {
                m_ended = true;
                return;
            }
            m_received.insert(m_received.end(), m_chunk.begin(), m_chunk.begin() + count);
            readMore();
        });
    }

    asio::ip::tcp::acceptor m_acceptor;
    asio::ip::tcp::socket m_socket;
    std::array<uint8_t, 4096> m_chunk{};
    Bytes m_received;
    bool m_accepted = false;
    bool m_ended = false;
};

} // namespace nettest
