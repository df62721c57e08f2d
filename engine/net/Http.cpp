#include "engine/net/Http.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/net/HttpResult.h"
#include "engine/net/HttpSession.h"
#include "engine/net/NetworkContext.h"
#include "engine/net/WebsocketSession.h"
#include "engine/resources/Crypt.h"
#include "engine/script/LuaEvents.h"
#include "engine/script/LuaInterface.h"

// The optimiser sees a null pointer on a path of asio's scheduler that the library never takes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/post.hpp>
#pragma GCC diagnostic pop

#include <utility>
#include <vector>

Http g_http;

namespace {

constexpr const char* ScriptTable = "g_http";

// The key of a download path: one leading "/" dropped.
std::string downloadKey(const std::string& path)
{
    return !path.empty() && path.front() == '/' ? path.substr(1) : path;
}

// A download that the session reports as complete can still be unusable: an answer whose status
// is not 2xx carries an error page, which must not replace a good file in the cache. (A cut body
// the session reports as an error itself.) Empty when the body is sound.
std::string downloadProblem(const HttpResult& result)
{
    if (result.status < 200 || result.status > 299)
        return "HttpSession error receiving header " + result.url + ": HTTP " + std::to_string(result.status);
    return {};
}

} // namespace

// Written and read by the logic thread, read by the loaders on any thread.
struct Http::DownloadCache
{
    mutable std::mutex mutex;
    std::unordered_map<std::string, HttpResultPtr> entries;
};

// The buffers that carry WebSocket messages to the scripts, going round between the HTTP thread,
// which fills them, and the logic thread, which hands their bytes to Lua. A large buffer freed on
// the logic thread goes back to the HTTP thread's heap, which returns the pages to the system and
// faults them in again for the next message; kept here instead, a few buffers carry a busy stream.
// Smaller messages are left to the allocator's own caches.
struct Http::MessageBuffers
{
    static constexpr size_t KeptFrom = 4096;
    // The spare capacity kept at most; a buffer beyond it is freed.
    static constexpr size_t MaxKeptBytes = 8u << 20;

    // A buffer holding `bytes`; HTTP thread.
    std::string fill(std::string_view bytes)
    {
        std::string buffer;
        if (bytes.size() >= KeptFrom) {
            const std::lock_guard lock(mutex);
            if (!spare.empty()) {
                buffer = std::move(spare.back());
                spare.pop_back();
                keptBytes -= buffer.capacity();
            }
        }
        buffer.assign(bytes);
        return buffer;
    }
    // Takes a buffer back once its bytes have been handed on; logic thread.
    void recycle(std::string buffer)
    {
        if (buffer.capacity() < KeptFrom)
            return;
        const std::lock_guard lock(mutex);
        if (keptBytes + buffer.capacity() > MaxKeptBytes)
            return;
        keptBytes += buffer.capacity();
        spare.push_back(std::move(buffer));
    }

    std::mutex mutex;
    std::vector<std::string> spare;
    size_t keptBytes = 0;
    // The messages of every session on their way to the scripts: the sessions read on as the
    // scripts take them.
    WebsocketBacklog backlog;
};

Http::Http()
    : m_workGuard(asio::make_work_guard(m_ioContext)), m_downloads(std::make_shared<DownloadCache>()),
      m_messageBuffers(std::make_shared<MessageBuffers>())
{
}

Http::~Http()
{
    // A program that returns without calling terminate still must not destroy a running thread;
    // its sessions are then not closed, only left behind.
    if (m_thread.joinable()) {
        m_ioContext.stop();
        m_thread.join();
    }
}

void Http::init()
{
    if (m_working || m_thread.joinable())
        return;
    m_working = true;
    netcontext::ignoreBrokenPipes();
    m_thread = std::thread([this] { m_ioContext.run(); });
}

void Http::terminate()
{
    if (!m_working)
        return;
    m_working = false;
    asio::post(m_ioContext, [this] {
        closeAll();
        m_ioContext.stop();
    });
    m_workGuard.reset();
    m_thread.join();
    // The HTTP thread is gone: the tables are released here, the sessions in them with them.
    m_websockets.clear();
    m_operations.clear();
}

