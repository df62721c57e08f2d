#include "engine/net/LoginHttp.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/WorkerPool.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/resources/ResourceManager.h"
#include "tests/engine/net/HttpTestSupport.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/support/HostileTlsPeer.h"
#include "tests/support/LocalNginx.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <physfs.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace {

using testing_support::HostileTlsPeer;
using testing_support::LocalNginx;

std::string brotli(const std::string& text)
{
    std::string packed(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    size_t size = packed.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const uint8_t*>(text.data()), &size,
                               reinterpret_cast<uint8_t*>(packed.data())))
        ADD_FAILURE() << "brotli refused the text";
    packed.resize(size);
    return packed;
}

// `size` zero bytes compressed as a gzip stream, made a megabyte at a time.
std::string gzipOfZeros(size_t size)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        ADD_FAILURE() << "zlib refused the stream";
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::string packed;
    std::vector<unsigned char> out(1 << 16);
    for (size_t left = size;;) {
        const size_t step = std::min(left, zeros.size());
        left -= step;
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(step);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = deflate(&stream, flush);
            packed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        if (status == Z_STREAM_END)
            break;
    }
    deflateEnd(&stream);
    return packed;
}

// The most memory this process has held since the last reset, from the kernel's count.
size_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoul(line.substr(6)) * 1024;
    ADD_FAILURE() << "no VmHWM";
    return 0;
}

// How far the peak may grow over a login whose answer is bounded. AddressSanitizer keeps freed
// blocks in its quarantine and ThreadSanitizer reuses them late and adds shadow memory, so under
// them the peak follows all that was allocated rather than what was held at once; a login that
// kept the answers below holds the whole flood at once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t PeakAllowance = 128u << 20;
#else
constexpr size_t PeakAllowance = 32u << 20;
#endif

// Starts the count of peakResidentBytes again from what the process holds now.
void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the login server answers, and what it received.
struct Answer
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // "br": the body is sent brotli-compressed with its Content-Encoding.
    std::string encoding = {};
};

// A login server on 127.0.0.1 over TLS with a leaf of the test authority, answering every POST to
// "/login" with the answer set last and keeping the last request.
class LoginServer
{
public:
    LoginServer(const std::filesystem::path& certificate, const std::filesystem::path& key)
        : m_server(certificate.c_str(), key.c_str())
    {
        m_server.Post("/login", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            m_body = request.body;
            m_userAgent = request.get_header_value("User-Agent");
            m_contentType = request.get_header_value("Content-Type");
            response.status = m_answer.status;
            if (m_answer.encoding == "br") {
                response.set_header("Content-Encoding", "br");
                response.set_content(brotli(m_answer.body), m_answer.contentType.c_str());
            } else {
                response.set_content(m_answer.body, m_answer.contentType.c_str());
            }
        });
        m_port = static_cast<uint16_t>(m_server.bind_to_any_port("127.0.0.1"));
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LoginServer()
    {
        m_server.stop();
        m_thread.join();
    }

