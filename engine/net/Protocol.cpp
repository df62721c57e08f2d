#include "engine/net/Protocol.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/net/Connection.h"
#include "engine/net/InputMessage.h"
#include "engine/net/NetworkContext.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/PacketPlayer.h"
#include "engine/net/PacketRecorder.h"
#include "engine/net/ProxyManager.h"
#include "engine/script/LuaEvents.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#pragma GCC diagnostic pop

#include <random>

Protocol::Protocol() : m_inputMessage(std::make_shared<InputMessage>()) {}

Protocol::~Protocol()
{
    disconnect();
}

bool Protocol::isRelayedHost(std::string_view host)
{
    // Exact comparison: other spellings, and names that resolve to the loopback, connect directly.
    return host == "proxy" || host == "0.0.0.0";
}

ProtocolPtr Protocol::self()
{
    return std::static_pointer_cast<Protocol>(shared_from_this());
}

void Protocol::connect(std::string_view host, uint16_t port)
{
    m_disconnected = false;
    // A session of an earlier connect ends here: its frames must not mix with the new ones.
    endRelaySession();

    if (isRelayedHost(host) || (host == "127.0.0.1" && g_proxy.hasProxies())) {
        connectThroughRelay(port);
        return;
    }

    m_connection = std::make_shared<Connection>();
    const std::weak_ptr<Protocol> weak = self();
    m_connection->setErrorCallback([weak](const std::error_code& error) {
        if (const auto protocol = weak.lock())
            protocol->onError(error);
    });
    m_connection->connect(host, port, [weak] {
        const auto protocol = weak.lock();
        if (protocol && !protocol->m_disconnected)
            protocol->onConnect();
    });
}

void Protocol::connectThroughRelay(uint16_t port)
{
    m_connection.reset();
    // The relay thread holds the protocol only weakly, so it never releases the last share of
    // it (which would run script clean-up there); the protocol keeps itself instead while its
    // session is open.
    m_relayAnchor = self();
    const uint64_t period = ++m_relayPeriod;
    const std::weak_ptr<Protocol> weak = self();
    m_proxySessionId = g_proxy.addSession(
        port,
        [weak, period](const PacketBytesPtr& frame) {
            asio::dispatch(g_ioService, [weak, period, frame] {
                if (const auto protocol = weak.lock())
                    protocol->onProxyPacket(period, frame);
            });
        },
        [weak, period](const std::error_code& error) {
            asio::post(g_ioService, [weak, period, error] {
                if (const auto protocol = weak.lock())
                    protocol->onLocalDisconnected(period, error);
            });
        });
    onConnect();
}

void Protocol::endRelaySession()
{
    if (m_proxySessionId != 0) {
        g_proxy.removeSession(m_proxySessionId);
        m_proxySessionId = 0;
    }
    // What the ended session still posts (its frames, its end) belongs to no open period.
    ++m_relayPeriod;
    releaseRelayAnchor();
}

void Protocol::releaseRelayAnchor()
{
    // Released by the next poll, not here: the caller may still be using the object.
    if (m_relayAnchor)
        asio::post(g_ioService, [anchor = std::move(m_relayAnchor)] {});
}

void Protocol::onProxyPacket(uint64_t period, const PacketBytesPtr& frame)
{
    if (m_disconnected || period != m_relayPeriod || frame->size() < 2)
        return;
    m_frame.beginRead(*m_inputMessage);
    if (m_frame.receiveLength(*m_inputMessage, frame->data(), 2) == 0) {
        onFrameDropped();
        return;
    }
    // The relay bounds a frame by its own packet, so the rest fits one count.
    internalRecvData(frame->data() + 2, static_cast<uint16_t>(frame->size() - 2));
}

void Protocol::onLocalDisconnected(uint64_t period, const std::error_code& error)
{
    if (m_disconnected || period != m_relayPeriod)
        return;
    m_disconnected = true;
    // The session has ended on the relay side; nothing is left to remove.
    m_proxySessionId = 0;
    releaseRelayAnchor();
    onError(error);
}

void Protocol::playRecord(const PacketPlayerPtr& player)
{
    m_disconnected = false;
    endRelaySession();
    m_player = player;
    const uint64_t period = ++m_relayPeriod;
    // Weak: the protocol holds the player, which holds the callbacks.
    const std::weak_ptr<Protocol> weak = self();
    player->start(
        [weak, period](const PacketBytesPtr& packet) {
            asio::dispatch(g_ioService, [weak, period, packet] {
                if (const auto protocol = weak.lock())
                    protocol->onPlayerPacket(period, packet);
            });
        },
        [weak, period](const std::error_code& error) {
            asio::post(g_ioService, [weak, period, error] {
                if (const auto protocol = weak.lock())
                    protocol->onLocalDisconnected(period, error);
            });
        });
    onConnect();
}

