#include "engine/net/Connection.h"

#include "engine/core/Clock.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/net/ConnectionSockets.h"
#include "engine/net/NetworkContext.h"

// The optimiser sees a null pointer on a path of asio's scheduler that the library never takes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#pragma GCC diagnostic pop

#include <exception>
#include <string>

std::deque<Connection::OutputStreamPtr> Connection::m_outputStreams;

namespace {

constexpr size_t InitialInputRoom = 128;

bool isAborted(const std::error_code& error)
{
    return error == asio::error::operation_aborted;
}

// A callback that throws (a handler refusing a malformed message, a script error) is logged here:
// nothing may leave a completion handler, or it would unwind through the poll of g_ioService.
template<typename F> void invokeGuarded(F&& call)
{
    try {
        call();
    } catch (const stdext::exception& e) {
        g_logger.logFunc(Fw::LogLevel::Error, e.what(), __PRETTY_FUNCTION__);
    } catch (const std::exception& e) {
        g_logger.logFunc(Fw::LogLevel::Error, e.what(), __PRETTY_FUNCTION__);
    }
}

} // namespace

Connection::Connection()
    : m_sockets(std::make_unique<Sockets>()), m_inputStream(InitialInputRoom), m_lastActivity(g_clock.micros())
{
}

Connection::~Connection()
{
    close();
}

std::shared_ptr<Connection> Connection::self()
{
    return std::static_pointer_cast<Connection>(shared_from_this());
}

void Connection::armTimer(TimerKind kind)
{
    asio::steady_timer& timer = kind == TimerKind::Read ? m_sockets->readTimer : m_sockets->writeTimer;
    uint64_t& generation = kind == TimerKind::Read ? m_sockets->readTimerGeneration : m_sockets->writeTimerGeneration;
    const uint64_t armed = ++generation;
    timer.expires_after(m_timeout);
    timer.async_wait([this, self = self(), kind, armed](const std::error_code& error) {
        if (isAborted(error))
            return;
        const uint64_t current =
            kind == TimerKind::Read ? m_sockets->readTimerGeneration : m_sockets->writeTimerGeneration;
        if (armed != current)
            return;
        onTimeout();
    });
}

void Connection::cancelTimer(TimerKind kind)
{
    if (kind == TimerKind::Read) {
        ++m_sockets->readTimerGeneration;
        m_sockets->readTimer.cancel();
    } else {
        ++m_sockets->writeTimerGeneration;
        m_sockets->writeTimer.cancel();
    }
}

void Connection::connect(std::string_view host, uint16_t port, ConnectCallback connectCallback)
{
    m_connectCallback = std::move(connectCallback);
    m_connected = false;
    m_connecting = true;
    m_error.clear();

    m_sockets->resolver.async_resolve(
        std::string(host), std::to_string(port), asio::ip::tcp::resolver::address_configured,
        [this, self = self()](const std::error_code& error, asio::ip::tcp::resolver::results_type results) {
            cancelTimer(TimerKind::Read);
            if (isAborted(error))
                return;
            if (error) {
                handleError(error);
                return;
            }
            m_sockets->endpoints = std::move(results);
            internalConnect();
        });
    armTimer(TimerKind::Read);
}

void Connection::internalConnect()
{
    // Every resolved address is tried in turn; the socket is opened for each one's family.
    asio::async_connect(
        m_sockets->socket, m_sockets->endpoints,
        [this, self = self()](const std::error_code& error, const asio::ip::tcp::endpoint&) { onConnect(error); });
    armTimer(TimerKind::Read);
}

void Connection::onConnect(const std::error_code& error)
{
    cancelTimer(TimerKind::Read);
    m_lastActivity = g_clock.micros();
    if (isAborted(error))
        return;

    if (error) {
        handleError(error);
    } else {
        m_connected = true;
        std::error_code optionError;
        m_sockets->socket.set_option(asio::ip::tcp::no_delay(true), optionError);
        if (optionError) {
            handleError(optionError);
        } else if (m_connectCallback) {
            const ConnectCallback callback = m_connectCallback;
            invokeGuarded(callback);
        }
    }
    m_connecting = false;
}

void Connection::write(const uint8_t* bytes, size_t count)
{
    if (!m_connected)
        return;

    if (!m_outputStream) {
        if (!m_outputStreams.empty()) {
            m_outputStream = std::move(m_outputStreams.front());
            m_outputStreams.pop_front();
        } else {
            m_outputStream = std::make_shared<OutputStream>();
        }
        // Runs within this pass of the network context, after whatever else is written in it.
        asio::post(g_ioService, [this, self = self()] {
            if (m_connected)
                internalWrite();
        });
    }
    m_outputStream->insert(m_outputStream->end(), bytes, bytes + count);
}

