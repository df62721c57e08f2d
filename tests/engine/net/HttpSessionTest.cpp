#include "engine/net/HttpSession.h"

#include "engine/net/HttpResult.h"
#include "engine/net/TlsTrustStore.h"
#include "tests/engine/net/HttpTestSupport.h"
#include "tests/engine/net/ScriptedHttpServer.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using nettest::requestText;
using Server = nettest::ScriptedHttpServer;
using Options = nettest::SessionOptions;

const std::string Ok = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

class HttpSessionTest : public nettest::HttpSessionHarness
{
protected:
    std::string plainUrl(const Server& server, const std::string& target = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(server.port()) + target;
    }
    // "localhost" resolves to ::1 as well; the server listens on 127.0.0.1 only, so these requests
    // also show that the first IPv4 address is the one connected.
    std::string tlsUrl(const Server& server, const std::string& target = "/") const
    {
        return "https://localhost:" + std::to_string(server.port()) + target;
    }

    // A session beside the harness's own, that needs no length; its result is finished once it has
    // made its final report.
    HttpResultPtr startBeside(const std::string& url)
    {
        auto result = std::make_shared<HttpResult>();
        result->url = url;
        auto session = std::make_shared<HttpSession>(m_context, url, "TestAgent/1.0", m_timeOutOnReadWrite,
                                                     std::unordered_map<std::string, std::string>{}, 30, false, false,
                                                     result, [](const HttpResultPtr&) {});
        result->session = session;
        session->start();
        return result;
    }
};

// Bytes that repeat only every 251 * 65521 bytes, so that a page out of place shows.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i + i / 65521) % 251);
    return bytes;
}

struct RestoreLimits
{
    ~RestoreLimits()
    {
        HttpSession::setBodyLimits(0, 0);
        HttpSession::setBodiesBudget(0);
    }
};

struct RequestCase
{
    const char* name;
    std::string target;
    Options options;
    std::string expected;
};

TEST_F(HttpSessionTest, SendsEachRequestByteForByte)
{
    const std::string body = "{\"name\":\"J\xC3\xB6r\xC3\xB0\"}";
    std::vector<RequestCase> cases;
    cases.push_back({"a GET keeps path and query; the Host line has no port",
                     "/a/b?c=1",
                     {},
                     requestText("GET /a/b?c=1 HTTP/1.0", "127.0.0.1", "TestAgent/1.0")});
    Options del;
    del.method = "DELETE";
    cases.push_back({"a DELETE has no content lines", "/item/7", del,
                     requestText("DELETE /item/7 HTTP/1.0", "127.0.0.1", "TestAgent/1.0")});
    Options json;
    json.json = true;
    json.body = body;
    json.requireContentLength = false;
    cases.push_back({"a JSON POST counts the bytes of a multibyte body", "/login", json,
                     requestText("POST /login HTTP/1.0", "127.0.0.1", "TestAgent/1.0",
                                 {"Content-Type: application/json", "Content-Length: 17"}, body)});
    Options form;
    form.body = "a=1&b=2";
    form.method = "DELETE";
    form.headers = {{"X-Flag", "on"}};
    form.userAgent = "Other Agent";
    cases.push_back(
        {"a body makes a POST; a colon-less custom header is sent as stored", "/f", form,
         requestText("POST /f HTTP/1.0", "127.0.0.1", "Other Agent",
                     {"X-Flagon", "Content-Type: application/x-www-form-urlencoded", "Content-Length: 7"}, "a=1&b=2")});
    Options custom;
    custom.headers = {{"Authorization: ", "Bearer t"}};
    cases.push_back({"a custom header with its colon in the key", "/", custom,
                     requestText("GET / HTTP/1.0", "127.0.0.1", "TestAgent/1.0", {"Authorization: Bearer t"})});

    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(m_context, {Server::send(Ok), Server::end()});
        startSession(plainUrl(server, c.target), c.options);
        ASSERT_TRUE(runUntilFinished());
        drain();
        EXPECT_EQ(server.request(), c.expected);
        EXPECT_EQ(finalReports(), 1);
        EXPECT_EQ(m_result->error, "");
        EXPECT_EQ(m_result->response, "ok");
        EXPECT_EQ(m_result->status, 200);
        EXPECT_FALSE(m_result->canceled);
    }
}

