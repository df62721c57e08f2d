#include "engine/net/HttpSession.h"

#include "engine/core/Clock.h"
#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/net/HttpBodyRoom.h"
#include "engine/net/HttpChunkScanner.h"
#include "engine/net/HttpHead.h"
#include "engine/net/HttpResult.h"
#include "engine/net/SessionText.h"
#include "engine/net/SessionTimer.h"
#include "engine/net/TlsTrustStore.h"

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
#include <atomic>
#include <chrono>
#include <cstdint>

namespace {

using stdext::hasControl;
using sessiontext::tlsErrorText;
using sessiontext::withoutCompression;

// Reads ask for at least this much room, so a large body arrives in few steps.
constexpr std::size_t ReadRoom = httpbodyroom::ReadRoom;
// A head read asks for less: the head is usually small and capped.
constexpr std::size_t HeadReadRoom = 4096;

std::atomic<std::size_t> s_maxBodySize{0};
std::atomic<std::size_t> s_maxRoom{0};
std::atomic<std::size_t> s_budget{0};
// The body bytes every running session holds or has been promised, together.
std::atomic<std::size_t> s_heldBytes{0};

// Debug lines are never written; the arguments (a whole body among them) are not even formatted.
template<typename... Args> void debugLine(fmt::format_string<Args...>, Args&&...) {}

} // namespace

struct HttpSession::Io
{
    explicit Io(asio::io_context& context)
        : resolver(context), timer(context), socket(context), sslContext(asio::ssl::context::tls_client),
          sslStream(context, withoutCompression(sslContext))
    {
    }

    asio::ip::tcp::resolver resolver;
    SessionTimer timer;
    asio::ip::tcp::socket socket;
    asio::ssl::context sslContext;
    asio::ssl::stream<asio::ip::tcp::socket> sslStream;
    asio::ip::tcp::resolver::results_type endpoints;
};

HttpSession::HttpSession(asio::io_context& ioContext, std::string url, std::string userAgent, const bool&,
                         std::unordered_map<std::string, std::string> customHeaders, int timeout, bool isJson,
                         bool requireContentLength, HttpResultPtr result, Callback callback, MillisClock clock)
    : m_ioContext(ioContext), m_url(std::move(url)), m_userAgent(std::move(userAgent)),
      m_customHeaders(std::move(customHeaders)), m_timeout(timeout), m_isJson(isJson),
      m_requireContentLength(requireContentLength), m_result(std::move(result)), m_callback(std::move(callback)),
      m_clock(clock ? std::move(clock) : MillisClock(&stdext::millis)), m_io(std::make_unique<Io>(ioContext)),
      m_maxBodySize(s_maxBodySize ? s_maxBodySize.load() : MaxBodySize), m_maxRoom(s_maxRoom),
      m_budget(s_budget ? s_budget.load() : BodiesBudget), m_progress(m_clock())
{
    m_trustStoreError = configureTlsTrustStore(m_io->sslContext);
}

HttpSession::~HttpSession()
{
    releaseBytes();
}

void HttpSession::setBodyLimits(size_t maxBodySize, size_t maxRoom)
{
    s_maxBodySize = maxBodySize;
    s_maxRoom = maxRoom;
}

void HttpSession::setBodiesBudget(size_t budget)
{
    s_budget = budget;
}

size_t HttpSession::heldBytes()
{
    return s_heldBytes;
}

bool HttpSession::holdBytes(std::size_t total)
{
    if (total <= m_heldBytes)
        return true;
    const std::size_t more = total - m_heldBytes;
    std::size_t held = s_heldBytes.load();
    do {
        if (held > m_budget || more > m_budget - held)
            return false;
    } while (!s_heldBytes.compare_exchange_weak(held, held + more));
    m_heldBytes = total;
    return true;
}

void HttpSession::releaseBytes()
{
    s_heldBytes -= m_heldBytes;
    m_heldBytes = 0;
}

std::string HttpSession::budgetError() const
{
    return "HttpSession unable to on_read " + m_url + ": the bodies being received would pass their shared budget of " +
           std::to_string(m_budget) + " bytes";
}

