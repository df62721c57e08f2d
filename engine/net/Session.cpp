/*
 * Carries one game connection over several proxies at once. Outgoing frames are numbered, kept
 * until acknowledged and sent over each proxy in use; incoming ones are freed of duplicates and
 * put in order before the callback. A repeating check ends a silent session and adjusts its
 * proxies. State other than the termination flag is touched on the relay thread once start() has
 * posted its step, so the public calls post their work there and need no lock.
 */
#include "engine/net/Session.h"

#include "engine/net/Proxy.h"
#include "engine/net/ProxyManager.h"
#include "engine/net/RelayPacket.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <vector>

namespace {

std::error_code endOfFile()
{
    return asio::error::make_error_code(asio::error::eof);
}

} // namespace

struct Session::Timer
{
    explicit Timer(asio::io_context& context) : check(context) {}
    asio::steady_timer check;
};

Session::Session(asio::io_context& context, uint32_t id, uint16_t port, PacketCallback packetCallback,
                 DisconnectCallback disconnectCallback)
    : m_context(context), m_timer(std::make_unique<Timer>(context)), m_id(id), m_port(port),
      m_packetCallback(std::move(packetCallback)), m_disconnectCallback(std::move(disconnectCallback))
{
}

Session::~Session() = default;

void Session::start(int maxProxies)
{
    m_maxProxies = static_cast<size_t>(std::max(1, maxProxies));
    // shared_from_this() needs an existing shared owner, which is why this is not done in the
    // constructor.
    asio::post(m_context, [self = shared_from_this()] {
        g_sessions[self->m_id] = self;
        // Must come before the check, which would otherwise measure the silence from the clock's
        // epoch and could time out at once.
        self->m_lastReceived = relayclock::now();
        self->check({});
    });
}

// A null, empty or oversized frame ends the session instead of being skipped.
void Session::onPacket(const PacketBytesPtr& frame)
{
    if (!frame || frame->empty() || frame->size() > relaypacket::MaxFrameSize) {
        terminate(endOfFile());
        return;
    }
    asio::post(m_context, [self = shared_from_this(), frame] { self->sendFrame(frame); });
}

void Session::sendFrame(const PacketBytesPtr& frame)
{
    if (m_terminated)
        return;
    // The next id would read as a session end: the session has carried all it can.
    if (m_outputPacketId == relaypacket::SessionEndId) {
        terminate(endOfFile());
        return;
    }
    const uint32_t packetId = m_outputPacketId++;
    // The acknowledged id is the last one delivered in order, so 0 until the first packet has
    // arrived.
    const PacketBytesPtr packet = relaypacket::make(m_id, packetId, m_inputPacketId - 1, *frame);
    // Stored even when no proxy is in use; takeUp() sends it once there is one.
    m_unackedPackets.emplace(packetId, packet);
    for (const ProxyPtr& proxy : m_proxies)
        proxy->send(packet);
}

// The same packet may arrive over several proxies. An id already delivered is ignored entirely,
// its acknowledgement included, and does not postpone the time-out.
void Session::onProxyPacket(uint32_t packetId, uint32_t lastAckId, const PacketBytesPtr& frame)
{
    if (m_terminated || packetId < m_inputPacketId)
        return;
    // An acknowledgement covers all ids up to its own: with 3 to 7 stored, 5 leaves 6 and 7.
    m_unackedPackets.erase(m_unackedPackets.begin(), m_unackedPackets.upper_bound(lastAckId));
    m_lastReceived = relayclock::now();
    if (m_receivedPackets.contains(packetId))
        return;
    // The subtraction cannot wrap, as lower ids have returned above. With 10 expected, 1033 is
    // still held and 1034 ends the session.
    if (packetId - m_inputPacketId >= MaxReorderedPackets) {
        terminate(std::make_error_code(std::errc::no_buffer_space));
        return;
    }
    m_receivedPackets.emplace(packetId, frame);
    // Delivers the unbroken run from the expected id: with 6 and 7 held, the arrival of 5 delivers
    // all three and 8 is expected next.
    while (!m_receivedPackets.empty() && m_receivedPackets.begin()->first == m_inputPacketId) {
        ++m_inputPacketId;
        const PacketBytesPtr next = std::move(m_receivedPackets.begin()->second);
        m_receivedPackets.erase(m_receivedPackets.begin());
        if (m_packetCallback)
            m_packetCallback(next);
    }
}