void Http::closeAll()
{
    m_closing = true;
    // Copies: a session's report erases its own entry from the table being walked.
    const auto websockets = m_websockets;
    for (const auto& [operationId, session] : websockets)
        session->close();
    const auto operations = m_operations;
    for (const auto& [operationId, result] : operations) {
        if (const HttpSessionPtr session = result->session.lock())
            session->close();
    }
}

int Http::nextId()
{
    return m_nextOperationId++;
}

int Http::effectiveTimeout(int timeout)
{
    return timeout == 0 ? DefaultTimeout : timeout;
}

int Http::get(const std::string& url, int timeout)
{
    return sendWithoutBody(url, "GET", timeout);
}

int Http::del(const std::string& url, int timeout)
{
    return sendWithoutBody(url, "DELETE", timeout);
}

int Http::sendWithoutBody(const std::string& url, const std::string& method, int timeout)
{
    const int operationId = nextId();
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    result->operationId = operationId;
    result->method = method;
    asio::post(m_ioContext, [this, operationId, result, timeout = effectiveTimeout(timeout)]() mutable {
        startRequest(Kind::Get, operationId, std::move(result), timeout, false, true, {});
    });
    return operationId;
}

int Http::post(const std::string& url, const std::string& data, int timeout, bool isJson, bool requireContentLength)
{
    if (data.empty()) {
        g_logger.error("Invalid post request for {}, empty data, use get instead", url);
        return -1;
    }
    const int operationId = nextId();
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    result->operationId = operationId;
    result->requestBody = data;
    asio::post(m_ioContext, [this, operationId, result, timeout = effectiveTimeout(timeout), isJson,
                             requireContentLength]() mutable {
        startRequest(Kind::Post, operationId, std::move(result), timeout, isJson, requireContentLength, {});
    });
    return operationId;
}

int Http::download(const std::string& url, const std::string& path, int timeout)
{
    const int operationId = nextId();
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    result->operationId = operationId;
    asio::post(m_ioContext, [this, operationId, result, timeout = effectiveTimeout(timeout), path]() mutable {
        startRequest(Kind::Download, operationId, std::move(result), timeout, false, true, std::move(path));
    });
    return operationId;
}

void Http::startRequest(Kind kind, int operationId, HttpResultPtr result, int timeout, bool isJson,
                        bool requireContentLength, std::string path)
{
    m_operations[operationId] = result;
    auto session = std::make_shared<HttpSession>(
        m_ioContext, result->url, m_userAgent, m_timeoutOnReadWrite, m_customHeaders, timeout, isJson,
        requireContentLength, result,
        [this, kind, path = std::move(path)](const HttpResultPtr& report) { onRequestReport(kind, report, path); });
    result->session = session;
    session->start();
}

void Http::onRequestReport(Kind kind, const HttpResultPtr& result, const std::string& path)
{
    if (m_closing)
        return;
    const int operationId = result->operationId;
    const std::string& url = result->url;
    if (!result->finished) {
        const int progress = result->progress;
        if (kind == Kind::Download) {
            const int speed = result->speed;
            g_dispatcher.addEvent([operationId, url, progress, speed] {
                g_lua.callGlobalField(ScriptTable, "onDownloadProgress", operationId, url, progress, speed);
            });
        } else {
            const char* event = kind == Kind::Get ? "onGetProgress" : "onPostProgress";
            g_dispatcher.addEvent([operationId, url, progress, event] {
                g_lua.callGlobalField(ScriptTable, event, operationId, url, progress);
            });
        }
        return;
    }

    if (kind == Kind::Download) {
        if (result->error.empty()) {
            if (std::string problem = downloadProblem(*result); !problem.empty()) {
                g_logger.error(problem);
                result->error = std::move(problem);
            }
        }
        std::string checksum = Crypt::crc32(result->response);
        // The cache serves the body as one string; the pages it was read into go, so that a kept
        // download costs its size once.
        if (result->error.empty()) {
            result->download = std::make_shared<const std::string>(result->response.view());
            result->response.clear();
        }
        g_dispatcher.addEvent([cache = m_downloads, result, path, checksum = std::move(checksum)] {
            if (result->error.empty()) {
                const std::lock_guard lock(cache->mutex);
                cache->entries[downloadKey(path)] = result;
            }
            g_lua.callGlobalField(ScriptTable, "onDownload", result->operationId, result->url, result->error, path,
                                  checksum);
        });
    } else {
        const char* event = kind == Kind::Get ? "onGet" : "onPost";
        g_dispatcher.addEvent([result, event] {
            g_lua.callGlobalField(ScriptTable, event, result->operationId, result->url, result->error,
                                  result->response.view());
        });
    }
    m_operations.erase(operationId);
}

