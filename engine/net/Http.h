#pragma once

#include "engine/net/declarations.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

// The asynchronous HTTP and WebSocket service (g_http): scripts start requests, downloads and
// WebSocket sessions on the logic thread and get an operation id back at once; the network work runs
// on the HTTP thread, which alone touches the sessions and the two operation tables, and every result
// comes back as an event of the script table "g_http" through g_dispatcher. Successful downloads stay
// in memory in the download cache, which the resource and texture loaders read from any thread.
class Http
{
public:
    static constexpr const char* DefaultUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                                    "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
    // A time-out of 0 seconds given by a script means this many.
    static constexpr int DefaultTimeout = 2;

    Http();
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Starts the HTTP thread; main thread, once.
    void init();
    // Closes every session on the HTTP thread, stops the I/O context and joins the thread; nothing
    // is reported after. Main thread; does nothing unless init ran.
    void terminate();

    // The script functions; logic thread. Each copies its arguments, posts and returns at once.
    int get(const std::string& url, int timeout);
    int del(const std::string& url, int timeout);
    // -1 without posting anything when `data` is empty.
    int post(const std::string& url, const std::string& data, int timeout, bool isJson, bool requireContentLength);
    int download(const std::string& url, const std::string& path, int timeout);
    int ws(const std::string& url, int timeout);
    bool wsSend(int operationId, const std::string& message);
    bool wsClose(int operationId);
    bool cancel(int operationId);
    // Settings for the operations started afterwards; applied on the HTTP thread.
    void setUserAgent(const std::string& userAgent);
    void addCustomHeader(const std::string& name, const std::string& value);
    void setEnableTimeOutOnReadWrite(bool enable);
    void clearDownloads();

    // The record of the successful download stored under `path` (one leading "/" dropped), or null.
    // Any thread.
    HttpResultPtr getDownload(const std::string& path) const;

    bool isWorking() const { return m_working; }

private:
    struct DownloadCache;
    struct MessageBuffers;
    enum class Kind
    {
        Get,
        Post,
        Download
    };

    int nextId();
    // GET and DELETE.
    int sendWithoutBody(const std::string& url, const std::string& method, int timeout);
    static int effectiveTimeout(int timeout);
    void startRequest(Kind kind, int operationId, HttpResultPtr result, int timeout, bool isJson,
                      bool requireContentLength, std::string path);
    void onRequestReport(Kind kind, const HttpResultPtr& result, const std::string& path);
    void onWebsocketReport(int operationId, int type, std::string_view message);
    void closeSession(int operationId);
    void closeAll();

    bool m_working = false;
    // HTTP thread only.
    bool m_timeoutOnReadWrite = false;
    // Logic thread only.
    int32_t m_nextOperationId = 1;
    std::thread m_thread;
    asio::io_context m_ioContext;
    asio::executor_work_guard<asio::io_context::executor_type> m_workGuard;
    // HTTP thread only.
    std::unordered_map<int, HttpResultPtr> m_operations;
    std::unordered_map<int, WebsocketSessionPtr> m_websockets;
    // Shared with the download events still queued on g_dispatcher, so they never outlive it.
    std::shared_ptr<DownloadCache> m_downloads;
    // Shared with the WebSocket events in the same way.
    std::shared_ptr<MessageBuffers> m_messageBuffers;
    // HTTP thread only: the settings copied into the sessions built later.
    std::string m_userAgent = DefaultUserAgent;
    std::unordered_map<std::string, std::string> m_customHeaders;
    // Set on the HTTP thread when terminate closes everything: nothing is reported after.
    bool m_closing = false;
};

extern Http g_http;
