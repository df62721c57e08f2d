#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace testing_support {

// A TLS server on 127.0.0.1 (a free port) for tests of clients against a peer that misbehaves.
// Every connection runs on a thread of its own: after the handshake the peer reads the request's
// head and its Content-Length body, counts the request, and hands the connection to the test's
// behaviour, which writes what it likes. The destructor stops the peer: it wakes every thread
// (also one blocked in a write to a client that never reads) and joins them.
class HostileTlsPeer
{
public:
    class Connection
    {
    public:
        virtual ~Connection() = default;
        // Writes all of `bytes`; false once the client has gone or the peer is stopping.
        virtual bool write(std::string_view bytes) = 0;
        // Waits until the peer stops or `timeout` passes; true when it stops.
        virtual bool waitForStop(std::chrono::milliseconds timeout) = 0;
    };
    using Behaviour = std::function<void(Connection&)>;

    HostileTlsPeer(const std::filesystem::path& certificate, const std::filesystem::path& key, Behaviour behaviour);
    ~HostileTlsPeer();
    HostileTlsPeer(const HostileTlsPeer&) = delete;
    HostileTlsPeer& operator=(const HostileTlsPeer&) = delete;

    uint16_t port() const;
    // How many requests were read whole so far.
    std::size_t requests() const;
    // Waits until at least `count` requests were read; false when the deadline passes first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // The bytes the behaviours wrote so far, over every connection.
    uint64_t bytesWritten() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace testing_support