int Http::ws(const std::string& url, int timeout)
{
    const int operationId = nextId();
    asio::post(m_ioContext, [this, operationId, url, timeout = effectiveTimeout(timeout)] {
        auto result = std::make_shared<HttpResult>();
        result->url = url;
        result->operationId = operationId;
        m_operations[operationId] = result;
        auto session = std::make_shared<WebsocketSession>(
            m_ioContext, url, timeout, m_timeoutOnReadWrite,
            [this, operationId](WebsocketCallbackType type, std::string_view message) {
                onWebsocketReport(operationId, static_cast<int>(type), message);
            },
            // The backlog lives with the buffers, which the sessions and the queued events share.
            std::shared_ptr<WebsocketBacklog>(m_messageBuffers, &m_messageBuffers->backlog));
        m_websockets[operationId] = session;
        session->start();
    });
    return operationId;
}

void Http::onWebsocketReport(int operationId, int type, std::string_view message)
{
    static constexpr const char* events[] = {"onWsOpen", "onWsMessage", "onWsError", "onWsClose"};
    if (type < 0 || type > 3)
        return;
    const bool isMessage = type == static_cast<int>(WebsocketCallbackType::Message);
    if (!m_closing) {
        // The one copy of the message: the session shows it where it was read. A message leaves
        // the backlog as it is handed to the script.
        g_dispatcher.addEvent([operationId, event = events[type], isMessage, buffers = m_messageBuffers,
                               message = m_messageBuffers->fill(message)]() mutable {
            if (isMessage)
                buffers->backlog.take(WebsocketBacklog::cost(message.size()));
            g_lua.callGlobalField(ScriptTable, event, operationId, message);
            buffers->recycle(std::move(message));
        });
    } else if (isMessage) {
        m_messageBuffers->backlog.take(WebsocketBacklog::cost(message.size()));
    }
    if (type == static_cast<int>(WebsocketCallbackType::Close))
        m_websockets.erase(operationId);
}

bool Http::wsSend(int operationId, const std::string& message)
{
    asio::post(m_ioContext, [this, operationId, message] {
        if (const auto it = m_websockets.find(operationId); it != m_websockets.end()) {
            const WebsocketSessionPtr session = it->second;
            session->send(message, 0);
        }
    });
    return true;
}

bool Http::wsClose(int operationId)
{
    return cancel(operationId);
}

bool Http::cancel(int operationId)
{
    asio::post(m_ioContext, [this, operationId] { closeSession(operationId); });
    return true;
}

void Http::closeSession(int operationId)
{
    if (const auto it = m_websockets.find(operationId); it != m_websockets.end()) {
        // Held here: the Close report erases the entry while the session is still closing.
        const WebsocketSessionPtr session = it->second;
        session->close();
    }
    if (const auto it = m_operations.find(operationId); it != m_operations.end() && !it->second->canceled) {
        if (const HttpSessionPtr session = it->second->session.lock())
            session->close();
    }
}

void Http::setUserAgent(const std::string& userAgent)
{
    asio::post(m_ioContext, [this, userAgent] { m_userAgent = userAgent; });
}

void Http::addCustomHeader(const std::string& name, const std::string& value)
{
    asio::post(m_ioContext, [this, name, value] { m_customHeaders[name] = value; });
}

void Http::setEnableTimeOutOnReadWrite(bool enable)
{
    asio::post(m_ioContext, [this, enable] { m_timeoutOnReadWrite = enable; });
}

void Http::clearDownloads()
{
    const std::lock_guard lock(m_downloads->mutex);
    m_downloads->entries.clear();
}

HttpResultPtr Http::getDownload(const std::string& path) const
{
    const std::lock_guard lock(m_downloads->mutex);
    const auto it = m_downloads->entries.find(downloadKey(path));
    return it != m_downloads->entries.end() ? it->second : nullptr;
}
