#pragma once

#include "engine/net/HttpBody.h"
#include "engine/net/HttpProgress.h"
#include "engine/net/ParsedURI.h"
#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

// One HTTP/1.0 request (GET, DELETE, POST or a download) over plain TCP or TLS, and its answer
// gathered whole into the operation's shared HttpResult. Lives on the HTTP thread: every step,
// handler and close runs there; other threads post to its I/O context. Each pending step and the
// single time-out wait hold a share of the session; the manager keeps only a weak reference.
// Every session ends with exactly one final report (completion, failure, time-out or cancel).
// The body bytes of all sessions together stay within one shared budget.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    using Callback = std::function<void(const HttpResultPtr&)>;
    // Milliseconds since program start; stdext::millis unless a test drives it.
    using MillisClock = std::function<int64_t()>;

    // The answer's body is refused from 2 GiB on, so the 32-bit counters never wrap.
    static constexpr size_t MaxBodySize = 2147483647;

    // The body bytes all running sessions may hold together: what has arrived, and for a body of
    // announced length the whole of it from its head on. A session that would pass it fails.
    static constexpr size_t BodiesBudget = size_t(1) << 30;

    // Test seams, for sessions started afterwards: a smaller body cap, and the most room one
    // session's buffer may take, past which growing it fails as an allocation that the system
    // refuses does. 0 restores the default (MaxBodySize; no limit but the system's).
    static void setBodyLimits(size_t maxBodySize, size_t maxRoom);
    // Test seam: another shared budget for sessions started afterwards; 0 restores BodiesBudget.
    static void setBodiesBudget(size_t budget);
    // The bytes the running sessions hold of the budget now.
    static size_t heldBytes();

    // The manager's read/write time-out switch is taken and has nothing left to decide: every
    // read of the answer has the time-out, counted from the read before.
    HttpSession(asio::io_context& ioContext, std::string url, std::string userAgent,
                const bool& enableTimeOutOnReadWrite, std::unordered_map<std::string, std::string> customHeaders,
                int timeout, bool isJson, bool requireContentLength, HttpResultPtr result, Callback callback,
                MillisClock clock = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Called once, right after construction, with the session owned by a shared pointer.
    void start();
    // Cancels whatever step is pending: one report "shutdown <url>: <ECANCELED's text>" and
    // `canceled` set; nothing is sent afterwards. Does nothing once the session has ended.
    void close();

    // The request text that start() built (empty before).
    const std::string& request() const { return m_request; }

private:
    struct Io;

    void on_resolve(const std::error_code& ec);
    void on_connect(const std::error_code& ec);
    void on_handshake(const std::error_code& ec);
    void on_write();
    void on_request_sent(const std::error_code& ec, std::size_t bytes);
    void on_head_read(const std::error_code& ec, std::size_t bytes);
    void on_body_read(const std::error_code& ec, std::size_t bytes, bool first);
    void on_read(std::size_t bytes);
    void onTimeout(const std::error_code& ec);
    void onError(const std::string& text);

    std::string requestProblem() const;
    void buildRequest();
    void readHead();
    void takeHead(std::size_t headSize);
    void readBody(bool first);
    void complete();
    // Hands the bytes received to the result and gives back their share of the budget.
    void takeBody();
    // Why a body whose stream ended cleanly is not whole; empty when it is.
    std::string cutProblem() const;
    std::string tooLargeError() const;
    std::string budgetError() const;
    // Holds `total` body bytes of the shared budget (never less than held already); false, holding
    // nothing more, when that would pass the budget.
    bool holdBytes(std::size_t total);
    void releaseBytes();
    void armTimer();
    void cancelTimer();
    void shutDownTransport();
    template<typename Step> void withTransport(Step&& step);
    // Room for `room` more bytes behind the data; null after the failure report when no memory is left.
    char* reserveRoom(std::size_t room);

    asio::io_context& m_ioContext;
    std::string m_url;
    std::string m_userAgent;
    std::unordered_map<std::string, std::string> m_customHeaders;
    int32_t m_timeout;
    bool m_isJson;
    bool m_requireContentLength;
    HttpResultPtr m_result;
    Callback m_callback;
    MillisClock m_clock;
    std::unique_ptr<Io> m_io;
    ParsedURI m_uri;
    bool m_useTls = false;
    std::string m_trustStoreError;
    std::string m_request;

    // The head, then the body, as received; m_bufferUsed bytes of it are data.
    HttpBody m_responseBuffer;
    std::size_t m_bufferUsed = 0;
    std::optional<uint64_t> m_contentLength;
    std::size_t m_maxBodySize;
    std::size_t m_maxRoom;
    std::size_t m_budget;
    // This session's share of the budget.
    std::size_t m_heldBytes = 0;
    // Follows a chunked body's framing; null for any other body.
    std::unique_ptr<HttpChunkScanner> m_chunks;
    HttpProgress m_progress;
    bool m_ended = false;
};