template<typename Step> void HttpSession::withTransport(Step&& step)
{
    if (m_useTls)
        step(m_io->sslStream);
    else
        step(m_io->socket);
}

void HttpSession::start()
{
    m_uri = parseURI(m_url);
    m_useTls = usesTls(m_uri);
    if (m_useTls && !m_trustStoreError.empty()) {
        onError("HttpSession unable to verify " + m_url + ": " + m_trustStoreError);
        return;
    }
    // Bytes that would end a line or the head early are never put into the request.
    if (const std::string problem = requestProblem(); !problem.empty()) {
        onError("HttpSession unable to start " + m_url + ": " + problem);
        return;
    }

    armTimer();
    buildRequest();
    m_io->resolver.async_resolve(
        m_uri.host, m_uri.port,
        [self = shared_from_this()](const std::error_code& ec, asio::ip::tcp::resolver::results_type results) {
            self->m_io->endpoints = std::move(results);
            self->on_resolve(ec);
        });
}

std::string HttpSession::requestProblem() const
{
    if (hasControl(m_uri.host))
        return "control character in the host";
    if (hasControl(m_uri.target))
        return "control character in the target";
    if (hasControl(m_userAgent))
        return "control character in the user agent";
    for (const auto& [key, value] : m_customHeaders) {
        if (hasControl(key) || hasControl(value))
            return "control character in a custom header";
    }
    return {};
}

void HttpSession::buildRequest()
{
    const std::string& body = m_result->requestBody;
    std::string& r = m_request;
    r.clear();
    r += body.empty() ? m_result->method : std::string("POST");
    r += ' ';
    r += m_uri.target;
    r += " HTTP/1.0\r\n";
    r += "Host: " + m_uri.host + "\r\n";
    r += "User-Agent: " + m_userAgent + "\r\n";
    r += "Accept: */*\r\n"
         "Accept-Language: en-US,en;q=0.9\r\n"
         "Accept-Encoding: identity\r\n"
         "Cache-Control: no-cache\r\n"
         "Connection: close\r\n";
    for (const auto& [key, value] : m_customHeaders)
        r += key + value + "\r\n";
    if (!body.empty()) {
        r += m_isJson ? "Content-Type: application/json\r\n" : "Content-Type: application/x-www-form-urlencoded\r\n";
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    r += "\r\n";
    r += body;
}

void HttpSession::on_resolve(const std::error_code& ec)
{
    if (m_ended)
        return;
    if (ec) {
        onError("HttpSession unable to resolve " + m_url + ": " + ec.message());
        return;
    }

    // Only one endpoint is tried: the first IPv4 one, else the first of all.
    const auto& endpoints = m_io->endpoints;
    auto chosen = std::find_if(endpoints.begin(), endpoints.end(),
                               [](const auto& entry) { return entry.endpoint().address().is_v4(); });
    if (chosen == endpoints.end())
        chosen = endpoints.begin();
    if (chosen == endpoints.end()) {
        onError("HttpSession unable to resolve " + m_url + ": " +
                std::make_error_code(std::errc::address_not_available).message());
        return;
    }
    const asio::ip::tcp::endpoint endpoint = chosen->endpoint();
    debugLine("Attempting connection to: {}:{}", m_uri.host, m_uri.port);

    asio::ip::tcp::socket& socket = m_useTls ? m_io->sslStream.next_layer() : m_io->socket;
    std::error_code openError;
    socket.open(endpoint.protocol(), openError);
    if (openError) {
        asio::post(m_ioContext, [self = shared_from_this(), openError] { self->on_connect(openError); });
        return;
    }
    socket.async_connect(endpoint,
                         [self = shared_from_this()](const std::error_code& error) { self->on_connect(error); });
}

void HttpSession::on_connect(const std::error_code& ec)
{
    if (m_ended)
        return;
    if (ec) {
        g_logger.error("TCP connection failed: {}", ec.message());
        onError("HttpSession unable to connect " + m_url + ": " + ec.message());
        return;
    }
    debugLine("TCP connection established to: {}:{}", m_uri.host, m_uri.port);

    if (m_useTls) {
        debugLine("Starting SSL handshake...");
        m_io->sslStream.set_verify_mode(asio::ssl::verify_peer);
        SSL* ssl = m_io->sslStream.native_handle();
        // OpenSSL checks the name (or address) against the server's own certificate once the chain
        // has verified; a chain that does not verify fails regardless.
        std::error_code notAnAddress;
        asio::ip::make_address(m_uri.host, notAnAddress);
        if (!notAnAddress)
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), m_uri.host.c_str());
        else
            SSL_set1_host(ssl, m_uri.host.c_str());
        ERR_clear_error();
        if (SSL_set_tlsext_host_name(ssl, m_uri.host.c_str()) != 1) {
            const std::string message = tlsErrorText();
            g_logger.error("Failed to set SNI hostname: {}", message);
            onError("HttpSession on SSL_set_tlsext_host_name unable to handshake " + m_url + ": " + message);
            return;
        }
        debugLine("SNI hostname set to: {}", m_uri.host);
        m_io->sslStream.async_handshake(
            asio::ssl::stream_base::client,
            [self = shared_from_this()](const std::error_code& error) { self->on_handshake(error); });
    } else {
        debugLine("HTTP connection (non-SSL), proceeding with request");
        on_write();
    }
    armTimer();
}

