#pragma once

#include "engine/net/RelayClock.h"
#include "engine/net/declarations.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

// One TCP link to one relay server: it connects (and reconnects at its next check after any
// failure), keeps itself alive with pings, measures the round trip, writes queued relay packets
// one at a time and hands arriving session packets to the sessions that use it. Lives on the
// relay thread; the getters and terminate() may be called from any thread. Shared ownership:
// g_proxies holds it while it is live, sessions and pending operations hold it too.
class Proxy : public std::enable_shared_from_this<Proxy>
{
public:
    enum State : int
    {
        Disconnected = 0,
        Connecting = 1,
        Connected = 2,
        Ready = 3
    };

    // Unanswered-ping limits: a link still being set up, and one that was ready.
    static constexpr int64_t SetUpLimitMillis = 12450;
    static constexpr int64_t ReadyPongLimitMillis = 7450;
    // The ping a dropped link counts with until it measures again.
    static constexpr uint32_t DroppedPing = 5000;

    Proxy(asio::io_context& context, std::string host, uint16_t port, int priority);
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // Relay thread: enters g_proxies and checks at once.
    void start();
    // Any thread: ends the proxy for good; the teardown runs on the relay thread.
    void terminate();

    // Relay thread: queues one complete relay packet.
    void send(const PacketBytesPtr& packet);
    // Relay thread: sends the session-end for the session.
    void removeSession(uint32_t sessionId);
    void addSessionCount() { ++m_sessionCount; }

    // Whether a link in `state`, whose last ping (or connect) was `elapsedMillis` ago and which
    // may be waiting for a pong, is to be dropped.
    static bool isExpired(State state, bool waitingForPong, int64_t elapsedMillis);

    const std::string& getHost() const { return m_host; }
    uint16_t getPort() const { return m_port; }
    int getPriority() const { return m_priority; }
    State getState() const { return static_cast<State>(m_state.load()); }
    uint32_t getPing() const { return m_ping; }
    // Lower is more attractive to sessions.
    uint32_t getScore() const { return static_cast<uint32_t>(m_priority) + m_ping.load(); }
    bool isTerminated() const { return m_terminated; }
    std::string getResolvedAddress() const;
    // The text of the relay manager's debug view of this proxy.
    std::string getDebugInfo() const;

private:
    struct Link;

    void check(const std::error_code& error);
    void armCheck();
    void connect();
    void disconnect();
    void ping();
    void writeFront();
    void readHeader();
    void onHeader(const std::error_code& error, size_t count);
    void onPacket(const std::error_code& error, size_t count);
    void onSent(const std::error_code& error, size_t count);
    void onSessionPacket(size_t count);

    asio::io_context& m_context;
    std::unique_ptr<Link> m_link;
    std::atomic<int> m_state{Disconnected};
    const std::string m_host;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{false};
    std::deque<PacketBytesPtr> m_sendQueue;
    bool m_waitingForPong = false;
    std::atomic<uint32_t> m_ping{0};
    const int m_priority;
    relayclock::TimePoint m_lastPingTime{};
    std::atomic<uint32_t> m_packetsIn{0};
    std::atomic<uint32_t> m_packetsOut{0};
    std::atomic<uint32_t> m_bytesIn{0};
    std::atomic<uint32_t> m_bytesOut{0};
    std::atomic<uint32_t> m_connects{0};
    std::atomic<uint32_t> m_sessionCount{0};
    mutable std::mutex m_resolvedAddressMutex;
    std::string m_resolvedAddress;
};

// The live proxies, ordered by identity. Relay thread only.
extern std::set<ProxyPtr> g_proxies;
