/*
 * Keeps one TCP link to a relay server alive and carries session packets over it. A repeating
 * timer runs check, which connects a dropped link, drops one that has overrun its limit and pings
 * a Ready one that owes no answer. A finished connect starts the read chain and the first ping;
 * the first control packet back makes the link Ready. Each arriving packet passes through
 * readHeader, onHeader and onPacket, which starts the next read.
 */
#include "engine/net/Proxy.h"

#include "engine/net/ProxyManager.h"
#include "engine/net/RelayPacket.h"
#include "engine/net/Session.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#pragma GCC diagnostic pop

#include <array>
#include <chrono>

namespace {

// The client id sent in every ping: the low 32 bits of the wall clock in nanoseconds at start-up.
const uint32_t UID = static_cast<uint32_t>(
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());

constexpr int SocketBufferSize = 65536;

} // namespace

// The asio state behind m_link. Each connection attempt replaces the resolver and, once the
// address is known, the socket; the timer, buffer and generation last as long as the proxy. One
// buffer is enough because only one read runs at a time.
struct Proxy::Link
{
    explicit Link(asio::io_context& context) : checkTimer(context), socket(context) {}

    asio::steady_timer checkTimer;
    asio::ip::tcp::socket socket;
    std::unique_ptr<asio::ip::tcp::resolver> resolver;
    // The length field and then the body of each arriving packet; the largest body is 65,535 bytes.
    std::array<uint8_t, 65536> buffer{};
    // Moved on by every connection attempt and every drop: a handler of an earlier link finds
    // its number changed and does nothing.
    uint64_t generation = 0;
};

Proxy::Proxy(asio::io_context& context, std::string host, uint16_t port, int priority)
    : m_context(context), m_link(std::make_unique<Link>(context)), m_host(std::move(host)), m_port(port),
      m_priority(priority)
{
}

// Defined here because destroying m_link needs the complete Link type.
Proxy::~Proxy() = default;

// Connecting is timed from its start alone, Connected and Ready only while a ping is unanswered. A
// time exactly at the limit has not expired yet.
bool Proxy::isExpired(State state, bool waitingForPong, int64_t elapsedMillis)
{
    switch (state) {
    case Connecting:
        return elapsedMillis > SetUpLimitMillis;
    case Connected:
        return waitingForPong && elapsedMillis > SetUpLimitMillis;
    case Ready:
        return waitingForPong && elapsedMillis > ReadyPongLimitMillis;
    case Disconnected:
        break;
    }
    return false;
}

// Needs a shared pointer that already owns the proxy. Calling check directly starts the first
// connect at once instead of after one interval.
void Proxy::start()
{
    g_proxies.insert(shared_from_this());
    check({});
}

void Proxy::terminate()
{
    // Only the first call posts the clean-up.
    if (m_terminated.exchange(true))
        return;
    // The captured pointer keeps the proxy alive until the clean-up has run, even if the set held
    // the last other share.
    asio::post(m_context, [self = shared_from_this()] {
        g_proxies.erase(self);
        self->disconnect();
        self->m_link->checkTimer.cancel();
    });
}

void Proxy::check(const std::error_code& error)
{
    // Cancelling the timer arrives here as an error. A timer that had already expired arrives
    // without one, and then m_terminated ends the cycle.
    if (error || m_terminated)
        return;
    const State state = getState();
    if (state == Disconnected) {
        connect();
    } else if (isExpired(state, m_waitingForPong, relayclock::millisSince(m_lastPingTime))) {
        // Only drops the link; the next check finds it Disconnected and connects again.
        disconnect();
    } else if (state == Ready && !m_waitingForPong) {
        ping();
    }
    armCheck();
}

void Proxy::armCheck()
{
    m_link->checkTimer.expires_after(g_proxy.getProxyCheckInterval());
    // The waiting handler holds a share of the proxy, so the timer cycle keeps it alive until it
    // is terminated.
    m_link->checkTimer.async_wait([self = shared_from_this()](const std::error_code& error) { self->check(error); });
}

