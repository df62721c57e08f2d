/*
 * Runs one client WebSocket connection as a chain of asio handlers: resolve, connect, TLS
 * handshake where the URL asks for it, request, answer head, then frames until the close. Pending
 * operations hold a share of the session, and their handlers return early once a flag says they
 * came too late. m_closing means that the closing handshake has begun, m_closed that no new
 * message is taken, m_ended that the session is over. Reading halts while the receiver's backlog
 * is over its budget, and writes leave their queue one at a time. Errors, time-outs and closes all
 * end in finish.
 */
#include "engine/net/WebsocketSession.h"

#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/net/HttpHead.h"
#include "engine/net/SessionText.h"
#include "engine/net/SessionTimer.h"
#include "engine/net/TlsTrustStore.h"
#include "engine/net/WebsocketFrame.h"

// The optimiser sees a null pointer on a path of asio's scheduler that the library never takes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#include <asio/ssl.hpp>
#pragma GCC diagnostic pop
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

using stdext::hasControl;
using sessiontext::tlsErrorText;
using sessiontext::withoutCompression;

// Each frame read asks for this much room.
constexpr std::size_t ReadRoom = 65536;
constexpr std::chrono::milliseconds ReadPause(WebsocketSession::ReadPauseMilliseconds);

// Zero stands for WebsocketWriteQueue::DefaultMaxBytes. A session reads this when it is built, so
// a change leaves existing sessions as they are.
std::atomic<std::size_t> s_maxQueuedBytes{0};

} // namespace

// A plain socket and a TLS stream are both made for every session, since the URL is parsed only in
// begin; withTransport picks the one in use. The context is declared before the stream and so
// initialised first, and compression is off by the time the stream copies its options.
struct WebsocketSession::Io
{
    explicit Io(asio::io_context& context)
        : resolver(context), timer(context), pause(context), socket(context),
          sslContext(asio::ssl::context::tls_client), sslStream(context, withoutCompression(sslContext))
    {
    }

    asio::ip::tcp::resolver resolver;
    SessionTimer timer;
    // The read pause, then the idle wait that ends a round.
    SessionTimer pause;
    asio::ip::tcp::socket socket;
    asio::ssl::context sslContext;
    asio::ssl::stream<asio::ip::tcp::socket> sslStream;
    std::vector<asio::ip::tcp::endpoint> endpoints;
};

WebsocketSession::WebsocketSession(asio::io_context& ioContext, std::string url, int timeout,
                                   const bool& enableTimeOutOnReadWrite, Callback callback,
                                   std::shared_ptr<WebsocketBacklog> backlog, websockethandshake::RandomSource random)
    : m_ioContext(ioContext), m_url(std::move(url)), m_enableTimeOutOnReadWrite(enableTimeOutOnReadWrite),
      m_timeout(timeout), m_callback(std::move(callback)),
      m_random(random ? std::move(random) : websockethandshake::RandomSource(&websockethandshake::systemRandom)),
      m_io(std::make_unique<Io>(ioContext)),
      m_writeQueue(s_maxQueuedBytes ? s_maxQueuedBytes.load() : WebsocketWriteQueue::DefaultMaxBytes),
      m_backlog(std::move(backlog))
{
    // The error is only kept here; begin reports it, and only when the URL needs TLS.
    m_trustStoreError = configureTlsTrustStore(m_io->sslContext);
}

WebsocketSession::~WebsocketSession() = default;

void WebsocketSession::setMaxQueuedBytes(std::size_t bytes)
{
    s_maxQueuedBytes = bytes;
}

template<typename Step> void WebsocketSession::withTransport(Step&& step)
{
    if (m_useTls)
        step(m_io->sslStream);
    else
        step(m_io->socket);
}

bool WebsocketSession::transportOpen() const
{
    return m_useTls ? m_io->sslStream.next_layer().is_open() : m_io->socket.is_open();
}