    uint16_t port() const { return m_port; }
    void answer(Answer answer)
    {
        const std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    std::string body() const
    {
        const std::lock_guard lock(m_mutex);
        return m_body;
    }
    std::string userAgent() const
    {
        const std::lock_guard lock(m_mutex);
        return m_userAgent;
    }
    std::string contentType() const
    {
        const std::lock_guard lock(m_mutex);
        return m_contentType;
    }

private:
    httplib::SSLServer m_server;
    uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    Answer m_answer;
    std::string m_body;
    std::string m_userAgent;
    std::string m_contentType;
};

// A TLS server on 127.0.0.1 that answers 401 as soon as the handshake is done and closes the
// connection without reading anything: the client's request then goes to a closed socket.
class AnswerThenClose
{
public:
    AnswerThenClose(const std::filesystem::path& certificate, const std::filesystem::path& key)
        : m_tls(asio::ssl::context::tls_server), m_acceptor(m_context, {asio::ip::address_v4::loopback(), 0})
    {
        m_tls.use_certificate_chain_file(certificate.string());
        m_tls.use_private_key_file(key.string(), asio::ssl::context::pem);
        m_thread = std::thread([this] {
            asio::ssl::stream<asio::ip::tcp::socket> stream(m_context, m_tls);
            std::error_code error;
            m_acceptor.accept(stream.next_layer(), error);
            if (error)
                return;
            stream.handshake(asio::ssl::stream_base::server, error);
            if (error)
                return;
            const std::string answer = "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
                                       "Content-Length: 27\r\nConnection: close\r\n\r\n{\"errorMessage\": \"Closed.\"}";
            asio::write(stream, asio::buffer(answer), error);
            stream.next_layer().close(error);
        });
    }
    ~AnswerThenClose()
    {
        // Wakes an accept that never got its client.
        ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
        m_thread.join();
    }
    uint16_t port() const { return m_acceptor.local_endpoint().port(); }

private:
    asio::io_context m_context;
    asio::ssl::context m_tls;
    asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
};

// "EnterGame" records every outcome as its name and arguments joined by "|".
constexpr const char* RecordingOutcomes = R"(
    outcomes = {}
    local function recorder(name)
        return function(...)
            local parts = {name}
            for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
            outcomes[#outcomes + 1] = table.concat(parts, '|')
        end
    end
    EnterGame = {loginSuccess = recorder('loginSuccess'), loginFailed = recorder('loginFailed')}
)";

constexpr const char* Password = "s3cret-Pässword";

// A fresh script state with "LoginHttp" and the recording "EnterGame", the test authority trusted,
// a login server with the leaf for 127.0.0.1, and the virtual file system over a temporary directory.
class WebLogin : public LuaFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_directory.path().string(), false));
        LuaFixture::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        m_log = std::make_unique<testing_support::LogRecorder>(g_logger);
        netbindings::registerLoginHttp();
        run(RecordingOutcomes, 0);
        m_server =
            std::make_unique<LoginServer>(m_certificates.files().leafCertificate, m_certificates.files().leafKey);
    }
    void TearDown() override
    {
        m_server.reset();
        g_dispatcher.poll();
        m_log.reset();
        LuaFixture::TearDown();
        g_resources.removeSearchPath(m_directory.path().string());
        PHYSFS_deinit();
    }

    int outcomeCount() { return std::stoi(eval("#outcomes")); }
    // Logs in on `login` and returns the one outcome it reports.
    std::string login(const LoginHttpPtr& login, const std::string& email = "player@example.org",
                      const std::string& password = Password, uint16_t port = 0, int requestId = 7)
    {
        const int before = outcomeCount();
        login->httpLogin("127.0.0.1", "/login", port ? port : m_server->port(), email, password, requestId, false);
        if (!pumpUntil([&] { return outcomeCount() > before; }))
            return "<no outcome>";
        // A second outcome would follow right behind the first.
        g_asyncDispatcher.waitForIdle();
        g_dispatcher.poll();
        EXPECT_EQ(outcomeCount(), before + 1);
        return eval("outcomes[" + std::to_string(before + 1) + "]");
    }
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            g_dispatcher.poll();
        }
        return true;
    }
    bool logged(const std::string& line) const
    {
        const std::vector<std::string> all = m_log->texts();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    std::string refused(int status, int errorCode, const std::string& errorMessage) const
    {
        return "ERROR: HTTPS login to 127.0.0.1:" + std::to_string(m_server->port()) + "/login: refused (http " +
               std::to_string(status) + ", errorCode " + std::to_string(errorCode) + ") " + errorMessage;
    }

    testing_support::TempDir m_directory;
    nettest::TrustedCertificates m_certificates;
    std::unique_ptr<LoginServer> m_server;
    std::unique_ptr<testing_support::LogRecorder> m_log;
};

TEST_F(WebLogin, BodyIsCompactKeyOrderedRawUtf8WithTheStampWhenThereIsOne)
{
    m_server->answer({200, R"({"session":"s"})"});
    const auto login = std::make_shared<LoginHttp>();
    EXPECT_EQ(this->login(login, "jörg@example.org"), "loginSuccess|7|\"s\"|||");
    EXPECT_EQ(m_server->body(), std::string(R"({"email":"jörg@example.org","password":")") + Password +
                                    R"(","stayloggedin":true,"type":"login"})");
    EXPECT_EQ(m_server->userAgent(), "Mozilla/5.0");
    EXPECT_EQ(m_server->contentType(), "application/json");

    m_directory.write("version.txt", "20261215192100\n");
    login->httpLogin("127.0.0.1", "/login", m_server->port(), "a@b.c", "pw", 8, true);
    ASSERT_TRUE(pumpUntil([&] { return outcomeCount() == 2; }));
    EXPECT_EQ(
        m_server->body(),
        R"({"clientversion":"20261215192100","email":"a@b.c","password":"pw","stayloggedin":true,"type":"login"})");
}

