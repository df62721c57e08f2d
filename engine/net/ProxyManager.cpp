/*
 * Keeps the relay's proxies and sessions for the calling thread while their work runs on the relay
 * thread. Adding one makes a shared object, hands it to the relay context and lists only a weak
 * pointer, so each walk over a list locks an entry before using it. The two lists have no lock, so
 * calls that touch them must not overlap. init() starts the thread; terminate() ends what is
 * listed and joins it.
 */
#include "engine/net/ProxyManager.h"

#include "engine/net/Proxy.h"
#include "engine/net/Session.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <optional>
#include <random>

// Defined in this order so that the manager, whose destructor still ends its proxies and
// sessions, goes before the two registries do.
std::set<ProxyPtr> g_proxies;
// Entries are weak, so this registry keeps no session alive; a session takes its own entry out
// when it is torn down.
std::unordered_map<uint32_t, std::weak_ptr<Session>> g_sessions;
ProxyManager g_proxy;

struct ProxyManager::Context
{
    // Declared before the guard, so it is destroyed after it: the guard refers to this context.
    asio::io_context context;
    // Keeps the relay thread's run loop going while nothing is pending.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
};

namespace {

// The error a session ends with when this side closes it, the same one a stream closed by its peer
// gives.
std::error_code endOfFile()
{
    return asio::error::make_error_code(asio::error::eof);
}

} // namespace

ProxyManager::ProxyManager() : m_context(std::make_unique<Context>()) {}

// A thread still joinable when its std::thread is destroyed would abort the program, so the join
// has to happen here at the latest.
ProxyManager::~ProxyManager()
{
    terminate();
}

void ProxyManager::init()
{
    if (m_started.exchange(true))
        return;
    // A run loop that ran out of work leaves the context stopped, and a later run() would return
    // at once without this.
    m_context->context.restart();
    // The guard must exist before the thread starts, or run() could find no work and return
    // immediately.
    m_context->guard.emplace(asio::make_work_guard(m_context->context));
    m_thread = std::thread([this] { m_context->context.run(); });
}

// Must not be called on the relay thread, which cannot join itself. Without a preceding init() it
// does nothing.
void ProxyManager::terminate()
{
    if (!m_started.exchange(false))
        return;
    clear();
    m_context->guard.reset();
    // The thread returns once the teardowns have run and the last session check has seen its end.
    m_thread.join();
}

// A host and port already registered are left as they are, even when the priority differs. A
// terminated entry does not count, so its address can be added again at once.
void ProxyManager::addProxy(const std::string& host, uint16_t port, int priority)
{
    for (const auto& entry : m_proxies) {
        const ProxyPtr proxy = entry.lock();
        if (proxy && !proxy->isTerminated() && proxy->getHost() == host && proxy->getPort() == port)
            return;
    }
    auto proxy = std::make_shared<Proxy>(m_context->context, host, port, priority);
    // The handler's copy of the pointer keeps the proxy alive until start() runs, since the list
    // holds it only weakly.
    asio::post(m_context->context, [proxy] { proxy->start(); });
    m_proxies.push_back(proxy);
}

// Also drops the entries that have expired or were terminated, whatever their address.
void ProxyManager::removeProxy(const std::string& host, uint16_t port)
{
    std::erase_if(m_proxies, [&](const std::weak_ptr<Proxy>& entry) {
        const ProxyPtr proxy = entry.lock();
        if (!proxy || proxy->isTerminated())
            return true;
        if (proxy->getHost() != host || proxy->getPort() != port)
            return false;
        proxy->terminate();
        return true;
    });
}

void ProxyManager::clear()
{
    // Sessions go first because their teardown still uses the proxies to send the session-end.
    for (const auto& entry : m_sessions)
        if (const SessionPtr session = entry.lock())
            session->terminate(endOfFile());
    m_sessions.clear();
    for (const auto& entry : m_proxies)
        if (const ProxyPtr proxy = entry.lock())
            proxy->terminate();
    m_proxies.clear();
}