struct AnswerCase
{
    const char* name;
    bool tls;
    bool requireContentLength;
    std::vector<Server::Step> script;
    // Empty: the answer completes with `response`; otherwise the result still holds `response`.
    std::string error;
    std::string response;
    int32_t status;
    std::vector<std::string> logged;
};

// Every way an answer can arrive or break off gives one final report with its exact text. An answer
// that ends cleanly short of what its head announced (its length, or its last chunk) is an error
// that keeps the bytes that came.
TEST_F(HttpSessionTest, EndsEachAnswerWithOneReport)
{
    const nettest::TrustedCertificates certificates;
    const Server::Tls tls{certificates.files().leafCertificate, certificates.files().leafKey};
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunks = "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n";
    const std::string bigHead = "HTTP/1.0 200 OK\r\nX-Long: " + std::string(70000, 'a') + "\r\n\r\n";
    const std::string reset = std::make_error_code(std::errc::connection_reset).message();
    const std::string prefixRead = "HttpSession unable to on_read ";
    const std::string prefixHead = "HttpSession error receiving header ";
    const std::string cutChunks = prefixRead + "{url}: chunked body ended before its last chunk";

    const std::vector<AnswerCase> cases = {
        {"plain: a body split over reads, then FIN",
         false,
         true,
         {Server::send(head), Server::send("01234"), Server::send("56789"), Server::end()},
         "",
         "0123456789",
         200,
         {}},
        {"TLS: a body split over reads, then the closing message",
         true,
         true,
         {Server::send(head), Server::send("01234"), Server::send("56789"), Server::end()},
         "",
         "0123456789",
         200,
         {}},
        {"plain: head and body in one segment",
         false,
         true,
         {Server::send(head + "0123456789"), Server::end()},
         "",
         "0123456789",
         200,
         {}},
        {"plain: a reset after the whole body completes",
         false,
         true,
         {Server::send(head + "0123456789"), Server::hold(), Server::reset()},
         "",
         "0123456789",
         200,
         {}},
        {"plain: a reset before the whole body fails",
         false,
         true,
         {Server::send(head + "01234"), Server::hold(), Server::reset()},
         prefixRead + "{url}: " + reset,
         "",
         200,
         {}},
        {"TLS: no closing message after the whole body completes",
         true,
         true,
         {Server::send(head + "0123456789"), Server::endWithoutCloseNotify()},
         "",
         "0123456789",
         200,
         {}},
        {"TLS: no closing message before the whole body fails",
         true,
         true,
         {Server::send(head + "01234"), Server::hold(), Server::endWithoutCloseNotify()},
         prefixRead + "{url}: stream truncated",
         "",
         200,
         {}},
        {"plain: a clean end before the announced length is a cut answer",
         false,
         true,
         {Server::send(head + "01234"), Server::end()},
         prefixRead + "{url}: body ended after 5 of 10 bytes",
         "01234",
         200,
         {}},
        {"TLS: the closing message before the announced length is a cut answer",
         true,
         true,
         {Server::send(head), Server::send("0123"), Server::end()},
         prefixRead + "{url}: body ended after 4 of 10 bytes",
         "0123",
         200,
         {}},
        {"plain: a length announced but no body at all",
         false,
         true,
         {Server::send(head), Server::end()},
         prefixRead + "{url}: body ended after 0 of 10 bytes",
         "",
         200,
         {}},
        {"plain: more bytes than announced are kept",
         false,
         true,
         {Server::send(head + "0123456789+extra"), Server::end()},
         "",
         "0123456789+extra",
         200,
         {}},
        {"plain: a chunked body cut inside a chunk",
         false,
         false,
         {Server::send(chunked + "4\r\nWiki\r\n5\r\npe"), Server::end()},
         cutChunks,
         "4\r\nWiki\r\n5\r\npe",
         200,
         {}},
        {"TLS: a chunked body cut after a whole chunk",
         true,
         true,
         {Server::send(chunked), Server::send("4\r\nWiki\r\n"), Server::end()},
         cutChunks,
         "4\r\nWiki\r\n",
         200,
         {}},
        {"plain: a chunked body whose framing breaks",
         false,
         false,
         {Server::send(chunked + "4\r\nWiki\r\nzz\r\n0\r\n\r\n"), Server::end()},
         prefixRead + "{url}: malformed chunked body",
         "4\r\nWiki\r\nzz\r\n0\r\n\r\n",
         200,
         {}},
        {"plain: a chunked body's last chunk decides, not a length beside it",
         false,
         true,
         {Server::send("HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks),
          Server::end()},
         "",
         chunks,
         200,
         {}},
        {"TLS: a whole chunked body completes without the closing message",
         true,
         true,
         {Server::send(chunked + chunks), Server::hold(), Server::endWithoutCloseNotify()},
         "",
         chunks,
         200,
         {}},
        {"plain: a reset before the last chunk fails",
         false,
         false,
         {Server::send(chunked + "4\r\nWiki\r\n"), Server::hold(), Server::reset()},
         prefixRead + "{url}: " + reset,
         "",
         200,
         {}},
        {"plain: 404 is an answer like any other",
         false,
         true,
         {Server::send("HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"), Server::end()},
         "",
         "gone",
         404,
         {}},
        {"TLS: 500 is an answer like any other",
         true,
         true,
         {Server::send("HTTP/1.0 500 Oops\r\nContent-Length: 4\r\n\r\noops"), Server::end()},
         "",
         "oops",
         500,
         {}},
        {"plain: a chunked body arrives raw",
         false,
         false,
         {Server::send(chunked + chunks), Server::end()},
         "",
         chunks,
         200,
         {}},
        {"TLS: a chunked body arrives raw, with no warning",
         true,
         true,
         {Server::send(chunked + chunks), Server::end()},
         "",
         chunks,
         200,
         {}},
        {"TLS: no length at all is read to the end with a warning",
         true,
         true,
         {Server::send("HTTP/1.0 200 OK\r\n\r\nabc"), Server::end()},
         "",
         "abc",
         200,
         {"WARNING: No Content-Length or Transfer-Encoding found in headers"}},
        {"plain: a request that needs a length fails without one",
         false,
         true,
         {Server::send("HTTP/1.0 200 OK\r\n\r\nabc"), Server::end()},
         prefixHead + "{url}: Content-Length not found",
         "",
         200,
         {}},
        {"plain: the stream ends inside the head",
         false,
         true,
         {Server::send("HTTP/1.0 200 OK\r\n"), Server::end()},
         prefixHead + "{url}: End of file",
         "",
         0,
         {}},
        {"TLS: the stream ends inside the head, logged first",
         true,
         true,
         {Server::send("HTTP/1.0 200 OK\r\n"), Server::end()},
         prefixHead + "{url}: End of file",
         "",
         0,
         {"ERROR: Failed to read HTTP headers: End of file"}},
        {"plain: a head over 64 KiB is refused",
         false,
         true,
         {Server::send(bigHead), Server::hold()},
         prefixHead + "{url}: header block larger than 65536 bytes",
         "",
         0,
         {}},
    };

    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(m_context, c.script, c.tls ? &tls : nullptr);
        const std::string url = c.tls ? tlsUrl(server, "/x") : plainUrl(server, "/x");
        Options options;
        options.requireContentLength = c.requireContentLength;
        startSession(url, options);
        ASSERT_TRUE(runReleasing(server));
        drain();

        std::string error = c.error;
        if (const size_t at = error.find("{url}"); at != std::string::npos)
            error.replace(at, 5, url);
        EXPECT_EQ(finalReports(), 1);
        EXPECT_EQ(m_result->error, error);
        EXPECT_EQ(m_result->status, c.status);
        EXPECT_EQ(m_result->response, c.response);
        if (error.empty()) {
            EXPECT_EQ(lines(), c.logged);
        } else {
            std::vector<std::string> logged = c.logged;
            logged.push_back("ERROR: " + error);
            EXPECT_EQ(lines(), logged);
        }
    }
}