// Checks what can be refused before touching the network, then builds the request. False means
// that onError has already reported the failure and ended the session, so the caller just returns.
bool WebsocketSession::begin()
{
    m_uri = parseURI(m_url);
    m_useTls = usesTls(m_uri);
    if (m_useTls && !m_trustStoreError.empty()) {
        onError("WebsocketSession unable to verify " + m_url + ": " + m_trustStoreError);
        return false;
    }
    // Both go unescaped into the request text, where a line break would end the line and start
    // another header.
    if (hasControl(m_uri.host) || hasControl(m_uri.target)) {
        onError("WebsocketSession unable to start " + m_url + ": control character in the host or target");
        return false;
    }
    m_key = websockethandshake::makeKey(m_random);
    m_request = websockethandshake::request(m_uri.host, m_uri.port, m_uri.target, m_key);
    return true;
}

void WebsocketSession::start()
{
    if (!begin())
        return;
    m_io->resolver.async_resolve(
        m_uri.host, m_uri.port, asio::ip::tcp::resolver::address_configured,
        [self = shared_from_this()](const std::error_code& ec, asio::ip::tcp::resolver::results_type results) {
            for (const auto& entry : results)
                self->m_io->endpoints.push_back(entry.endpoint());
            self->on_resolve(ec);
        });
}

// Skips the lookup: each address must be an IP literal, as make_address throws on anything else.
// on_resolve is posted, so it runs from the io_context as it would after a lookup.
void WebsocketSession::startWith(const Endpoints& endpoints)
{
    if (!begin())
        return;
    for (const auto& [address, port] : endpoints)
        m_io->endpoints.emplace_back(asio::ip::make_address(address), port);
    asio::post(m_ioContext, [self = shared_from_this()] { self->on_resolve({}); });
}

void WebsocketSession::on_resolve(const std::error_code& ec)
{
    if (m_closed)
        return;
    if (ec) {
        onError("WebsocketSession unable to resolve " + m_url + ": " + ec.message());
        return;
    }
    // The time-out starts here, so it does not cover the lookup; it bounds the connection attempts
    // together, not each address.
    armTimer();
    // A lookup without any address leaves the session to its time-out.
    if (!m_io->endpoints.empty())
        connect();
}

void WebsocketSession::connect()
{
    asio::ip::tcp::socket& socket = m_useTls ? m_io->sslStream.next_layer() : m_io->socket;
    // Every address in turn; the last refusal is the one reported.
    asio::async_connect(socket, m_io->endpoints,
                        [self = shared_from_this()](const std::error_code& ec, const asio::ip::tcp::endpoint&) {
                            self->on_connect(ec);
                        });
}

void WebsocketSession::on_connect(const std::error_code& ec)
{
    if (m_closed)
        return;
    if (ec) {
        cancelTimer();
        onError("WebsocketSession unable to resolve " + m_url + ": " + ec.message());
        return;
    }
    if (m_useTls) {
        // The stream was made in the constructor's initialiser list, before configureTlsTrustStore
        // set the verify mode on the context, and an SSL object copies that mode when it is
        // created; so the stream needs it set here.
        m_io->sslStream.set_verify_mode(asio::ssl::verify_peer);
        SSL* ssl = m_io->sslStream.native_handle();
        ERR_clear_error();
        std::error_code notAnAddress;
        asio::ip::make_address(m_uri.host, notAnAddress);
        // `notAnAddress` stays clear when the host is an IP literal: then the certificate must
        // name that address, otherwise the host name.
        const int verifying = !notAnAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), m_uri.host.c_str())
                                            : SSL_set1_host(ssl, m_uri.host.c_str());
        if (verifying != 1) {
            onError("WebsocketSession unable to enable host name verification " + m_url + ": " + tlsErrorText());
            return;
        }
        if (SSL_set_tlsext_host_name(ssl, m_uri.host.c_str()) != 1) {
            onError("WebsocketSession on SSL_set_tlsext_host_name unable to handshake " + m_url + ": " +
                    tlsErrorText());
            return;
        }
        m_io->sslStream.async_handshake(
            asio::ssl::stream_base::client,
            [self = shared_from_this()](const std::error_code& error) { self->on_handshake(error); });
    } else {
        on_handshake({});
    }
    armTimer();
}

