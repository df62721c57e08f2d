#pragma once

#include "engine/net/RelayClock.h"
#include "engine/net/declarations.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>

// One game connection carried over the relay: every frame it sends is numbered, kept until the
// relay acknowledges it and sent over each proxy the session uses; what comes back is put in
// order, once each, before it reaches the packet callback. Twice a second it re-chooses its
// proxies by score, and it ends after 30 s without data. Lives on the relay thread (onPacket and
// terminate may be called from any); the callbacks run there too. Made by the relay manager,
// held by its pending operations.
class Session : public std::enable_shared_from_this<Session>
{
public:
    using PacketCallback = std::function<void(const PacketBytesPtr&)>;
    using DisconnectCallback = std::function<void(const std::error_code&)>;

    static constexpr int64_t TimeoutMillis = 30000;
    // How far ahead of the next expected packet a frame from the relay may be: the frames held
    // back for reordering stay within this many, and a relay that goes beyond ends the session.
    static constexpr uint32_t MaxReorderedPackets = 1024;
    // A candidate proxy replaces the worst one in use only when it scores better by more than this.
    static constexpr uint32_t SwitchMargin = 20;

    Session(asio::io_context& context, uint32_t id, uint16_t port, PacketCallback packetCallback,
            DisconnectCallback disconnectCallback);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Posts the start step: the session enters g_sessions and checks at once.
    void start(int maxProxies);
    // Any thread: sends one game frame (its u16 length included) over the relay.
    void onPacket(const PacketBytesPtr& frame);
    // Relay thread: a data packet of this session from one of its proxies.
    void onProxyPacket(uint32_t packetId, uint32_t lastAckId, const PacketBytesPtr& frame);
    // Any thread: ends the session for good; the error reaches the disconnect callback once.
    void terminate(const std::error_code& error);

    uint32_t getId() const { return m_id; }
    bool isTerminated() const { return m_terminated; }
    // Relay thread.
    bool usesProxy(const ProxyPtr& proxy) const { return m_proxies.contains(proxy); }

    // The choice a check makes among the Ready proxies (indexes into them, -1 for none).
    struct RankedProxy
    {
        uint32_t score;
        bool inUse;
    };
    struct Choice
    {
        int best = -1;
        int worst = -1;
        int candidate = -1;
        bool takeUp = false;
    };
    static Choice choose(std::span<const RankedProxy> ready, size_t used, size_t maxProxies);

private:
    struct Timer;

    void check(const std::error_code& error);
    void takeUp(const ProxyPtr& candidate, const ProxyPtr& worst);
    void sendFrame(const PacketBytesPtr& frame);
    void tearDown(const std::error_code& error);

    asio::io_context& m_context;
    std::unique_ptr<Timer> m_timer;
    const uint32_t m_id;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{false};
    PacketCallback m_packetCallback;
    DisconnectCallback m_disconnectCallback;
    std::set<ProxyPtr> m_proxies;
    size_t m_maxProxies = 1;
    std::map<uint32_t, PacketBytesPtr> m_receivedPackets;
    std::map<uint32_t, PacketBytesPtr> m_unackedPackets;
    uint32_t m_inputPacketId = 1;
    uint32_t m_outputPacketId = 1;
    relayclock::TimePoint m_lastReceived{};
};

// The started sessions by id. Relay thread only.
extern std::unordered_map<uint32_t, std::weak_ptr<Session>> g_sessions;