// The accepted answers: every result text comes from this answer, also on a reused object.
TEST_F(WebLogin, AcceptedAnswersSetAllFourResultTexts)
{
    struct Case
    {
        const char* answer;
        const char* outcome;
    };
    const Case cases[] = {
        {R"({"session": {"key": "k1"}, "playdata": {"worlds": [{"id": 1}], "characters": [{"name": "Ann"}]},
             "identitysession": "i1"})",
         R"(loginSuccess|7|{"key":"k1"}|[{"id":1}]|[{"name":"Ann"}]|"i1")"},
        // Without play data the worlds and characters of the answer before are not kept.
        {R"({"session": "plain"})", R"(loginSuccess|7|"plain"|||)"},
        {R"({"session": 5, "playdata": {"characters": []}})", R"(loginSuccess|7|5|{}|[]|)"},
        {R"({"session": 6, "playdata": 3})", R"(loginSuccess|7|6|{}|{}|)"},
    };
    const auto reused = std::make_shared<LoginHttp>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        m_server->answer({200, c.answer});
        EXPECT_EQ(login(reused), c.outcome);
    }
    // A brotli-compressed answer is decoded before it is read.
    m_server->answer({200, R"({"session": "packed", "playdata": {"worlds": ["w"], "characters": ["c"]}})",
                      "application/json", "br"});
    EXPECT_EQ(login(reused), R"(loginSuccess|7|"packed"|["w"]|["c"]|)");
    const std::string place = "127.0.0.1:" + std::to_string(m_server->port()) + "/login";
    EXPECT_TRUE(logged("HTTPS login to " + place + ": accepted"));
    EXPECT_TRUE(logged("login request 7 succeeded"));
}

TEST_F(WebLogin, RefusedAnswersFailWithTheServersMessageOrTheFallback)
{
    struct Case
    {
        Answer answer;
        std::string outcome;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {{500, R"({"errorMessage": "Server busy."})"}, "loginFailed|7|Server busy.|500", {refused(500, 0, "")}},
        {{404, "<html>nothing here</html>", "text/html"},
         "loginFailed|7|The login server did not send a message (HTTP 404).|404",
         {refused(404, 0, "")}},
        {{200, "not json"},
         "loginFailed|7|The login server did not send a message (HTTP -1).|-1",
         {"Failed to parse json response", refused(200, 0, "")}},
        {{200, R"({"session": "s", "errorMessage": "Wrong password.", "errorCode": 3})"},
         "loginFailed|7|Wrong password.|-1",
         {refused(200, 3, "\"Wrong password.\"")}},
        // The code and message of the answer before stay with the object.
        {{503, "{}"},
         "loginFailed|7|The login server did not send a message (HTTP 503).|503",
         {refused(503, 3, "\"Wrong password.\"")}},
        {{200, R"({"errorMessage": {"text": "odd"}, "errorCode": "9"})"},
         "loginFailed|7|The login server did not send a message (HTTP -1).|-1",
         {refused(200, 0, R"({"text":"odd"})")}},
        {{200, R"({"worlds": []})"},
         "loginFailed|7|The login server did not send a message (HTTP -1).|-1",
         {"No session data", refused(200, 0, R"({"text":"odd"})")}},
        {{200, R"(["session"])"},
         "loginFailed|7|The login server did not send a message (HTTP -1).|-1",
         {"No session data"}},
    };
    const auto reused = std::make_shared<LoginHttp>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.body);
        m_server->answer(c.answer);
        m_log.reset();
        m_log = std::make_unique<testing_support::LogRecorder>(g_logger);
        EXPECT_EQ(login(reused), c.outcome);
        g_dispatcher.poll();
        for (const std::string& line : c.logged)
            EXPECT_TRUE(logged(line)) << line;
        EXPECT_TRUE(logged("ERROR: login request 7 failed (errorCode " + std::to_string(reused->getErrorCode()) + ")"));
    }
}