void Protocol::onPlayerPacket(uint64_t period, const PacketBytesPtr& packet)
{
    if (m_disconnected || period != m_relayPeriod)
        return;
    m_inputMessage->reset();
    try {
        if (packet->size() > 0xFFFF)
            throw stdext::exception(InputMessage::MaxBufferSizeReached);
        m_inputMessage->fillBuffer(packet->data(), static_cast<uint16_t>(packet->size()));
    } catch (const stdext::exception& e) {
        g_logger.traceError(e.what());
        return;
    }
    m_inputMessage->setMessageSize(static_cast<uint16_t>(packet->size()));
    onRecv(m_inputMessage);
}

void Protocol::disconnect()
{
    m_disconnected = true;
    endRelaySession();
    if (m_connection) {
        m_connection->close();
        m_connection.reset();
    }
}

bool Protocol::isConnected() const
{
    if (m_proxySessionId != 0)
        return !m_disconnected;
    return m_connection && m_connection->isConnected();
}

bool Protocol::isConnecting() const
{
    if (m_proxySessionId != 0)
        return false;
    return m_connection && m_connection->isConnecting();
}

std::vector<uint32_t> Protocol::getXteaKey() const
{
    const xtea::Key& key = m_frame.getXteaKey();
    return {key.begin(), key.end()};
}

void Protocol::generateXteaKey()
{
    std::random_device device("default");
    const uint32_t a = device();
    const uint32_t b = device();
    const uint32_t c = device();
    const uint32_t d = device();
    m_frame.setXteaKey(a, b, c, d);
}

void Protocol::send(const OutputMessagePtr& message)
{
    if (m_player) {
        const std::string_view body = message->getBuffer();
        if (!body.empty() && static_cast<uint8_t>(body[0]) == LogoutOpcode)
            m_player->stop();
        return;
    }
    if (m_recorder)
        m_recorder->addOutputPacket(*message);
    m_frame.build(*message);
    onSend();
    if (m_proxySessionId != 0) {
        const std::string_view frame = message->getBuffer();
        g_proxy.send(m_proxySessionId, std::make_shared<const PacketBytes>(frame.begin(), frame.end()));
    } else if (m_connection) {
        const std::string_view frame = message->getBuffer();
        m_connection->write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }
    message->reset();
}

void Protocol::recv()
{
    if (m_proxySessionId != 0)
        return;
    m_frame.beginRead(*m_inputMessage);
    if (m_connection)
        m_connection->read(
            2, [protocol = self()](uint8_t* bytes, uint16_t count) { protocol->internalRecvHeader(bytes, count); });
}

void Protocol::internalRecvHeader(uint8_t* bytes, uint16_t count)
{
    const uint32_t rest = m_frame.receiveLength(*m_inputMessage, bytes, count);
    if (rest == 0) {
        onFrameDropped();
        return;
    }
    // The frame reader bounds the rest by the message buffer, so it fits one read.
    if (!m_connection)
        return;
    m_connection->read(static_cast<uint16_t>(rest), [protocol = self()](uint8_t* bytes, uint16_t count) {
        protocol->internalRecvData(bytes, count);
    });
}

void Protocol::internalRecvData(const uint8_t* bytes, uint16_t count)
{
    if (!isConnected()) {
        g_logger.traceError(ReceivedWhileDisconnected);
        return;
    }
    if (!m_frame.receiveBody(*m_inputMessage, bytes, count)) {
        onFrameDropped();
        return;
    }
    if (m_recorder)
        m_recorder->addInputPacket(*m_inputMessage);
    onRecv(m_inputMessage);
}

void Protocol::onFrameDropped()
{
    // The frame reader has logged why. No read follows a dropped frame, so the owner hears of it
    // instead of being left with an open connection that stays silent.
    onError(std::make_error_code(std::errc::bad_message));
}

void Protocol::onConnect()
{
    callLuaField("onConnect");
}

void Protocol::onRecv(const InputMessagePtr& message)
{
    callLuaField("onRecv", message);
}

void Protocol::onError(const std::error_code& error)
{
    callLuaField("onError", error.message(), error.value());
    disconnect();
}