struct RefusedCase
{
    const char* name;
    std::string target;
    Options options;
    std::string detail;
};

// Bytes that would end a line or the head early never reach the wire: the session fails at once.
TEST_F(HttpSessionTest, RefusesControlCharactersBeforeResolving)
{
    Options agent;
    agent.userAgent = "A\r\nX-Injected: 1";
    Options key;
    key.headers = {{"X-A\n", "1"}};
    Options value;
    value.headers = {{"X-A: ", std::string("1\0", 2)}};
    Options tab;
    tab.headers = {{"X-A: ", "a\tb"}};
    const std::vector<RefusedCase> cases = {
        {"the user agent", "/", agent, "control character in the user agent"},
        {"a header name", "/", key, "control character in a custom header"},
        {"a header value with NUL", "/", value, "control character in a custom header"},
        {"a header value with a tab", "/", tab, "control character in a custom header"},
        {"the target",
         "/a\x01"
         "b",
         {},
         "control character in the target"},
        {"the target with DEL", "/a\x7F", {}, "control character in the target"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(m_context, {Server::send(Ok), Server::end()});
        const std::string url = plainUrl(server, c.target);
        startSession(url, c.options);
        drain();
        ASSERT_EQ(m_reports.size(), 1u);
        EXPECT_EQ(m_result->error, "HttpSession unable to start " + url + ": " + c.detail);
        EXPECT_FALSE(server.accepted());
    }
    // The host comes from the URL up to the first "/", blank or colon; a line break in it is refused too.
    const std::string url = "http://bad\r\nhost/x";
    startSession(url);
    drain();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_result->error, "HttpSession unable to start " + url + ": control character in the host");
}

