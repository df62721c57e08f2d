#pragma once

#include "engine/core/Logger.h"
#include "engine/net/HttpResult.h"
#include "engine/net/HttpSession.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace nettest {

// What a test's session is made with, and the record's method and body.
struct SessionOptions
{
    int timeout = 5;
    bool json = false;
    bool requireContentLength = true;
    std::string userAgent = "TestAgent/1.0";
    std::unordered_map<std::string, std::string> headers;
    std::string method = "GET";
    std::string body;
    HttpSession::MillisClock clock;
};

// A clock that moves 200 ms at every reading, so that every body read makes a progress report.
inline HttpSession::MillisClock steppingClock()
{
    auto now = std::make_shared<int64_t>(0);
    return [now] { return *now += 200; };
}

// A test's HTTP sessions on an I/O context of its own, run on the test thread, with every report
// the session makes copied as it was at that moment and the warning and error lines logged.
class HttpSessionHarness : public ::testing::Test
{
protected:
    // Builds and starts a session; the reports land in m_reports, the last result in m_result.
    HttpSessionPtr startSession(const std::string& url, const SessionOptions& options = {})
    {
        m_reports.clear();
        m_logMark = testing_support::loggedTexts(g_logger).size();
        m_result = std::make_shared<HttpResult>();
        m_result->url = url;
        m_result->method = options.method;
        m_result->requestBody = options.body;
        auto session = std::make_shared<HttpSession>(
            m_context, url, options.userAgent, m_timeOutOnReadWrite, options.headers, options.timeout, options.json,
            options.requireContentLength, m_result,
            [this](const HttpResultPtr& result) { m_reports.push_back(*result); }, options.clock);
        m_result->session = session;
        session->start();
        return session;
    }

    bool finished() const { return !m_reports.empty() && m_reports.back().finished; }

    // Runs the context until `done` holds; the bound only turns a hang into a failure.
    bool runUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_context.restart();
            m_context.run_one_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool runUntilFinished()
    {
        return runUntil([this] { return finished(); });
    }
    // Runs every handler that is ready now, and what they make ready, until none is left.
    void drain()
    {
        for (int pass = 0; pass < 1000; ++pass) {
            m_context.restart();
            if (m_context.poll() == 0)
                return;
        }
    }

    // Runs the context until the session has finished, releasing each hold of the server once the
    // client has taken what came before it.
    template<typename Server> bool runReleasing(Server& server)
    {
        while (true) {
            if (!runUntil([&] { return finished() || server.holding(); }))
                return false;
            if (finished())
                return true;
            drain();
            server.release();
        }
    }

    int finalReports() const
    {
        int count = 0;
        for (const HttpResult& report : m_reports)
            count += report.finished ? 1 : 0;
        return count;
    }
    // The lines logged since the last session started.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> all = testing_support::loggedTexts(g_logger);
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_logMark, all.size())),
                                        all.end());
    }

    asio::io_context m_context;
    bool m_timeOutOnReadWrite = false;
    HttpResultPtr m_result;
    std::vector<HttpResult> m_reports;
    size_t m_logMark = 0;
};

// Certificates made for this test, the authority trusted through SSL_CERT_FILE only while it lives.
class TrustedCertificates
{
public:
    TrustedCertificates() : m_certificates(m_directory.path()) { trust(); }
    ~TrustedCertificates() { unsetenv("SSL_CERT_FILE"); }

    void trust() const { setenv("SSL_CERT_FILE", m_certificates.authority.c_str(), 1); }
    void distrust() const { unsetenv("SSL_CERT_FILE"); }
    const testing_support::TestCertificates& files() const { return m_certificates; }

private:
    testing_support::TempDir m_directory;
    testing_support::TestCertificates m_certificates;
};

} // namespace nettest