void Proxy::connect()
{
    // After a failed write its packet is still at the front. Unless the queue were emptied here,
    // send would find it busy and never start a write on the new link.
    m_sendQueue.clear();
    ++m_connects;
    m_waitingForPong = false;
    m_state = Connecting;
    m_sessionCount = 0;
    const uint64_t attempt = ++m_link->generation;
    // Resolution counts towards the set-up limit, so a lookup that hangs is given up as well.
    m_lastPingTime = relayclock::now();
    m_link->resolver = std::make_unique<asio::ip::tcp::resolver>(m_context);
    m_link->resolver->async_resolve(
        m_host, "http",
        [self = shared_from_this(), attempt](const std::error_code& error,
                                             const asio::ip::tcp::resolver::results_type& results) {
            if (attempt != self->m_link->generation || self->m_terminated)
                return;
            asio::ip::tcp::endpoint endpoint;
            if (!error && !results.empty()) {
                // Only the first address found is tried, and the port of the "http" lookup is
                // replaced by the proxy's own.
                endpoint = results.begin()->endpoint();
                endpoint.port(self->m_port);
            } else {
                std::error_code parseError;
                // If the lookup fails, the host may still be a dotted IPv4 address. Otherwise the
                // state returns to Disconnected and a later check tries again.
                const asio::ip::address_v4 address = asio::ip::make_address_v4(self->m_host, parseError);
                if (parseError) {
                    self->m_state = Disconnected;
                    return;
                }
                endpoint = asio::ip::tcp::endpoint(address, self->m_port);
            }
            {
                const std::lock_guard lock(self->m_resolvedAddressMutex);
                self->m_resolvedAddress = endpoint.address().to_string();
            }
            self->m_link->socket = asio::ip::tcp::socket(self->m_context);
            // Restarts the clock, so the TCP connect has the whole set-up limit to itself,
            // whatever the lookup took.
            self->m_lastPingTime = relayclock::now();
            self->m_link->socket.async_connect(endpoint, [self, attempt](const std::error_code& connectError) {
                if (attempt != self->m_link->generation || self->m_terminated)
                    return;
                if (connectError) {
                    self->m_state = Disconnected;
                    return;
                }
                // A socket option that cannot be set does not stop the link.
                std::error_code ignored;
                self->m_link->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
                self->m_link->socket.set_option(asio::socket_base::send_buffer_size(SocketBufferSize), ignored);
                self->m_link->socket.set_option(asio::socket_base::receive_buffer_size(SocketBufferSize), ignored);
                self->m_state = Connected;
                self->readHeader();
                self->ping();
            });
        });
}

// Leaves the send queue as it is; connect empties it.
void Proxy::disconnect()
{
    // Without the new number, the aborted reads and writes would come back as errors and could
    // drop the link that a later connect opens.
    ++m_link->generation;
    std::error_code ignored;
    m_link->socket.close(ignored);
    if (m_link->resolver)
        m_link->resolver->cancel();
    m_state = Disconnected;
    m_ping = DroppedPing;
}

// Sends the last measured round trip along and notes the time from which onPacket measures the
// next one.
void Proxy::ping()
{
    m_lastPingTime = relayclock::now();
    m_waitingForPong = true;
    send(relaypacket::ping(UID, m_ping));
}

void Proxy::send(const PacketBytesPtr& packet)
{
    // One write runs at a time, and its packet stays at the front until onSent removes it. While A
    // is being written, B is only queued; the end of A's write starts B's.
    const bool idle = m_sendQueue.empty();
    m_sendQueue.push_back(packet);
    if (idle)
        writeFront();
}

void Proxy::removeSession(uint32_t sessionId)
{
    send(relaypacket::sessionEnd(sessionId));
    --m_sessionCount;
}

void Proxy::writeFront()
{
    const PacketBytesPtr& packet = m_sendQueue.front();
    // The handler's copy of the pointer keeps the bytes alive until the write ends, even if
    // connect clears the queue meanwhile.
    asio::async_write(
        m_link->socket, asio::buffer(*packet),
        [self = shared_from_this(), packet, attempt = m_link->generation](const std::error_code& error, size_t count) {
            if (attempt == self->m_link->generation)
                self->onSent(error, count);
        });
}

void Proxy::onSent(const std::error_code& error, size_t count)
{
    if (error) {
        disconnect();
        return;
    }
    ++m_packetsOut;
    m_bytesOut += static_cast<uint32_t>(count);
    m_sendQueue.pop_front();
    if (!m_sendQueue.empty())
        writeFront();
}