enum class CancelAt
{
    Resolve,
    Handshake,
    Head,
    Body
};

// A cancel in any step is one report; the step pending ends without another and nothing more is sent.
TEST_F(HttpSessionTest, CancelEndsEveryStepWithOneReport)
{
    const nettest::TrustedCertificates certificates;
    const Server::Tls tls{certificates.files().leafCertificate, certificates.files().leafKey};
    const Server::Tls silentTls{certificates.files().leafCertificate, certificates.files().leafKey, false};
    const std::string canceled = "Operation canceled";
    ASSERT_EQ(std::make_error_code(std::errc::operation_canceled).message(), canceled);

    for (bool useTls : {false, true}) {
        for (CancelAt at : {CancelAt::Resolve, CancelAt::Handshake, CancelAt::Head, CancelAt::Body}) {
            if (at == CancelAt::Handshake && !useTls)
                continue;
            SCOPED_TRACE(std::to_string(useTls) + " " + std::to_string(static_cast<int>(at)));
            std::vector<Server::Step> script = {Server::hold()};
            if (at == CancelAt::Body)
                script = {Server::send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n"), Server::hold(),
                          Server::send("abc"), Server::hold()};
            Server server(m_context, script, useTls ? (at == CancelAt::Handshake ? &silentTls : &tls) : nullptr);
            const std::string url = useTls ? tlsUrl(server) : plainUrl(server);
            Options options;
            options.clock = nettest::steppingClock();
            HttpSessionPtr session = startSession(url, options);
            switch (at) {
            case CancelAt::Resolve:
                break;
            case CancelAt::Handshake:
                ASSERT_TRUE(runUntil([&] { return server.accepted(); }));
                break;
            case CancelAt::Head:
                ASSERT_TRUE(runUntil([&] { return server.requestComplete(); }));
                break;
            case CancelAt::Body:
                // The head alone first, then a body read that brings bytes (and a report).
                ASSERT_TRUE(runUntil([&] { return server.holding(); }));
                drain();
                server.release();
                ASSERT_TRUE(runUntil([&] { return !m_reports.empty(); }));
                break;
            }
            const size_t before = m_reports.size();
            session->close();
            session.reset();
            server.release();
            // The session is gone with its last pending step (the lookup ends on its own thread).
            ASSERT_TRUE(runUntil([&] { return m_result->session.expired(); }));
            drain();
            ASSERT_EQ(m_reports.size(), before + 1);
            EXPECT_TRUE(m_reports.back().finished);
            EXPECT_TRUE(m_result->canceled);
            EXPECT_EQ(m_result->error, "shutdown " + url + ": " + canceled);
            const std::vector<std::string> logged = {"ERROR: HttpSession close", "ERROR: " + m_result->error};
            EXPECT_EQ(lines(), logged);
            if (at == CancelAt::Resolve) {
                EXPECT_FALSE(server.accepted());
            }
            if (at == CancelAt::Handshake) {
                EXPECT_EQ(server.request(), "");
            }
        }
    }
}