void WebsocketSession::on_handshake(const std::error_code& ec)
{
    if (m_closed)
        return;
    if (ec) {
        onError("WebsocketSession unable to handshake " + m_url + ": " + ec.message());
        return;
    }
    // Tells finish that there is a finished handshake, without which no TLS closing message can be
    // sent.
    m_tlsReady = m_useTls;
    withTransport([this](auto& stream) {
        asio::async_write(
            stream, asio::buffer(m_request),
            [self = shared_from_this()](const std::error_code& error, std::size_t) { self->on_request_sent(error); });
    });
}

void WebsocketSession::on_request_sent(const std::error_code& ec)
{
    if (m_closed)
        return;
    if (ec) {
        onError("WebsocketSession error on sending request " + m_url + ": " + ec.message());
        return;
    }
    readHead();
}

void WebsocketSession::readHead()
{
    withTransport([this](auto& stream) {
        stream.async_read_some(asio::buffer(m_chunk),
                               [self = shared_from_this()](const std::error_code& error, std::size_t bytes) {
                                   self->on_head_read(error, bytes);
                               });
    });
}

void WebsocketSession::on_head_read(const std::error_code& ec, std::size_t bytes)
{
    if (m_closed)
        return;
    if (bytes == 0 && ec) {
        onError("WebsocketSession error receiving header " + m_url + ": " + ec.message());
        return;
    }
    const std::size_t searchedUpTo = m_readBuffer.size();
    m_readBuffer.append(m_chunk, bytes);
    // The search is cut at MaxSize, so a head that ends beyond it is refused below even when its
    // end has already arrived.
    const std::string_view received(m_readBuffer.data(), std::min(m_readBuffer.size(), httphead::MaxSize));
    const std::size_t headSize = httphead::findEnd(received, searchedUpTo);
    if (headSize != std::string_view::npos) {
        open(headSize);
        return;
    }
    if (m_readBuffer.size() >= httphead::MaxSize) {
        onError("WebsocketSession error receiving header " + m_url + ": header block larger than " +
                std::to_string(httphead::MaxSize) + " bytes");
        return;
    }
    readHead();
}

void WebsocketSession::open(std::size_t headSize)
{
    const std::string detail =
        websockethandshake::checkAnswer(std::string_view(m_readBuffer).substr(0, headSize), m_key);
    if (!detail.empty()) {
        onError("WebsocketSession error receiving header " + m_url + ": " + detail);
        return;
    }
    // What came with the head is the start of the frame stream, handled at once.
    const std::string_view early = std::string_view(m_readBuffer).substr(headSize);
    // `early` views m_readBuffer, so the copy must come before the clear.
    std::copy(early.begin(), early.end(), inputRoom(early.size()));
    m_inputEnd += early.size();
    m_readBuffer.clear();
    // Set before the callback, so that a message sent from inside it is written and not queued.
    m_connected = true;
    m_callback(WebsocketCallbackType::Open, OpenText);
    // A close made in the callback has armed the timer for the server's answer, so the cancel
    // below must not run then.
    if (m_closed)
        return;
    cancelTimer();
    while (!m_pendingMessages.empty() && !m_closed) {
        const std::pair<std::string, uint8_t> message = std::move(m_pendingMessages.front());
        m_pendingMessages.pop_front();
        send(message.first, message.second);
    }
    if (m_closed)
        return;
    takeFramesAndRead();
}