void HttpSession::on_handshake(const std::error_code& ec)
{
    if (m_ended)
        return;
    if (ec) {
        g_logger.error("SSL handshake failed: {} (category: {})", ec.message(), ec.category().name());
        onError("HttpSession unable to handshake " + m_url + ": " + ec.message());
        return;
    }
    debugLine("SSL handshake completed successfully");
    on_write();
}

void HttpSession::on_write()
{
    debugLine("Sending HTTP request to: {}:{}", m_uri.host, m_uri.port);
    debugLine("Request headers: {}", std::string_view(m_request).substr(0, 200));
    withTransport([this](auto& stream) {
        asio::async_write(stream, asio::buffer(m_request),
                          [self = shared_from_this()](const std::error_code& error, std::size_t bytes) {
                              self->on_request_sent(error, bytes);
                          });
    });
    armTimer();
}

void HttpSession::on_request_sent(const std::error_code& ec, std::size_t)
{
    if (m_ended)
        return;
    if (ec) {
        g_logger.error("Failed to send HTTP request: {}", ec.message());
        onError("HttpSession error on sending request " + m_url + ": " + ec.message());
        return;
    }
    debugLine("HTTP request sent successfully, waiting for response...");
    readHead();
    // One deadline covers the head, the header step and the first body read.
    armTimer();
}

char* HttpSession::reserveRoom(std::size_t room)
{
    const std::size_t needed = m_bufferUsed + room;
    if (m_responseBuffer.capacity() < needed) {
        // Past the room limit, growing fails as a refused allocation does.
        const std::optional<std::size_t> grown = httpbodyroom::grownCapacity(
            m_responseBuffer.capacity(), needed, m_contentLength, {m_maxBodySize, m_maxRoom});
        if (!grown || !m_responseBuffer.reserve(*grown)) {
            // The operation ends; the client runs on.
            onError("HttpSession unable to on_read " + m_url + ": out of memory for " + std::to_string(needed) +
                    " bytes");
            return nullptr;
        }
    }
    // The room is handed to the read as it is: the read writes the bytes that become data.
    return m_responseBuffer.data() + m_bufferUsed;
}

void HttpSession::readHead()
{
    const std::size_t room = std::min(HeadReadRoom, httphead::MaxSize + 1 - std::min(m_bufferUsed, httphead::MaxSize));
    char* at = reserveRoom(room);
    if (!at)
        return;
    withTransport([&](auto& stream) {
        stream.async_read_some(asio::buffer(at, room),
                               [self = shared_from_this()](const std::error_code& error, std::size_t bytes) {
                                   self->on_head_read(error, bytes);
                               });
    });
}

