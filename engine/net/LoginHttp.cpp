#include "engine/net/LoginHttp.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/WorkerPool.h"
#include "engine/net/NetworkContext.h"
#include "engine/resources/ClientVersion.h"
#include "engine/script/LuaEvents.h"
#include "engine/script/LuaInterface.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <utf8.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* ScriptTable = "EnterGame";
// The library's own defaults, set explicitly because a build of it may carry others.
constexpr time_t ConnectionTimeoutSeconds = 300;
constexpr time_t ReadTimeoutSeconds = 300;
constexpr time_t WriteTimeoutSeconds = 5;

bool validUtf8(const std::string& text)
{
    return utf8::is_valid(text.begin(), text.end());
}

// Thrown out of the parser by an answer nested too deep.
struct TooDeep
{};

// The answer's JSON, or a discarded value when it is not JSON or nests arrays and objects deeper
// than LoginHttp::MaxJsonNesting: writing a value back as text recurses once per level, and a few
// hundred KB of brackets would overflow the stack.
nlohmann::json parseAnswer(const std::string& body)
{
    using Event = nlohmann::json::parse_event_t;
    try {
        return nlohmann::json::parse(
            body,
            [](int depth, Event event, const nlohmann::json&) {
                if (depth >= LoginHttp::MaxJsonNesting && (event == Event::object_start || event == Event::array_start))
                    throw TooDeep{};
                return true;
            },
            false);
    } catch (const TooDeep&) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

// The "errorMessage" string of a JSON object body; "" for anything else.
std::string errorMessageOf(const std::string& body)
{
    const nlohmann::json answer = parseAnswer(body);
    if (answer.is_object()) {
        if (const auto it = answer.find("errorMessage"); it != answer.end() && it->is_string())
            return it->get<std::string>();
    }
    return {};
}

// The peer's certificate must name the host (or address) in a subject-alternative name, as the
// HTTP and WebSocket sessions require: OpenSSL checks it while it verifies the chain, without
// falling back to the subject's common name, and a mismatch fails the verification the client
// reads before it sends anything.
void verifyPeerName(SSL_CTX* context, const std::string& host)
{
    X509_VERIFY_PARAM* parameters = SSL_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) != 1 &&
        X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size()) != 1)
        throw std::runtime_error("unable to enable host name verification");
}

// The sockets the client opens for one request, each also held through a descriptor of this
// object's own. Shutting them down from another thread ends whatever wait of the client is on
// them (connecting, the handshake, a read), and never reaches a descriptor number that the client
// has closed and the system has handed out again.
class RequestSockets
{
public:
    RequestSockets() = default;
    RequestSockets(const RequestSockets&) = delete;
    RequestSockets& operator=(const RequestSockets&) = delete;
    ~RequestSockets()
    {
        for (const int held : m_held)
            ::close(held);
    }

    // Called by the client for every socket it creates, before it connects.
    void adopt(int socket)
    {
        const int held = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (held < 0)
            return;
        const std::lock_guard lock(m_mutex);
        m_held.push_back(held);
        if (m_shut)
            ::shutdown(held, SHUT_RDWR);
    }

    // Shuts down every socket of the request, and each one it creates later.
    void shutDown()
    {
        const std::lock_guard lock(m_mutex);
        m_shut = true;
        for (const int held : m_held)
            ::shutdown(held, SHUT_RDWR);
    }

private:
    std::mutex m_mutex;
    bool m_shut = false;
    std::vector<int> m_held;
};

// What the server may send for one login over the connection: the answer's body (decoded at
// most LoginHttp::MaxAnswerBytes), its head, the handshake and the TLS framing.
constexpr uint64_t MaxReceivedBytes = LoginHttp::MaxAnswerBytes + 64 * 1024;

// Counts the bytes of every TLS record read from the server, head and body as sent, through the
// protocol message callback of the client's TLS context. Past MaxReceivedBytes the request's
// sockets are shut down, which ends the client's reading: a head without end is bounded too.
struct ReceivedBytes
{
    RequestSockets& sockets;
    uint64_t count = 0;
    bool overBound = false;

    static void countRecord(int writing, int, int contentType, const void* bytes, size_t length, SSL*,
                            void* argument)
    {
        if (writing || contentType != SSL3_RT_HEADER || length < SSL3_RT_HEADER_LENGTH)
            return;
        const auto* header = static_cast<const unsigned char*>(bytes);
        auto& received = *static_cast<ReceivedBytes*>(argument);
        received.count += uint64_t(header[3]) << 8 | header[4];
        if (received.count > MaxReceivedBytes && !received.overBound) {
            received.overBound = true;
            received.sockets.shutDown();
        }
    }
};

} // namespace