TEST_F(WebLogin, UnreachableServersFailWithoutAStatus)
{
    const auto login = std::make_shared<LoginHttp>();
    const uint16_t closed = LocalNginx::freePort();
    EXPECT_EQ(this->login(login, "e", "p", closed), "loginFailed|7|Could not reach the login server: Connection.|-1");
    g_dispatcher.poll();
    EXPECT_TRUE(logged("ERROR: HTTPS login to 127.0.0.1:" + std::to_string(closed) +
                       "/login failed before any reply: Connection"));

    // A certificate for another name is refused before anything is sent.
    LoginServer other(m_certificates.files().otherCertificate, m_certificates.files().otherKey);
    other.answer({200, R"({"session":"s"})"});
    EXPECT_EQ(this->login(login, "e", "p", other.port()),
              "loginFailed|7|Could not reach the login server: SSLServerVerification.|-1");
    EXPECT_EQ(other.body(), "");
}

// Text that cannot be written as JSON still ends in the one outcome the login module waits for.
TEST_F(WebLogin, InvalidUtf8CredentialsFailOnceAndSendNothing)
{
    m_server->answer({200, R"({"session":"s"})"});
    const auto login = std::make_shared<LoginHttp>();
    EXPECT_EQ(this->login(login, "a@b.c", "pass\xff"),
              "loginFailed|7|" + std::string(LoginHttp::InvalidCredentialsMessage) + "|-1");
    EXPECT_EQ(this->login(login, "\xc3", "pw"),
              "loginFailed|7|" + std::string(LoginHttp::InvalidCredentialsMessage) + "|-1");
    EXPECT_EQ(m_server->body(), "");
}

TEST_F(WebLogin, NoLogLineCarriesThePasswordOrTheSession)
{
    const auto login = std::make_shared<LoginHttp>();
    m_server->answer({200, R"({"session": "session-token-123"})"});
    this->login(login);
    m_server->answer({401, R"({"errorMessage": "nope"})"});
    this->login(login);
    this->login(login, "e", Password, LocalNginx::freePort());
    g_dispatcher.poll();
    ASSERT_FALSE(m_log->lines().empty());
    for (const std::string& line : m_log->texts()) {
        EXPECT_EQ(line.find(Password), std::string::npos) << line;
        EXPECT_EQ(line.find("session-token-123"), std::string::npos) << line;
    }
}

// A certificate whose common name is the host but whose subject-alternative names are not is
// refused, the way the HTTP and WebSocket sessions refuse it, before anything is sent.
TEST_F(WebLogin, CommonNameAloneDoesNotVerifyTheHost)
{
    LoginServer commonNameOnly(m_certificates.files().commonNameOnlyCertificate,
                               m_certificates.files().commonNameOnlyKey);
    commonNameOnly.answer({200, R"({"session":"s"})"});
    const auto login = std::make_shared<LoginHttp>();
    login->httpLogin("localhost", "/login", commonNameOnly.port(), "e", "p", 9, false);
    ASSERT_TRUE(pumpUntil([&] { return outcomeCount() == 1; }));
    EXPECT_EQ(eval("outcomes[1]"), "loginFailed|9|Could not reach the login server: SSLServerVerification.|-1");
    EXPECT_EQ(commonNameOnly.body(), "");

    // The proper leaf still verifies under the same name.
    m_server->answer({200, R"({"session":"s"})"});
    login->httpLogin("localhost", "/login", m_server->port(), "e", "p", 10, false);
    ASSERT_TRUE(pumpUntil([&] { return outcomeCount() == 2; }));
    EXPECT_EQ(eval("outcomes[2]"), R"(loginSuccess|10|"s"|||)");
}

// A server that answers and closes before the request is written fails the login once; the
// write into the closed connection does not end the program.
TEST_F(WebLogin, ServerClosingBeforeTheRequestIsReadFailsTheLoginOnce)
{
    // The test's own login server ignores SIGPIPE for the process; the client does not.
    std::signal(SIGPIPE, SIG_DFL);
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        AnswerThenClose server(m_certificates.files().leafCertificate, m_certificates.files().leafKey);
        const auto login = std::make_shared<LoginHttp>();
        EXPECT_EQ(this->login(login, "e", Password, server.port()).rfind("loginFailed|7|", 0), 0u);
    }
}