void HttpSession::on_head_read(const std::error_code& ec, std::size_t bytes)
{
    if (m_ended)
        return;
    if (bytes == 0 && ec) {
        if (m_useTls)
            g_logger.error("Failed to read HTTP headers: {}", ec.message());
        onError("HttpSession error receiving header " + m_url + ": " + ec.message());
        return;
    }

    const std::size_t searchedUpTo = m_bufferUsed;
    m_bufferUsed += bytes;
    const std::string_view received(m_responseBuffer.data(), std::min(m_bufferUsed, httphead::MaxSize));
    const std::size_t headSize = httphead::findEnd(received, searchedUpTo);
    if (headSize != std::string_view::npos) {
        takeHead(headSize);
        return;
    }
    if (m_bufferUsed >= httphead::MaxSize) {
        onError("HttpSession error receiving header " + m_url + ": header block larger than " +
                std::to_string(httphead::MaxSize) + " bytes");
        return;
    }
    readHead();
}

void HttpSession::takeHead(std::size_t headSize)
{
    const std::string head(m_responseBuffer.data(), headSize);
    m_responseBuffer.setSize(m_bufferUsed);
    m_responseBuffer.erasePrefix(headSize);
    m_bufferUsed -= headSize;
    m_result->status = httphead::statusCode(head);
    m_contentLength = httphead::contentLength(head);

    if (m_useTls) {
        debugLine("HTTP headers received ({} bytes)", headSize);
        if (m_contentLength) {
            m_result->size = static_cast<int32_t>(static_cast<uint32_t>(*m_contentLength));
            debugLine("Content-Length: {}", *m_contentLength);
        } else {
            if (httphead::isChunked(head))
                debugLine("Server using chunked transfer encoding");
            else
                g_logger.warning("No Content-Length or Transfer-Encoding found in headers");
            m_result->size = 0;
        }
    } else if (m_contentLength) {
        // Over plain TCP the size counts only the body bytes still to come.
        m_result->size =
            static_cast<int32_t>(static_cast<uint32_t>(*m_contentLength) - static_cast<uint32_t>(m_bufferUsed));
    } else if (m_requireContentLength) {
        onError("HttpSession error receiving header " + m_url + ": Content-Length not found");
        return;
    }

    // A chunked body ends with its last chunk; any length the head gives as well does not count.
    if (httphead::isChunked(head)) {
        m_chunks = std::make_unique<HttpChunkScanner>();
        m_chunks->scan(std::string_view(m_responseBuffer.data(), m_bufferUsed));
        m_contentLength.reset();
    }
    // An announced body is refused at once when it cannot be taken whole, and otherwise has its
    // share of the budget from the start, so that bodies arriving beside it cannot starve it.
    if (m_contentLength && *m_contentLength > m_maxBodySize) {
        onError(tooLargeError());
        return;
    }
    if (!holdBytes(std::max<std::size_t>(m_bufferUsed, m_contentLength.value_or(0)))) {
        onError(budgetError());
        return;
    }

    readBody(true);
}

void HttpSession::readBody(bool first)
{
    char* at = reserveRoom(ReadRoom);
    if (!at)
        return;
    withTransport([&](auto& stream) {
        stream.async_read_some(asio::buffer(at, ReadRoom),
                               [self = shared_from_this(), first](const std::error_code& error, std::size_t bytes) {
                                   self->on_body_read(error, bytes, first);
                               });
    });
}