// Returns a place for `room` bytes behind the unread ones; the caller writes there and then
// advances m_inputEnd. The unread bytes may move, so no read may be pending and no earlier view
// into the buffer may be used afterwards.
char* WebsocketSession::inputRoom(std::size_t room)
{
    const std::size_t unread = m_inputEnd - m_inputBegin;
    // On an empty buffer a request for 65536 bytes allocates 262144. Once fewer than 65536 are
    // free at its end, up to 65536 unread bytes are moved to the front, as 65536 + 65536 fits in
    // half of it; with 100000 unread it grows to 524288 instead.
    if (m_inputCapacity - m_inputEnd < room) {
        if (unread + room <= m_inputCapacity / 2) {
            // Room enough once the taken bytes are gone; at most one move per half buffer taken.
            std::memmove(m_input.get(), m_input.get() + m_inputBegin, unread);
        } else {
            // The unread bytes are less than one frame, so the frame limit bounds the buffer.
            const std::size_t capacity = std::max({m_inputCapacity * 2, 4 * ReadRoom, 2 * (unread + room)});
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            // The first buffer has no bytes to keep and nothing to copy them from.
            if (unread != 0)
                std::memcpy(grown.get(), m_input.get() + m_inputBegin, unread);
            m_input = std::move(grown);
            m_inputCapacity = capacity;
        }
        m_inputBegin = 0;
        m_inputEnd = unread;
    }
    return m_input.get() + m_inputEnd;
}

// Reads straight into m_input, and on_read then advances m_inputEnd by what arrived. Only one read
// may be pending, since inputRoom can replace the buffer that a pending read writes to.
void WebsocketSession::readFrames()
{
    char* room = inputRoom(ReadRoom);
    withTransport([this, room](auto& stream) {
        stream.async_read_some(asio::buffer(room, ReadRoom),
                               [self = shared_from_this()](const std::error_code& error, std::size_t bytes) {
                                   self->on_read(error, bytes);
                               });
    });
    // Within a round, a stream that stays quiet for a pause length ends the round.
    if (m_roundOpen)
        m_io->pause.arm(ReadPause, [self = shared_from_this()](const std::error_code&) { self->m_roundOpen = false; });
}

void WebsocketSession::on_read(const std::error_code& ec, std::size_t bytes)
{
    // Tests m_ended and not m_closed, since reading goes on after our close frame until the
    // server's arrives.
    if (m_ended)
        return;
    if (bytes == 0 && ec) {
        // The server's end of stream ends the session; a cancel or a closed socket ends reading quietly.
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
            finish();
            return;
        }
        if (ec == asio::error::operation_aborted || ec == asio::error::not_connected)
            return;
        onError("WebsocketSession unable to on_read " + m_url + ": " + ec.message());
        return;
    }
    m_inputEnd += bytes;
    if (m_roundOpen) {
        m_io->pause.cancel();
        takeFramesAndRead();
        return;
    }
    // A new round: what arrives during the pause is taken together with these bytes.
    m_io->pause.arm(ReadPause, [self = shared_from_this()](const std::error_code&) { self->startRound(); });
}

// From here on, reads are handled without a pause until the stream stays quiet for ReadPause, so a
// burst costs one pause and not one per read.
void WebsocketSession::startRound()
{
    if (m_ended)
        return;
    m_roundOpen = true;
    takeFramesAndRead();
}

// Leaves the session in one of three states: ended, waiting for the receiver's wake-up, or with
// one read pending. Callers must have no read pending, or this would start a second.
void WebsocketSession::takeFramesAndRead()
{
    // Frames left behind by the budget are taken on at once if the receiver has caught up by now.
    for (bool stopped = true; stopped;) {
        stopped = processFrames();
        if (m_ended || receiverBehind())
            return;
    }
    readFrames();
}

bool WebsocketSession::receiverBehind()
{
    if (!m_backlog || m_closing || m_backlog->held() <= m_backlog->budget())
        return false;
    // The wake-up comes from the receiver's thread and holds no share: a session that has gone
    // is not woken.
    m_waitingForReceiver = m_backlog->mustWait(this, [weak = weak_from_this(), &context = m_ioContext] {
        // asio::post never runs the function inline, so resume comes after m_waitingForReceiver is
        // set, even when the receiver's thread makes the call before mustWait has returned.
        asio::post(context, [weak] {
            if (const std::shared_ptr<WebsocketSession> self = weak.lock())
                self->resume();
        });
    });
    return m_waitingForReceiver;
}