// A time-out is the end: the pending step is cancelled and an answer that comes later is not reported.
TEST_F(HttpSessionTest, TimeOutIsTheOnlyReport)
{
    Server server(m_context, {Server::hold(), Server::send(Ok), Server::end()});
    const std::string url = plainUrl(server);
    Options options;
    options.timeout = 1;
    startSession(url, options);
    ASSERT_TRUE(runUntilFinished());
    server.release();
    drain();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_result->error, "HttpSession timeout after 1 seconds");
    // Logged once, not once before the report and again by it.
    EXPECT_EQ(lines(), std::vector<std::string>{"ERROR: HttpSession timeout after 1 seconds"});
    EXPECT_EQ(m_result->response, "");
}

// Every body read has the time-out, counted from the read before, whatever the switch: a body that
// drips, each piece within the time-out and all of them past it, is read on; once it stops coming
// the request ends with the time-out error.
TEST_F(HttpSessionTest, StalledBodyTimesOutWhateverTheSwitch)
{
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n";
    for (bool switched : {false, true}) {
        SCOPED_TRACE(switched);
        m_timeOutOnReadWrite = switched;
        Server server(m_context,
                      {Server::send(head), Server::hold(), Server::send("abc"), Server::hold(), Server::send("de"),
                       Server::hold(), Server::send("fgh"), Server::hold(), Server::send("ij"), Server::end()});
        Options options;
        options.timeout = 1;
        options.clock = nettest::steppingClock();
        startSession(plainUrl(server), options);
        // Three pieces 600 ms apart: 1.8 s in all, past the time-out of one second.
        for (int piece = 0; piece < 3; ++piece) {
            ASSERT_TRUE(runUntil([&] { return server.holding() || finished(); }));
            ASSERT_FALSE(finished()) << m_result->error;
            asio::steady_timer pause(m_context, std::chrono::milliseconds(600));
            bool paused = false;
            pause.async_wait([&](const std::error_code&) { paused = true; });
            ASSERT_TRUE(runUntil([&] { return paused; }));
            server.release();
        }
        // The last piece is never sent.
        ASSERT_TRUE(runUntilFinished());
        drain();
        EXPECT_EQ(m_result->error, "HttpSession timeout after 1 seconds");
        EXPECT_EQ(finalReports(), 1);
        // Every piece sent was read: each read reported under the stepping clock.
        ASSERT_GE(m_reports.size(), 2u);
        EXPECT_EQ(m_reports[m_reports.size() - 2].progress, 80);
    }
}