TEST_F(WebLogin, ScriptsLogInThroughTheScriptClass)
{
    m_server->answer({200, R"({"session": {"id": 42}, "playdata": {"worlds": [], "characters": []}})"});
    run("login = LoginHttp.create('ignored') login:httpLogin('127.0.0.1', '/login', " +
            std::to_string(m_server->port()) + ", 'e@x.org', 'pw', 11, false) login = nil collectgarbage()",
        0);
    ASSERT_TRUE(pumpUntil([&] { return outcomeCount() == 1; }));
    EXPECT_EQ(eval("outcomes[1]"), R"(loginSuccess|11|{"id":42}|[]|[]|)");
    EXPECT_EQ(eval("LoginHttp.create():getClassName()"), "LoginHttp");
}

} // namespace

// Logins to a server that sends its answer's head and then one body byte every 5 s took a worker
// of the pool each: with as many of them as the pool has threads, no frame job ran any more. They
// hold none now, and stopping the blocking tasks (the program's close) ends them at once, with
// nothing reported to the scripts.
TEST_F(WebLogin, SlowLoginsLeaveThePoolsWorkersFreeAndEndWhenStopped)
{
    // Declared before the server, so that a stop that fails is waited for after the server has
    // closed the connections.
    std::future<void> idle;
    HostileTlsPeer slow(m_certificates.files().leafCertificate, m_certificates.files().leafKey,
                        [](HostileTlsPeer::Connection& connection) {
                            if (!connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                  "Content-Length: 1000\r\n\r\n"))
                                return;
                            while (!connection.waitForStop(std::chrono::seconds(5)) && connection.write(" ")) {
                            }
                        });
    const std::size_t logins = g_asyncDispatcher.threadCount() + 2;
    for (std::size_t i = 0; i < logins; ++i)
        std::make_shared<LoginHttp>()->httpLogin("127.0.0.1", "/login", slow.port(), "e", "p", int(i), false);
    // As many logins wait as the pool has workers, and a job still runs; so do the rest.
    ASSERT_TRUE(slow.waitForRequests(g_asyncDispatcher.threadCount(), std::chrono::seconds(30)));
    PoolResult<int> job = g_asyncDispatcher.submit([] { return 5; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!job.isReady() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(job.isReady());
    ASSERT_TRUE(slow.waitForRequests(logins, std::chrono::seconds(30)));

    g_asyncDispatcher.stopBlockingTasks();
    idle = std::async(std::launch::async, [] { g_asyncDispatcher.waitForIdle(); });
    EXPECT_EQ(idle.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    g_dispatcher.poll();
    EXPECT_EQ(outcomeCount(), 0);
    const std::vector<std::string> all = m_log->texts();
    const std::string abandoned =
        "HTTPS login to 127.0.0.1:" + std::to_string(slow.port()) + "/login abandoned: the program is closing";
    EXPECT_EQ(std::size_t(std::count(all.begin(), all.end(), abandoned)), logins);
}

// An endless answer was kept whole (4 GiB of RSS in 10 s), and so was a small gzip answer once
// inflated (1 GiB): a login answer is read, and inflated, up to about 4 MiB; past it the login
// fails with its own detail, the server is hung up on, and the memory stays near the bound.
TEST_F(WebLogin, AnswersPastTheBoundFailAndMemoryStaysNearIt)
{
    constexpr uint64_t Flood = 256u << 20;
    const std::string block(64 * 1024, ' ');
    // Writes `unit` until the client hangs up or Flood bytes have gone.
    const auto flood = [](HostileTlsPeer::Connection& connection, const std::string& unit) {
        for (uint64_t sent = 0; sent < Flood && connection.write(unit); sent += unit.size()) {
        }
    };
    const std::string bomb = gzipOfZeros(Flood);
    ASSERT_LT(bomb.size(), 1u << 20);
    struct Case
    {
        const char* name;
        HostileTlsPeer::Behaviour answer;
    };
    const Case cases[] = {
        {"endless body",
         [&](HostileTlsPeer::Connection& connection) {
             if (connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"))
                 flood(connection, block);
         }},
        {"announced huge body",
         [&](HostileTlsPeer::Connection& connection) {
             if (connection.write("HTTP/1.1 500 Busy\r\nContent-Length: " + std::to_string(Flood) + "\r\n\r\n"))
                 flood(connection, block);
         }},
        {"gzip bomb",
         [&](HostileTlsPeer::Connection& connection) {
             if (connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                                  "Content-Length: " +
                                  std::to_string(bomb.size()) + "\r\n\r\n"))
                 connection.write(bomb);
         }},
        {"endless head",
         [&](HostileTlsPeer::Connection& connection) {
             if (connection.write("HTTP/1.1 200 OK\r\n"))
                 flood(connection, "X-Filler: " + std::string(4000, 'a') + "\r\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileTlsPeer server(m_certificates.files().leafCertificate, m_certificates.files().leafKey, c.answer);
        const auto login = std::make_shared<LoginHttp>();
        resetPeakResident();
        const size_t before = peakResidentBytes();
        EXPECT_EQ(this->login(login, "e", "p", server.port()),
                  "loginFailed|7|" + std::string(LoginHttp::AnswerTooLargeMessage) + "|-1");
        EXPECT_LT(peakResidentBytes() - before, PeakAllowance);
        EXPECT_LT(server.bytesWritten(), 64u << 20);
        EXPECT_TRUE(logged("ERROR: HTTPS login to 127.0.0.1:" + std::to_string(server.port()) +
                           "/login failed: the answer is larger than 4194304 bytes"));
    }
}

// The bound cuts no answer that fits: a body of exactly the bound is read whole, sent as it is or
// compressed, and one byte more fails.
TEST_F(WebLogin, AnswersUpToTheBoundAreReadWhole)
{
    const auto answerOf = [](size_t size) {
        const std::string head = R"({"session":")";
        return head + std::string(size - head.size() - 2, 's') + R"("})";
    };
    const std::string fits = answerOf(LoginHttp::MaxAnswerBytes);
    const std::string session = "\"" + fits.substr(12, fits.size() - 14) + "\"";
    const auto reused = std::make_shared<LoginHttp>();
    m_server->answer({200, fits});
    EXPECT_EQ(login(reused), "loginSuccess|7|" + session + "|||");
    m_server->answer({200, fits, "application/json", "br"});
    EXPECT_EQ(login(reused), "loginSuccess|7|" + session + "|||");
    m_server->answer({200, answerOf(LoginHttp::MaxAnswerBytes + 1), "application/json", "br"});
    EXPECT_EQ(login(reused), "loginFailed|7|" + std::string(LoginHttp::AnswerTooLargeMessage) + "|-1");
}

// A few hundred KB of nested brackets as an answer's session or error message overflowed the
// stack of the login's thread when the value was written back as text, which ended the program.
// Such an answer is read as one that is not JSON; the nesting allowed is far beyond a real answer.
TEST_F(WebLogin, AnswersNestedTooDeepAreReadAsNotJson)
{
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    const std::string notJson = "loginFailed|7|The login server did not send a message (HTTP -1).|-1";
    const auto reused = std::make_shared<LoginHttp>();
    // The answer's own object is the first level.
    for (const std::string& body : {R"({"session": )" + nested(100000) + "}",
                                    R"({"errorMessage": )" + nested(100000) + "}",
                                    R"({"session": )" + nested(LoginHttp::MaxJsonNesting) + "}"}) {
        SCOPED_TRACE(body.substr(0, 20));
        m_server->answer({200, body});
        m_log.reset();
        m_log = std::make_unique<testing_support::LogRecorder>(g_logger);
        EXPECT_EQ(login(reused), notJson);
        EXPECT_TRUE(logged("Failed to parse json response"));
    }
    m_server->answer({200, R"({"session": )" + nested(LoginHttp::MaxJsonNesting - 1) + "}"});
    EXPECT_EQ(login(reused), "loginSuccess|7|" + nested(LoginHttp::MaxJsonNesting - 1) + "|||");
}