// Finds the best and worst proxy in use and the best one not in use; on equal scores the earlier
// one stays. A free place is filled whatever the score.
Session::Choice Session::choose(std::span<const RankedProxy> ready, size_t used, size_t maxProxies)
{
    Choice choice;
    for (int i = 0; i < static_cast<int>(ready.size()); ++i) {
        const uint32_t score = ready[i].score;
        if (ready[i].inUse) {
            if (choice.best < 0 || score < ready[choice.best].score)
                choice.best = i;
            if (choice.worst < 0 || score > ready[choice.worst].score)
                choice.worst = i;
        } else if (choice.candidate < 0 || score < ready[choice.candidate].score) {
            choice.candidate = i;
        }
    }
    if (choice.candidate < 0)
        return choice;
    // With scores 40 and 90 in use and no free place, a candidate of 69 is taken up (89 is below
    // 90) and one of 70 is not. A single proxy in use is both best and worst, so the margin never
    // replaces it.
    const bool betterByMargin = choice.best >= 0 && choice.worst >= 0 && choice.best != choice.worst &&
                                ready[choice.candidate].score + SwitchMargin < ready[choice.worst].score;
    choice.takeUp = used != maxProxies || betterByMargin;
    return choice;
}

void Session::check(const std::error_code& error)
{
    // Returning without a new wait ends the chain of checks and releases the pointer the handler
    // held.
    if (error || m_terminated)
        return;
    if (relayclock::millisSince(m_lastReceived) > TimeoutMillis) {
        terminate(std::error_code(ETIMEDOUT, std::system_category()));
        return;
    }
    // Both lists grow together, so an index from choose() fits either.
    std::vector<RankedProxy> ranked;
    std::vector<ProxyPtr> ready;
    for (const ProxyPtr& proxy : g_proxies) {
        const bool inUse = m_proxies.contains(proxy);
        if (proxy->getState() != Proxy::Ready) {
            // Its link is down: no session-end can reach the relay over it.
            if (inUse)
                m_proxies.erase(proxy);
            continue;
        }
        ranked.push_back({proxy->getScore(), inUse});
        ready.push_back(proxy);
    }
    // Counts the proxies after the lost ones were dropped, so their places are free again. One
    // check takes up at most one proxy.
    const Choice choice = choose(ranked, m_proxies.size(), m_maxProxies);
    if (choice.takeUp)
        takeUp(ready[choice.candidate], choice.worst >= 0 ? ready[choice.worst] : nullptr);

    m_timer->check.expires_after(g_proxy.getSessionCheckInterval());
    m_timer->check.async_wait(
        [self = shared_from_this()](const std::error_code& waitError) { self->check(waitError); });
}

// The open goes out before any data, then the stored packets in id order, so that the new proxy
// also carries what is still unacknowledged. The worst proxy leaves only when the limit is
// exceeded, after its replacement is in place.
void Session::takeUp(const ProxyPtr& candidate, const ProxyPtr& worst)
{
    candidate->send(relaypacket::sessionOpen(m_id, m_port));
    candidate->addSessionCount();
    m_proxies.insert(candidate);
    for (const auto& [packetId, packet] : m_unackedPackets)
        candidate->send(packet);
    if (m_proxies.size() > m_maxProxies && worst) {
        worst->removeSession(m_id);
        m_proxies.erase(worst);
    }
}

// The exchange lets just the first call through, so its error is the one reported. Posting the
// teardown keeps m_proxies unchanged under a caller that is still using it.
void Session::terminate(const std::error_code& error)
{
    if (m_terminated.exchange(true))
        return;
    asio::post(m_context, [self = shared_from_this(), error] { self->tearDown(error); });
}

void Session::tearDown(const std::error_code& error)
{
    const auto entry = g_sessions.find(m_id);
    // Compares identity, since the entry may be absent or belong to another session with the same
    // id.
    if (entry != g_sessions.end() && entry->second.lock().get() == this)
        g_sessions.erase(entry);
    if (m_disconnectCallback)
        m_disconnectCallback(error);
    for (const ProxyPtr& proxy : m_proxies)
        proxy->removeSession(m_id);
    m_proxies.clear();
}