void Proxy::readHeader()
{
    asio::async_read(
        m_link->socket, asio::buffer(m_link->buffer.data(), 2),
        [self = shared_from_this(), attempt = m_link->generation](const std::error_code& error, size_t count) {
            if (attempt == self->m_link->generation)
                self->onHeader(error, count);
        });
}

void Proxy::onHeader(const std::error_code& error, size_t count)
{
    if (error || count < 2) {
        disconnect();
        return;
    }
    const uint16_t length = relaypacket::readU16(m_link->buffer.data());
    ++m_packetsIn;
    m_bytesIn += 2;
    // The minimum lets the later steps read the ids at the front of the body without testing the
    // length again.
    if (length < relaypacket::MinBodySize) {
        disconnect();
        return;
    }
    // The body overwrites the length field in the buffer, whose value is already held in length.
    asio::async_read(
        m_link->socket, asio::buffer(m_link->buffer.data(), length),
        [self = shared_from_this(), attempt = m_link->generation](const std::error_code& readError, size_t read) {
            if (attempt == self->m_link->generation)
                self->onPacket(readError, read);
        });
}

void Proxy::onPacket(const std::error_code& error, size_t count)
{
    if (error || count < relaypacket::MinBodySize) {
        disconnect();
        return;
    }
    m_bytesIn += static_cast<uint32_t>(count);
    // Any control packet counts as the answer to the last ping: one sent at 1000 ms and answered
    // at 1045 ms sets m_ping to 45.
    if (relaypacket::readU32(m_link->buffer.data()) == relaypacket::ControlSessionId) {
        if (getState() == Connected)
            m_state = Ready;
        m_waitingForPong = false;
        m_ping = static_cast<uint32_t>(relayclock::millisSince(m_lastPingTime));
    } else {
        onSessionPacket(count);
    }
    // The next read may fill the buffer at once, so it starts only once this packet is done with.
    readHeader();
}

void Proxy::onSessionPacket(size_t count)
{
    const uint8_t* body = m_link->buffer.data();
    const auto entry = g_sessions.find(relaypacket::readU32(body));
    // An unknown id and a session that no longer exists both give null; the packet is then ignored
    // and the link stays up.
    const SessionPtr session = entry != g_sessions.end() ? entry->second.lock() : nullptr;
    // Only a proxy the session uses may end it or feed it: another relay cannot reach into it by
    // naming its id.
    if (!session || !session->usesProxy(shared_from_this()))
        return;
    const uint32_t packetId = relaypacket::readU32(body + 4);
    // Tested before the frame length, because an end packet needs no game frame. The session sees
    // it as end of file.
    if (packetId == relaypacket::SessionEndId) {
        session->terminate(asio::error::make_error_code(asio::error::eof));
        return;
    }
    // The game frame's own length must lie within the body that arrived.
    constexpr size_t frameAt = relaypacket::MinBodySize;
    // The first test makes sure the length field itself has arrived. With a field of 10, count
    // must be at least frameAt + 12; bytes after the frame are ignored.
    if (count < frameAt + 2 || frameAt + 2 + relaypacket::readU16(body + frameAt) > count) {
        session->terminate(std::make_error_code(std::errc::bad_message));
        return;
    }
    const size_t frameSize = 2 + relaypacket::readU16(body + frameAt);
    // Copied, length field included, because the next read reuses the buffer.
    auto frame = std::make_shared<const PacketBytes>(body + frameAt, body + frameAt + frameSize);
    session->onProxyPacket(packetId, relaypacket::readU32(body + 8), frame);
}

std::string Proxy::getResolvedAddress() const
{
    // The lock covers the copy, since a new connect may replace the text meanwhile.
    const std::lock_guard lock(m_resolvedAddressMutex);
    return m_resolvedAddress;
}

std::string Proxy::getDebugInfo() const
{
    const auto counter = [](const std::atomic<uint32_t>& value) {
        return std::to_string(static_cast<int32_t>(value.load()));
    };
    // The counters are loaded one after another, so the line is not a single snapshot.
    return "P: " + std::to_string(getScore()) + " RP: " + std::to_string(getPing()) + " In: " + counter(m_packetsIn) +
           " (" + counter(m_bytesIn) + ")  Out: " + counter(m_packetsOut) + " (" + counter(m_bytesOut) +
           ") Conns: " + counter(m_connects) + " Sess: " + counter(m_sessionCount) + " R: " + getResolvedAddress();
}