struct LoginHttp::Request
{
    std::string host;
    std::string path;
    uint16_t port;
    std::string email;
    std::string password;
    int requestId;
};

struct LoginHttp::Outcome
{
    bool success = false;
    std::string message;
    int status = -1;
    // The request was stopped because the program closes: nothing is reported.
    bool abandoned = false;
};

void LoginHttp::httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                          const std::string& password, int requestId, bool)
{
    // The TLS library writes to the socket with plain write(): a server that closes early must
    // fail the login, not end the program.
    netcontext::ignoreBrokenPipes();
    auto self = std::static_pointer_cast<LoginHttp>(shared_from_this());
    // The request waits on the server for as long as the time-outs allow: it runs on the pool's
    // blocking lane, where no frame job and not the logic loop can queue behind it.
    g_asyncDispatcher.detachBlocking(
        [self = std::move(self), request = Request{host, path, port, email, password, requestId}](
            std::stop_token stop) mutable { run(std::move(self), request, stop); });
}

std::string LoginHttp::requestBody(const std::string& stamp, const std::string& email, const std::string& password)
{
    // The default object keeps its keys sorted by their bytes; dump writes UTF-8 unescaped.
    nlohmann::json body = nlohmann::json::object();
    if (!stamp.empty())
        body["clientversion"] = stamp;
    body["email"] = email;
    body["password"] = password;
    body["stayloggedin"] = true;
    body["type"] = "login";
    return body.dump();
}

void LoginHttp::run(LoginHttpPtr self, const Request& request, const std::stop_token& stop)
{
    Outcome outcome;
    // Whatever goes wrong, the scripts still get their one answer.
    try {
        outcome = self->attempt(request, stop);
    } catch (const std::exception& e) {
        g_logger.error("HTTPS login to {}:{}{} stopped: {}", request.host, request.port, request.path, e.what());
        outcome = {false, fmt::format("The login request could not be completed: {}.", e.what()), -1};
    } catch (...) {
        // No script runs on this thread, so nothing of the script engine's unwinding passes here.
        g_logger.error("HTTPS login to {}:{}{} stopped: unknown error", request.host, request.port, request.path);
        outcome = {false, "The login request could not be completed.", -1};
    }

    if (outcome.abandoned) {
        g_logger.info("HTTPS login to {}:{}{} abandoned: the program is closing", request.host, request.port,
                      request.path);
        return;
    }
    // The job's share moves into the event, so the object is released on the logic thread.
    const int requestId = request.requestId;
    if (outcome.success) {
        g_logger.info("login request {} succeeded", requestId);
        g_dispatcher.addEvent([self = std::move(self), requestId] {
            g_lua.callGlobalField(ScriptTable, "loginSuccess", requestId, self->m_sessionJson, self->m_worldsJson,
                                  self->m_charactersJson, self->m_identitySessionJson);
        });
        return;
    }
    g_logger.error("login request {} failed (errorCode {})", requestId, self->m_errorCode);
    g_dispatcher.addEvent(
        [self = std::move(self), requestId, message = std::move(outcome.message), status = outcome.status] {
            g_lua.callGlobalField(ScriptTable, "loginFailed", requestId, message, status);
        });
}