void WebsocketSession::resume()
{
    // A resume already posted when close called the wait off still arrives; without the flag it
    // would start a second read.
    if (m_ended || !m_waitingForReceiver)
        return;
    m_waitingForReceiver = false;
    takeFramesAndRead();
}

// Handles whole frames from the input until one is incomplete, the session closes or ends, or the
// budget is passed; returns true only in the last case.
bool WebsocketSession::processFrames()
{
    // Read once: what the receiver takes meanwhile only makes room. The batch is counted as a whole
    // once reported.
    const std::size_t heldBefore = m_backlog ? m_backlog->held() : 0;
    std::size_t reported = 0;
    bool stopped = false;
    while (!m_ended) {
        // Checked before each frame, so one message may go past the budget. With a budget of
        // 4194304 and 4194000 held, two messages of 100 bytes (228 each with their cost) are
        // reported; that makes 4194456, and the third stays in the buffer.
        if (m_backlog && !m_closing && heldBefore + reported > m_backlog->budget()) {
            stopped = true;
            break;
        }
        const std::string_view unread(m_input.get() + m_inputBegin, m_inputEnd - m_inputBegin);
        const websocketframe::Frame frame = websocketframe::read(unread, m_unmasked);
        if (frame.status == websocketframe::Status::NeedMore)
            break;
        if (frame.status == websocketframe::Status::TooLarge) {
            onError("WebsocketSession unable to on_read " + m_url + ": frame longer than " +
                    std::to_string(websocketframe::MaxPayload) + " bytes");
            break;
        }
        m_inputBegin += frame.size;
        if (frame.opcode == websocketframe::Close) {
            // The server's close: ours answers it, unless ours went first and this is the reply.
            if (m_closing)
                finish();
            else
                close();
            break;
        }
        if (m_closing)
            continue;
        if (frame.opcode == websocketframe::Ping) {
            send(std::string(frame.payload), 0x8A);
        } else if (frame.opcode <= websocketframe::Binary && !frame.payload.empty()) {
            reported += WebsocketBacklog::cost(frame.payload.size());
            // The payload views m_input or m_unmasked, both reused later, so the receiver must
            // copy what it keeps beyond the call.
            m_callback(WebsocketCallbackType::Message, frame.payload);
        }
    }
    if (m_backlog && reported != 0)
        m_backlog->add(reported);
    if (m_inputBegin == m_inputEnd)
        m_inputBegin = m_inputEnd = 0;
    return stopped;
}

void WebsocketSession::send(const std::string& payload, uint8_t firstByte)
{
    if (!m_connected) {
        if (!m_closed)
            m_pendingMessages.emplace_back(payload, firstByte);
        return;
    }
    if (m_closed && !(firstByte == 0x88 && m_closing))
        return;
    if (!transportOpen()) {
        onError("WebsocketSession attempted to send on closed socket " + m_url);
        return;
    }
    std::array<uint8_t, 4> key{};
    m_random(key.data(), key.size());
    // Only the latest ping waiting for its answer is answered.
    switch (m_writeQueue.push(websocketframe::encode(payload, firstByte, key), firstByte == 0x8A)) {
    case WebsocketWriteQueue::Push::WriteNow:
        writeFront();
        break;
    case WebsocketWriteQueue::Push::Full:
        // A peer that does not read, or a script that sends faster than the peer reads.
        onError("WebsocketSession unable to on_write " + m_url + ": more than " +
                std::to_string(m_writeQueue.maxBytes()) + " bytes waiting to be written");
        break;
    case WebsocketWriteQueue::Push::Queued:
    case WebsocketWriteQueue::Push::Replaced:
        break;
    }
}

// async_write keeps only a view of the frame, which must stay at the front until on_write pops it.
// A stream allows one async_write at a time, so the next one starts from on_write.
void WebsocketSession::writeFront()
{
    withTransport([this](auto& stream) {
        asio::async_write(
            stream, asio::buffer(m_writeQueue.front()),
            [self = shared_from_this()](const std::error_code& error, std::size_t) { self->on_write(error); });
    });
}