// Under a clock that moves 200 ms at every reading each body read reports: a known length ends
// at exactly 100, an unknown one climbs one point per KiB up to 100. Over plain TCP the size counts
// only the body bytes still to come after the read that brought the head, so bytes that came with
// it still let the progress end at exactly 100.
TEST_F(HttpSessionTest, ReportsProgressUnderADrivenClock)
{
    const nettest::TrustedCertificates certificates;
    const Server::Tls tls{certificates.files().leafCertificate, certificates.files().leafKey};
    const std::string part(20000, 'p');
    struct Case
    {
        const char* name;
        bool tls;
        std::string head;
        // Body bytes sent in the same write as the head, then parts of 20000 bytes, each alone.
        size_t withHead;
        int parts;
        int32_t size;
        // The first report, after the first part: at least and at most.
        int32_t firstLow, firstHigh;
    };
    const std::vector<Case> cases = {
        // 20000 of 140000 bytes.
        {"plain: the head alone", false, "HTTP/1.0 200 OK\r\nContent-Length: 140000\r\n\r\n", 0, 7, 140000, 14, 14},
        // At most the first part's 19 KiB: a read brings one record.
        {"TLS: no length", true, "HTTP/1.0 200 OK\r\n\r\n", 0, 7, 0, 0, 19},
        // 20000 of the 100000 bytes still to come after the head's read.
        {"plain: 1000 body bytes with the head", false, "HTTP/1.0 200 OK\r\nContent-Length: 101000\r\n\r\n", 1000, 5,
         100000, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Server::Step> script = {Server::send(c.head + std::string(c.withHead, 'p')), Server::hold()};
        for (int i = 0; i < c.parts; ++i) {
            script.push_back(Server::send(part));
            script.push_back(Server::hold());
        }
        script.push_back(Server::end());
        Server server(m_context, script, c.tls ? &tls : nullptr);
        Options options;
        options.clock = nettest::steppingClock();
        startSession(c.tls ? tlsUrl(server) : plainUrl(server), options);
        ASSERT_TRUE(runReleasing(server));
        drain();

        ASSERT_GE(m_reports.size(), size_t(c.parts) + 1);
        const HttpResult& last = m_reports[m_reports.size() - 2];
        EXPECT_FALSE(last.finished);
        EXPECT_EQ(last.progress, 100);
        EXPECT_EQ(last.size, c.size);
        EXPECT_GE(m_reports.front().progress, c.firstLow);
        EXPECT_LE(m_reports.front().progress, c.firstHigh);
        for (size_t i = 1; i + 1 < m_reports.size(); ++i)
            EXPECT_GE(m_reports[i].progress, m_reports[i - 1].progress);
        EXPECT_EQ(finalReports(), 1);
        EXPECT_EQ(m_result->response, std::string(c.withHead + size_t(c.parts) * part.size(), 'p'));
    }
}

// A store that fails to load stops TLS sessions at their start; plain ones go on.
TEST_F(HttpSessionTest, TrustStoreFailureRefusesTlsOnly)
{
    tlstruststore::setLoader([](ssl_ctx_st*) {
        ERR_raise(ERR_LIB_SYS, EACCES);
        return 0;
    });
    Server tlsServer(m_context, {Server::send(Ok), Server::end()});
    const std::string url = "https://127.0.0.1:" + std::to_string(tlsServer.port()) + "/";
    startSession(url);
    drain();
    tlstruststore::setLoader(nullptr);
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_result->error, "HttpSession unable to verify " + url +
                                   ": unable to load the system certificate store: error:8000000D:system library::"
                                   "Permission denied");
    EXPECT_FALSE(tlsServer.accepted());

    tlstruststore::setLoader([](ssl_ctx_st*) {
        ERR_raise(ERR_LIB_SYS, EACCES);
        return 0;
    });
    Server plainServer(m_context, {Server::send(Ok), Server::end()});
    startSession(plainUrl(plainServer));
    tlstruststore::setLoader(nullptr);
    ASSERT_TRUE(runUntilFinished());
    EXPECT_EQ(m_result->error, "");
    EXPECT_EQ(m_result->response, "ok");
}