LoginHttp::Outcome LoginHttp::attempt(const Request& request, const std::stop_token& stop)
{
    if (stop.stop_requested())
        return {false, {}, -1, true};
    if (!validUtf8(request.email) || !validUtf8(request.password)) {
        g_logger.error("HTTPS login to {}:{}{} not sent: the email or password is not valid UTF-8", request.host,
                       request.port, request.path);
        return {false, std::string(InvalidCredentialsMessage), -1};
    }
    const std::string body = requestBody(clientversion::readStamp(), request.email, request.password);

    // The connection is shut down and the client released before the outcome is posted.
    std::optional<httplib::Response> answer;
    std::string answerBody;
    bool tooLarge = false;
    httplib::Error error = httplib::Error::Success;
    {
        RequestSockets sockets;
        const std::stop_callback onStop(stop, [&sockets] { sockets.shutDown(); });
        ReceivedBytes received{sockets};
        httplib::SSLClient client(request.host, request.port);
        client.set_socket_options([&sockets](socket_t socket) { sockets.adopt(socket); });
        client.enable_server_certificate_verification(true);
        verifyPeerName(client.ssl_context(), request.host);
        SSL_CTX_set_msg_callback(client.ssl_context(), &ReceivedBytes::countRecord);
        SSL_CTX_set_msg_callback_arg(client.ssl_context(), &received);
        client.set_connection_timeout(ConnectionTimeoutSeconds, 0);
        client.set_read_timeout(ReadTimeoutSeconds, 0);
        client.set_write_timeout(WriteTimeoutSeconds, 0);
        client.set_keep_alive(false);
        client.set_follow_location(false);
        client.set_compress(false);
        client.set_decompress(true);
        httplib::Request post;
        post.method = "POST";
        post.path = request.path;
        post.headers = {{"User-Agent", "Mozilla/5.0"}, {"Content-Type", "application/json"}};
        post.body = body;
        // The body as decoded: what is inflated is bounded as much as what is kept.
        post.content_receiver = [&answerBody, &tooLarge](const char* data, size_t length, uint64_t, uint64_t) {
            if (length > MaxAnswerBytes - answerBody.size()) {
                tooLarge = true;
                return false;
            }
            answerBody.append(data, length);
            return true;
        };
        httplib::Result result = client.send(post);
        if (result)
            answer = std::move(result.value());
        else
            error = result.error();
        client.stop();
        tooLarge = tooLarge || received.overBound;
    }
    // Whatever the stop cut short is not the server's doing.
    if (stop.stop_requested())
        return {false, {}, -1, true};

    if (tooLarge) {
        g_logger.error("HTTPS login to {}:{}{} failed: the answer is larger than {} bytes", request.host, request.port,
                       request.path, MaxAnswerBytes);
        return {false, std::string(AnswerTooLargeMessage), -1};
    }

    if (!answer) {
        const std::string reason = httplib::to_string(error);
        g_logger.error("HTTPS login to {}:{}{} failed before any reply: {}", request.host, request.port, request.path,
                       reason);
        return {false, fmt::format("Could not reach the login server: {}.", reason), -1};
    }

    int status = answer->status;
    if (status != 200) {
        g_logger.error("HTTPS login to {}:{}{}: refused (http {}, errorCode {}) {}", request.host, request.port,
                       request.path, status, m_errorCode, m_errorMessageJson);
    } else if (acceptAnswer(answerBody)) {
        g_logger.info("HTTPS login to {}:{}{}: accepted", request.host, request.port, request.path);
        return {true, {}, 200};
    } else {
        status = -1;
        g_logger.error("HTTPS login to {}:{}{}: refused (http {}, errorCode {}) {}", request.host, request.port,
                       request.path, 200, m_errorCode, m_errorMessageJson);
    }

    std::string message = errorMessageOf(answerBody);
    if (message.empty())
        message = fmt::format("The login server did not send a message (HTTP {}).", status);
    return {false, std::move(message), status};
}

bool LoginHttp::acceptAnswer(const std::string& body)
{
    const nlohmann::json answer = parseAnswer(body);
    if (answer.is_discarded()) {
        g_logger.info("Failed to parse json response");
        return false;
    }
    if (answer.is_object() && answer.contains("errorMessage")) {
        m_errorMessageJson = answer["errorMessage"].dump();
        const nlohmann::json& code = answer.contains("errorCode") ? answer["errorCode"] : nlohmann::json();
        m_errorCode = code.is_number_integer() ? code.get<int32_t>() : 0;
        return false;
    }
    if (!answer.is_object() || !answer.contains("session")) {
        g_logger.info("No session data");
        return false;
    }

    // Every result text is set, so that a reused object never pairs an earlier account's worlds or
    // characters with this session.
    m_charactersJson.clear();
    m_worldsJson.clear();
    if (const auto playdata = answer.find("playdata"); playdata != answer.end()) {
        m_charactersJson = "{}";
        m_worldsJson = "{}";
        if (playdata->is_object()) {
            if (const auto characters = playdata->find("characters"); characters != playdata->end())
                m_charactersJson = characters->dump();
            if (const auto worlds = playdata->find("worlds"); worlds != playdata->end())
                m_worldsJson = worlds->dump();
        }
    }
    m_sessionJson = answer["session"].dump();
    const auto identity = answer.find("identitysession");
    m_identitySessionJson = identity != answer.end() ? identity->dump() : std::string();
    return true;
}
