#pragma once

#include "engine/net/declarations.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

// The relay: the relay servers ("proxies") that scripts register and the game connections
// (sessions) carried over them, on an I/O context of its own that the relay thread runs from
// init() to terminate(). Scripts and protocols call it on the logic thread (the shut-down on the
// main thread); the proxies, the sessions and their callbacks live on the relay thread. The one
// instance is g_proxy.
class ProxyManager
{
public:
    using PacketCallback = std::function<void(const PacketBytesPtr&)>;
    using DisconnectCallback = std::function<void(const std::error_code&)>;

    static constexpr std::chrono::milliseconds ProxyCheckInterval{2500};
    static constexpr std::chrono::milliseconds SessionCheckInterval{500};

    ProxyManager();
    ~ProxyManager();
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    // Starts the relay thread once; a terminated manager may be started again.
    void init();
    // Ends every session and proxy and joins the relay thread.
    void terminate();
    bool isStarted() const { return m_started; }

    void addProxy(const std::string& host, uint16_t port, int priority);
    void removeProxy(const std::string& host, uint16_t port);
    void clear();
    // Counts below 1 give 1; existing sessions keep their own limit.
    void setMaxActiveProxies(int count) { m_maxActiveProxies = count < 1 ? 1 : count; }
    int getMaxActiveProxies() const { return m_maxActiveProxies; }
    // Whether a live proxy is registered.
    bool hasProxies() const;

    // The smallest measured ping among the live proxies, 0 when none has measured.
    int getPing() const;
    // "host:port" of each live proxy, with its ping.
    std::map<std::string, uint32_t> getProxies() const;
    std::map<std::string, std::string> getProxiesDebugInfo() const;

    // Opens a session to the game port; the id (never 0) is returned at once. The callbacks run
    // on the relay thread: each game frame of the session in order, and the error that ended it.
    uint32_t addSession(uint16_t port, PacketCallback packetCallback, DisconnectCallback disconnectCallback);
    void removeSession(uint32_t sessionId);
    // Sends one game frame over the session; dropped when there is no such session.
    void send(uint32_t sessionId, const PacketBytesPtr& frame);

    // How often proxies and sessions check themselves (2.5 s and 0.5 s unless a test shortens them).
    void setCheckIntervals(std::chrono::milliseconds proxyInterval, std::chrono::milliseconds sessionInterval);
    std::chrono::milliseconds getProxyCheckInterval() const { return std::chrono::milliseconds(m_proxyInterval); }
    std::chrono::milliseconds getSessionCheckInterval() const { return std::chrono::milliseconds(m_sessionInterval); }

private:
    struct Context;

    std::unique_ptr<Context> m_context;
    std::atomic<bool> m_started{false};
    std::thread m_thread;
    int m_maxActiveProxies = 2;
    std::vector<std::weak_ptr<Proxy>> m_proxies;
    std::vector<std::weak_ptr<Session>> m_sessions;
    std::atomic<int64_t> m_proxyInterval{ProxyCheckInterval.count()};
    std::atomic<int64_t> m_sessionInterval{SessionCheckInterval.count()};
};

extern ProxyManager g_proxy;