// Registration is what counts here, not the link: a proxy that is still connecting or has lost its
// link gives true.
bool ProxyManager::hasProxies() const
{
    return std::any_of(m_proxies.begin(), m_proxies.end(), [](const std::weak_ptr<Proxy>& entry) {
        const ProxyPtr proxy = entry.lock();
        return proxy && !proxy->isTerminated();
    });
}

int ProxyManager::getPing() const
{
    uint32_t best = 0;
    for (const auto& entry : m_proxies) {
        const ProxyPtr proxy = entry.lock();
        if (!proxy || proxy->isTerminated())
            continue;
        const uint32_t ping = proxy->getPing();
        // A ping of 0 means not measured yet and must not win: pings of 0, 80 and 45 give 45.
        if (ping != 0 && (best == 0 || ping < best))
            best = ping;
    }
    return static_cast<int>(best);
}

std::map<std::string, uint32_t> ProxyManager::getProxies() const
{
    std::map<std::string, uint32_t> result;
    for (const auto& entry : m_proxies)
        if (const ProxyPtr proxy = entry.lock(); proxy && !proxy->isTerminated())
            result[proxy->getHost() + ":" + std::to_string(proxy->getPort())] = proxy->getPing();
    return result;
}

std::map<std::string, std::string> ProxyManager::getProxiesDebugInfo() const
{
    std::map<std::string, std::string> result;
    for (const auto& entry : m_proxies)
        if (const ProxyPtr proxy = entry.lock(); proxy && !proxy->isTerminated())
            result[proxy->getHost() + ":" + std::to_string(proxy->getPort())] = proxy->getDebugInfo();
    return result;
}

uint32_t ProxyManager::addSession(uint16_t port, PacketCallback packetCallback, DisconnectCallback disconnectCallback)
{
    // Drawn from the system's random source, so that nobody who sees one session id can guess the
    // next, and unlike every session still listed.
    std::random_device random("default");
    uint32_t id = 0;
    // Searches this manager's own list, because g_sessions belongs to the relay thread and a new
    // session enters it only later. A terminated session that is still listed and alive keeps its
    // id reserved.
    const auto inUse = [&](uint32_t candidate) {
        return std::any_of(m_sessions.begin(), m_sessions.end(), [&](const std::weak_ptr<Session>& entry) {
            const SessionPtr session = entry.lock();
            return session && session->getId() == candidate;
        });
    };
    // Zero is drawn again because it is the control session id that pings carry.
    do
        id = random();
    while (id == 0 || inUse(id));

    auto session = std::make_shared<Session>(m_context->context, id, port, std::move(packetCallback),
                                             std::move(disconnectCallback));
    // The posted start step takes shared ownership, which keeps the session alive after the local
    // pointer is gone.
    session->start(m_maxActiveProxies);
    m_sessions.push_back(session);
    return id;
}

// Also drops expired and terminated entries. The disconnect callback is not run here but later, on
// the relay thread.
void ProxyManager::removeSession(uint32_t sessionId)
{
    std::erase_if(m_sessions, [&](const std::weak_ptr<Session>& entry) {
        const SessionPtr session = entry.lock();
        if (!session || session->isTerminated())
            return true;
        if (session->getId() != sessionId)
            return false;
        session->terminate(endOfFile());
        return true;
    });
}

void ProxyManager::send(uint32_t sessionId, const PacketBytesPtr& frame)
{
    for (const auto& entry : m_sessions) {
        const SessionPtr session = entry.lock();
        if (session && !session->isTerminated() && session->getId() == sessionId) {
            session->onPacket(frame);
            return;
        }
    }
}

void ProxyManager::setCheckIntervals(std::chrono::milliseconds proxyInterval, std::chrono::milliseconds sessionInterval)
{
    // Atomic counts, because the relay thread reads them when a session arms its next wait; a wait
    // already running keeps its old length.
    m_proxyInterval = proxyInterval.count();
    m_sessionInterval = sessionInterval.count();
}