void Connection::internalWrite()
{
    // One write in flight: bytes written meanwhile wait in the output stream and leave, in order,
    // when it completes.
    if (!m_connected || !m_outputStream || m_writePending)
        return;
    // During destruction no share is left to keep a write alive; the bytes are dropped.
    const std::shared_ptr<Connection> keepAlive = std::static_pointer_cast<Connection>(weak_from_this().lock());
    OutputStreamPtr stream = std::move(m_outputStream);
    if (!keepAlive)
        return;

    m_writePending = true;
    asio::async_write(m_sockets->socket, asio::buffer(*stream),
                      [this, keepAlive, stream](const std::error_code& error, size_t) { onWrite(error, stream); });
    armTimer(TimerKind::Write);
}

void Connection::onWrite(const std::error_code& error, const OutputStreamPtr& stream)
{
    m_writePending = false;
    cancelTimer(TimerKind::Write);
    if (isAborted(error)) {
        // A write cut off by a close; what a later connection of this object wrote since goes now.
        internalWrite();
        return;
    }
    stream->clear();
    m_outputStreams.push_back(stream);
    if (m_connected && error) {
        handleError(error);
        return;
    }
    internalWrite();
}

void Connection::read(uint16_t count, RecvCallback callback)
{
    if (!m_connected)
        return;
    // A second read would interleave with the first and could move the buffer under it.
    if (m_readPending) {
        g_logger.logFunc(Fw::LogLevel::Error, ReadAlreadyPending, __PRETTY_FUNCTION__);
        return;
    }
    m_readPending = true;
    m_recvCallback = std::move(callback);
    if (m_inputStream.size() < count)
        m_inputStream.resize(count);
    asio::async_read(
        m_sockets->socket, asio::buffer(m_inputStream.data(), count),
        [this, self = self()](const std::error_code& error, size_t bytesRead) { onRecv(error, bytesRead); });
    armTimer(TimerKind::Read);
}

void Connection::onRecv(const std::error_code& error, size_t bytesRead)
{
    cancelTimer(TimerKind::Read);
    m_lastActivity = g_clock.micros();
    m_readPending = false;
    if (isAborted(error) || !m_connected)
        return;
    if (error) {
        handleError(error);
        return;
    }
    // The callback goes with its read: kept, it would hold its owner (a protocol holding this
    // connection) alive for good once nobody else does.
    if (m_recvCallback) {
        const RecvCallback callback = std::move(m_recvCallback);
        m_recvCallback = nullptr;
        invokeGuarded([&] { callback(m_inputStream.data(), static_cast<uint16_t>(bytesRead)); });
    }
}

void Connection::onTimeout()
{
    handleError(asio::error::make_error_code(asio::error::timed_out));
}

void Connection::handleError(const std::error_code& error)
{
    if (isAborted(error))
        return;
    m_error = error;
    if (m_errorCallback) {
        const ErrorCallback callback = m_errorCallback;
        invokeGuarded([&] { callback(error); });
    }
    if (m_connected || m_connecting)
        close();
}

void Connection::close()
{
    if (m_connected) {
        // What the socket takes at once still leaves; the rest is dropped with the socket.
        if (!m_error && m_outputStream && !m_outputStream->empty())
            internalWrite();
    } else if (!m_connecting) {
        return;
    }

    m_connected = false;
    m_connecting = false;
    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_recvCallback = nullptr;
    // Bytes that were never flushed must not reach a later connection of this object.
    m_outputStream.reset();

    m_sockets->resolver.cancel();
    cancelTimer(TimerKind::Read);
    cancelTimer(TimerKind::Write);

    if (m_sockets->socket.is_open()) {
        std::error_code ignored;
        m_sockets->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_sockets->socket.close(ignored);
    }
}

int Connection::getIp()
{
    std::error_code error;
    asio::ip::tcp::endpoint peer;
    if (m_sockets->socket.is_open())
        peer = m_sockets->socket.remote_endpoint(error);
    if (!m_sockets->socket.is_open() || error) {
        g_logger.error(GettingRemoteIp);
        return 0;
    }
    const asio::ip::address_v4::bytes_type bytes = peer.address().to_v4().to_bytes();
    return static_cast<int>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                            uint32_t(bytes[3]) << 24);
}

int64_t Connection::getElapsedSinceLastActivity() const
{
    return g_clock.micros() - m_lastActivity;
}