void WebsocketSession::on_write(const std::error_code& ec)
{
    if (m_ended)
        return;
    if (ec) {
        onError("WebsocketSession unable to on_write " + m_url + ": " + ec.message());
        return;
    }
    // While closing, the time-out bounds the wait for the server's close instead.
    if (!m_closing) {
        if (m_enableTimeOutOnReadWrite)
            armTimer();
        else
            cancelTimer();
    }
    m_writeQueue.popFront();
    if (!m_writeQueue.empty())
        writeFront();
}

// Starts the closing handshake, or ends the session at once if there is no open connection to send
// a close frame on. Calling it again does nothing.
void WebsocketSession::close()
{
    if (m_closed)
        return;
    if (!m_connected || !transportOpen()) {
        m_closed = true;
        finish();
        return;
    }
    m_closing = true;
    send({}, 0x88);
    m_closed = true;
    // If send failed, finish may have armed the timer to close the socket; arming it again would
    // replace that wait.
    if (m_ended)
        return;
    // The server answers with its close frame or ends the stream; it gets the time-out for it.
    armTimer();
    // Nothing more is reported, so the frames that waited for the receiver are read for that
    // answer.
    if (m_waitingForReceiver) {
        // The flag is cleared as well as the wake-up cancelled, because a resume may already have
        // been posted.
        m_waitingForReceiver = false;
        m_backlog->cancel(this);
        takeFramesAndRead();
    }
}

void WebsocketSession::armTimer()
{
    m_io->timer.arm(std::chrono::seconds(m_timeout),
                    [self = shared_from_this()](const std::error_code& error) { self->onTimeout(error); });
}

void WebsocketSession::cancelTimer()
{
    m_io->timer.cancel();
}

// The first expiry on an open connection reports an error and starts the closing handshake, which
// arms the timer again; the next one finds m_closing set and ends the session.
void WebsocketSession::onTimeout(const std::error_code& ec)
{
    if (m_ended)
        return;
    if (m_closing) {
        finish();
        return;
    }
    const std::string message = ec.message();
    g_logger.error("WebsocketSession ontimeout {}", message);
    m_callback(WebsocketCallbackType::Error, "close_code::ontimeout " + message);
    if (m_ended)
        return;
    if (m_connected)
        close();
    else
        finish();
}

// m_closed is set before the callback, so a message sent or a close made from inside it does
// nothing. The receiver gets Error first, then Close from finish.
void WebsocketSession::onError(const std::string& text)
{
    if (m_ended)
        return;
    g_logger.error("WebsocketSession error {}", text);
    m_closed = true;
    m_callback(WebsocketCallbackType::Error, "close_code::error " + text);
    finish();
}

// m_ended is set first, so a second call returns at once and handlers that still arrive do
// nothing. Close is reported last, after the waits are cancelled and the shutdown has begun.
void WebsocketSession::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    m_closed = true;
    m_waitingForReceiver = false;
    if (m_backlog)
        m_backlog->cancel(this);
    cancelTimer();
    m_io->pause.cancel();
    m_io->resolver.cancel();
    std::error_code ignored;
    if (m_tlsReady && m_io->sslStream.next_layer().is_open()) {
        // The closing message goes out before the socket closes; the server's reply is not awaited
        // beyond the time-out.
        m_io->sslStream.async_shutdown([self = shared_from_this()](const std::error_code&) {
            std::error_code ignored;
            self->m_io->sslStream.next_layer().close(ignored);
        });
        // The same timer now guards the TLS shutdown. Its handler closes the socket itself, since
        // onTimeout would return on m_ended.
        m_io->timer.arm(std::chrono::seconds(m_timeout), [self = shared_from_this()](const std::error_code&) {
            std::error_code ignored;
            self->m_io->sslStream.next_layer().close(ignored);
        });
    } else {
        // Errors are ignored, as at least one of the two sockets was never opened.
        m_io->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_io->socket.close(ignored);
        m_io->sslStream.next_layer().close(ignored);
    }
    m_callback(WebsocketCallbackType::Close, CloseText);
}