void HttpSession::on_body_read(const std::error_code& ec, std::size_t bytes, bool first)
{
    if (m_ended)
        return;
    if (bytes > 0) {
        const char* arrived = m_responseBuffer.data() + m_bufferUsed;
        m_bufferUsed += bytes;
        if (m_bufferUsed > m_maxBodySize) {
            onError(tooLargeError());
            return;
        }
        if (!holdBytes(m_bufferUsed)) {
            onError(budgetError());
            return;
        }
        if (m_chunks)
            m_chunks->scan(std::string_view(arrived, bytes));
        on_read(bytes);
        return;
    }

    // No byte: the stream has ended. A clean end (the peer's FIN, over TLS its closing message)
    // completes the body; a reset or a TLS stream cut off completes it only when the whole body
    // the head announced has arrived.
    const bool cleanEnd = !ec || ec == asio::error::eof;
    const bool whole = m_chunks ? m_chunks->state() == HttpChunkScanner::State::Done
                                : m_contentLength && m_bufferUsed >= *m_contentLength;
    if (!cleanEnd && !whole) {
        onError("HttpSession unable to on_read " + m_url + ": " + ec.message());
        return;
    }
    if (first) {
        // The first body step runs also without a byte, so a report made now shows what came with the head.
        on_read(0);
        if (m_ended)
            return;
    }
    // A clean end before the body is whole is a cut answer: the bytes that came are kept, with the error.
    if (const std::string problem = cutProblem(); !problem.empty()) {
        takeBody();
        onError("HttpSession unable to on_read " + m_url + ": " + problem);
        return;
    }
    complete();
}

std::string HttpSession::cutProblem() const
{
    if (m_chunks) {
        switch (m_chunks->state()) {
        case HttpChunkScanner::State::Done:
            return {};
        case HttpChunkScanner::State::Malformed:
            return "malformed chunked body";
        case HttpChunkScanner::State::Reading:
            return "chunked body ended before its last chunk";
        }
    }
    if (m_contentLength && m_bufferUsed < *m_contentLength)
        return "body ended after " + std::to_string(m_bufferUsed) + " of " + std::to_string(*m_contentLength) +
               " bytes";
    return {};
}

std::string HttpSession::tooLargeError() const
{
    return "HttpSession unable to on_read " + m_url + ": body larger than " + std::to_string(m_maxBodySize) + " bytes";
}

void HttpSession::on_read(std::size_t bytes)
{
    if (m_progress.count(static_cast<int32_t>(bytes), m_clock(), *m_result)) {
        m_progress.restartAt(m_clock());
        m_callback(m_result);
        if (m_ended)
            return;
    }
    // Every read has the time-out, switch or no switch: a body that stops coming ends with the
    // time-out error instead of holding its session for ever.
    armTimer();
    if (bytes > 0)
        readBody(false);
}

void HttpSession::takeBody()
{
    m_responseBuffer.setSize(m_bufferUsed);
    m_responseBuffer.fit();
    m_result->response = std::move(m_responseBuffer);
    m_bufferUsed = 0;
    releaseBytes();
}

void HttpSession::complete()
{
    cancelTimer();
    takeBody();
    debugLine("HTTP response received ({} bytes): {}", m_result->response.size(), m_result->response.view());
    m_ended = true;
    m_result->finished = true;
    shutDownTransport();
    m_callback(m_result);
}

void HttpSession::armTimer()
{
    m_io->timer.arm(std::chrono::seconds(m_timeout),
                    [self = shared_from_this()](const std::error_code& error) { self->onTimeout(error); });
}

void HttpSession::cancelTimer()
{
    m_io->timer.cancel();
}

void HttpSession::onTimeout(const std::error_code&)
{
    if (m_ended)
        return;
    // The report logs its text, which is the whole reason: one line per time-out.
    onError("HttpSession timeout after " + std::to_string(m_timeout) + " seconds");
}

void HttpSession::close()
{
    if (m_ended)
        return;
    m_result->canceled = true;
    g_logger.error("HttpSession close");
    onError("shutdown " + m_url + ": " + std::make_error_code(std::errc::operation_canceled).message());
}

void HttpSession::onError(const std::string& text)
{
    if (m_ended)
        return;
    m_ended = true;
    releaseBytes();
    g_logger.error(text);
    m_result->error = text;
    m_result->finished = true;
    cancelTimer();
    // The step still pending ends as cancelled and finds the session ended.
    shutDownTransport();
    m_callback(m_result);
}

void HttpSession::shutDownTransport()
{
    std::error_code ignored;
    m_io->resolver.cancel();
    m_io->socket.close(ignored);
    m_io->sslStream.next_layer().close(ignored);
}