TEST_F(HttpSessionTest, ResolveAndConnectFailuresReportOnce)
{
    // No "/" after the host: nothing to resolve.
    startSession("http://server");
    ASSERT_TRUE(runUntilFinished());
    drain();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_TRUE(m_result->error.starts_with("HttpSession unable to resolve http://server: ")) << m_result->error;

    startSession("http://no-such-host.invalid/x");
    ASSERT_TRUE(runUntilFinished());
    drain();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_TRUE(m_result->error.starts_with("HttpSession unable to resolve http://no-such-host.invalid/x: "))
        << m_result->error;
    EXPECT_GT(m_result->error.size(),
              std::string("HttpSession unable to resolve http://no-such-host.invalid/x: ").size());

    uint16_t closedPort = 0;
    {
        asio::ip::tcp::acceptor acceptor(m_context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        closedPort = acceptor.local_endpoint().port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    startSession(url);
    ASSERT_TRUE(runUntilFinished());
    drain();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_result->error, "HttpSession unable to connect " + url + ": Connection refused");
    const std::vector<std::string> logged = {"ERROR: TCP connection failed: Connection refused",
                                             "ERROR: " + m_result->error};
    EXPECT_EQ(lines(), logged);
}

// The body cap holds whatever the head says: a length that lies low, a chunked stream and a
// stream with no length at all end with the same error once they pass the cap, over plain TCP
// and TLS; a body of exactly the cap is taken whole. Each answer lands in one buffer that the
// result takes over as it is.
TEST_F(HttpSessionTest, BodyCapHoldsAgainstLyingAndEndlessAnswers)
{
    constexpr size_t Cap = 300000;
    HttpSession::setBodyLimits(Cap, 0);
    const RestoreLimits restore;
    const nettest::TrustedCertificates certificates;
    const Server::Tls tls{certificates.files().leafCertificate, certificates.files().leafKey};
    std::string flood(Cap + 1, '\0');
    for (size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<char>(i * 31 % 251);
    const std::string capped = flood.substr(0, Cap);
    const std::string tooLarge =
        "HttpSession unable to on_read {url}: body larger than " + std::to_string(Cap) + " bytes";
    struct Case
    {
        const char* name;
        bool tls;
        std::string head;
        std::string body;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"plain: a length that lies low", false, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", flood, tooLarge},
        {"TLS: a length that lies low", true, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", flood, tooLarge},
        {"plain: a chunked flood", false, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", flood, tooLarge},
        {"TLS: no length at all", true, "HTTP/1.0 200 OK\r\n\r\n", flood, tooLarge},
        {"plain: exactly the cap", false, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(Cap) + "\r\n\r\n",
         capped, ""},
        {"TLS: exactly the cap, in pieces", true, "HTTP/1.0 200 OK\r\n\r\n", capped, ""},
        // Refused at its head: the body is never read.
        {"plain: a length past the cap", false,
         "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(Cap + 1) + "\r\n\r\n", capped, tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Server::Step> script = {Server::send(c.head)};
        for (size_t at = 0; at < c.body.size(); at += 70000)
            script.push_back(Server::send(c.body.substr(at, 70000)));
        script.push_back(Server::end());
        Server server(m_context, script, c.tls ? &tls : nullptr);
        const std::string url = c.tls ? tlsUrl(server, "/x") : plainUrl(server, "/x");
        Options options;
        options.requireContentLength = false;
        startSession(url, options);
        ASSERT_TRUE(runReleasing(server));
        drain();
        std::string error = c.error;
        if (const size_t at = error.find("{url}"); at != std::string::npos)
            error.replace(at, 5, url);
        EXPECT_EQ(finalReports(), 1);
        EXPECT_EQ(m_result->error, error);
        if (error.empty())
            EXPECT_TRUE(m_result->response == c.body);
        else
            EXPECT_TRUE(m_result->response.empty());
    }
}

// Large bodies grow as long as memory allows, side by side: two of unknown length (over plain TCP
// and TLS) and one of honest length, 64 MiB each, arrive whole and byte for byte, and each result
// keeps no more pages than its body needs.
TEST_F(HttpSessionTest, LargeBodiesArriveWholeSideBySide)
{
    const nettest::TrustedCertificates certificates;
    const Server::Tls tls{certificates.files().leafCertificate, certificates.files().leafKey};
    const std::string body = pattern(64u << 20);
    const std::string unknown = "HTTP/1.0 200 OK\r\n\r\n";
    const std::string announced = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    Server plain(m_context, {Server::send(unknown + body), Server::end()});
    Server secure(m_context, {Server::send(unknown + body), Server::end()}, &tls);
    Server honest(m_context, {Server::send(announced + body), Server::end()});
    const std::vector<HttpResultPtr> results = {startBeside(plainUrl(plain)), startBeside(tlsUrl(secure)),
                                                startBeside(plainUrl(honest))};
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(results.begin(), results.end(), [](const HttpResultPtr& r) { return r->finished; });
    }));
    for (const HttpResultPtr& result : results) {
        SCOPED_TRACE(result->url);
        EXPECT_EQ(result->error, "");
        ASSERT_EQ(result->response.size(), body.size());
        EXPECT_TRUE(result->response == body);
        EXPECT_LT(result->response.capacity(), body.size() + 4096);
    }
}

// All sessions' bodies share one budget. Two answers of announced length hold their share from
// the head on and finish byte for byte, while endless bodies beside them (of no length, and one
// announcing more than is left) end with the budget's error. The bytes held never pass the budget
// and all come back.
TEST_F(HttpSessionTest, SharedBudgetHoldsUnderManyEndlessBodies)
{
    constexpr size_t Budget = 4u << 20;
    const RestoreLimits restore;
    HttpSession::setBodiesBudget(Budget);
    // A failing budget shows as the cap's error, not as all the memory the floods can take.
    HttpSession::setBodyLimits(64u << 20, 0);
    const std::string body = pattern(1u << 20);
    const std::string announced = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    std::vector<std::unique_ptr<Server>> honest;
    std::vector<HttpResultPtr> honestResults;
    for (int i = 0; i < 2; ++i) {
        honest.push_back(std::make_unique<Server>(
            m_context, std::vector<Server::Step>{Server::send(announced + body.substr(0, 1000)), Server::hold(),
                                                 Server::send(body.substr(1000)), Server::end()}));
        honestResults.push_back(startBeside(plainUrl(*honest.back())));
    }
    ASSERT_TRUE(runUntil([&] { return HttpSession::heldBytes() == 2 * body.size(); }));

    const std::string flood = pattern(65536);
    std::vector<std::unique_ptr<Server>> endless;
    for (int i = 0; i < 12; ++i)
        endless.push_back(std::make_unique<Server>(
            m_context, std::vector<Server::Step>{Server::send("HTTP/1.0 200 OK\r\n\r\n"), Server::repeat(flood)}));
    endless.push_back(std::make_unique<Server>(
        m_context, std::vector<Server::Step>{Server::send("HTTP/1.0 200 OK\r\nContent-Length: 3000000\r\n\r\n"),
                                             Server::repeat(flood)}));
    std::vector<HttpResultPtr> endlessResults;
    for (const auto& server : endless)
        endlessResults.push_back(startBeside(plainUrl(*server)));
    size_t mostHeld = 0;
    ASSERT_TRUE(runUntil([&] {
        mostHeld = std::max(mostHeld, HttpSession::heldBytes());
        return std::all_of(endlessResults.begin(), endlessResults.end(),
                           [](const HttpResultPtr& r) { return r->finished; });
    }));
    EXPECT_LE(mostHeld, Budget);
    for (const HttpResultPtr& result : endlessResults) {
        SCOPED_TRACE(result->url);
        EXPECT_EQ(result->error, "HttpSession unable to on_read " + result->url +
                                     ": the bodies being received would pass their shared budget of 4194304 bytes");
        EXPECT_TRUE(result->response.empty());
    }

    for (const auto& server : honest)
        server->release();
    ASSERT_TRUE(runUntil([&] {
        mostHeld = std::max(mostHeld, HttpSession::heldBytes());
        return honestResults[0]->finished && honestResults[1]->finished;
    }));
    EXPECT_LE(mostHeld, Budget);
    for (const HttpResultPtr& result : honestResults) {
        SCOPED_TRACE(result->url);
        EXPECT_EQ(result->error, "");
        EXPECT_TRUE(result->response == body);
    }
    drain();
    EXPECT_EQ(HttpSession::heldBytes(), 0u);
}

} // namespace
