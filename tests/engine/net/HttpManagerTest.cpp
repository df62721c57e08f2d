#include "engine/net/Http.h"

#include "engine/app/ServiceHooks.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/net/HttpResult.h"
#include "engine/net/HttpSession.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/net/WebsocketSession.h"
#include "engine/resources/ResourceManager.h"
#include "tests/engine/net/ScriptedHttpServer.h"
#include "tests/engine/net/ScriptedWebsocketPeer.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/support/LocalNginx.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <asio.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using nettest::ScriptedHttpServer;
using nettest::ScriptedWebsocketPeer;
using testing_support::LocalNginx;

// Every "g_http" event lands in the script list `events` as its name and arguments joined by "|".
constexpr const char* RecordingHandlers = R"(
    events = {}
    for _, name in ipairs({'onGet', 'onGetProgress', 'onPost', 'onPostProgress', 'onDownload',
                           'onDownloadProgress', 'onWsOpen', 'onWsMessage', 'onWsError', 'onWsClose'}) do
        g_http[name] = function(...)
            local parts = {name}
            for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
            events[#events + 1] = table.concat(parts, '|')
        end
    end
)";

std::string zlibCrc(const std::string& bytes)
{
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char text[16];
    std::snprintf(text, sizeof(text), "%lx", static_cast<unsigned long>(crc));
    return text;
}

// A fresh manager on its own HTTP thread and a fresh script state recording its events; the test
// thread runs the scripted peers' I/O context and polls g_dispatcher in turns.
class HttpManager : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        m_log = std::make_unique<testing_support::LogRecorder>(g_logger);
        m_http = std::make_unique<Http>();
        netbindings::registerHttpManager(*m_http);
        run(RecordingHandlers, 0);
        m_http->init();
    }
    void TearDown() override
    {
        m_http->terminate();
        g_dispatcher.poll();
        m_http.reset();
        m_log.reset();
        g_resources.setDownloadLookup({});
        HttpSession::setBodyLimits(0, 0);
        HttpSession::setBodiesBudget(0);
        LuaFixture::TearDown();
    }

    // Turns until `done` holds; the bound only turns a hang into a failure.
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_peers.restart();
            m_peers.run_for(std::chrono::milliseconds(2));
            g_dispatcher.poll();
        }
        return true;
    }

    std::vector<std::string> events()
    {
        std::vector<std::string> all;
        const int count = std::stoi(eval("#events"));
        for (int i = 1; i <= count; ++i)
            all.push_back(eval("events[" + std::to_string(i) + "]"));
        return all;
    }
    // The events other than progress reports.
    std::vector<std::string> finals()
    {
        std::vector<std::string> kept;
        for (const std::string& event : events())
            if (event.find("Progress|") == std::string::npos)
                kept.push_back(event);
        return kept;
    }
    bool finalCountIs(size_t count)
    {
        return pumpUntil([&] { return finals().size() >= count; });
    }
    int call(const std::string& expression) { return std::stoi(eval(expression)); }

    std::string localUrl(uint16_t port, const std::string& target = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(port) + target;
    }

    // Sets script globals to texts.
    void setTexts(const std::vector<std::pair<std::string, std::string>>& values)
    {
        for (const auto& [name, value] : values)
            run(name + " = '" + value + "'", 0);
    }
    bool logged(const std::string& line) const
    {
        const std::vector<std::string> all = m_log->texts();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    std::unique_ptr<Http> m_http;
    asio::io_context m_peers;
    std::unique_ptr<testing_support::LogRecorder> m_log;
};

TEST_F(HttpManager, IdsCountFromOneAcrossKindsAndAnEmptyPostUsesNone)
{
    const std::string url = localUrl(LocalNginx::freePort());
    setTexts({{"url", url}, {"ws", "ws://127.0.0.1:" + std::to_string(LocalNginx::freePort()) + "/"}});
    run("ids = {g_http.get(url, 5), g_http.post(url, '', 5, false, false), g_http.delete(url, 5),"
        " g_http.post(url, 'a=1', 5, false, false), g_http.download(url, 'f', 5), g_http.ws(ws, 5)}",
        0);
    EXPECT_EQ(eval("table.concat(ids, ' ')"), "1 -1 2 3 4 5");
    // Every operation fails at the connection; each kind answers with its own event.
    ASSERT_TRUE(finalCountIs(6));
    std::vector<std::string> kinds;
    for (const std::string& event : finals())
        kinds.push_back(event.substr(0, event.find('|', event.find('|') + 1)));
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"onDownload|4", "onGet|1", "onGet|2", "onPost|3", "onWsClose|5",
                                               "onWsError|5"}));
    EXPECT_TRUE(logged("ERROR: Invalid post request for " + url + ", empty data, use get instead"));
}

// A DELETE is reported through the GET events; an error status still delivers its body to a request.
TEST_F(HttpManager, DeleteRaisesTheGetEventsWithTheAnswerBody)
{
    ScriptedHttpServer server(m_peers, {ScriptedHttpServer::send("HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\n"
                                                                 "gone"),
                                        ScriptedHttpServer::end()});
    setTexts({{"url", localUrl(server.port(), "/item/7")}});
    EXPECT_EQ(call("g_http.delete(url, 5)"), 1);
    ASSERT_TRUE(finalCountIs(1));
    EXPECT_EQ(finals(), (std::vector<std::string>{"onGet|1|" + localUrl(server.port(), "/item/7") + "||gone"}));
    for (const std::string& event : events())
        EXPECT_TRUE(event.starts_with("onGet|") || event.starts_with("onGetProgress|")) << event;
    EXPECT_TRUE(server.request().starts_with("DELETE /item/7 HTTP/1.0\r\n")) << server.request();
}

TEST_F(HttpManager, ZeroTimeoutWaitsTwoSecondsForASilentPeer)
{
    ScriptedHttpServer server(m_peers, {ScriptedHttpServer::hold()});
    const std::string url = localUrl(server.port());
    setTexts({{"url", url}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call("g_http.get(url, 0)"), 1);
    ASSERT_TRUE(finalCountIs(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(finals(), (std::vector<std::string>{"onGet|1|" + url + "|HttpSession timeout after 2 seconds|"}));
    EXPECT_TRUE(logged("ERROR: HttpSession timeout after 2 seconds"));
}

TEST_F(HttpManager, CancelEndsARunningRequestOnceAndIgnoresOtherIds)
{
    ScriptedHttpServer silent(m_peers, {ScriptedHttpServer::hold()});
    const std::string url = localUrl(silent.port());
    setTexts({{"url", url}});
    EXPECT_EQ(call("g_http.get(url, 30)"), 1);
    ASSERT_TRUE(pumpUntil([&] { return silent.holding(); }));
    // Unknown, running twice, then finished: only the first cancel of the running id ends it.
    EXPECT_EQ(eval("tostring(g_http.cancel(99)) .. tostring(g_http.cancel(1)) .. tostring(g_http.cancel(1))"),
              "truetruetrue");
    ASSERT_TRUE(finalCountIs(1));
    run("g_http.cancel(1) g_http.wsClose(1)", 0);

    // A later request marks the point by which anything the cancels caused has been reported.
    ScriptedHttpServer answering(m_peers, {ScriptedHttpServer::send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                                           ScriptedHttpServer::end()});
    setTexts({{"later", localUrl(answering.port())}});
    EXPECT_EQ(call("g_http.get(later, 5)"), 2);
    ASSERT_TRUE(finalCountIs(2));
    const std::string cancelled =
        "shutdown " + url + ": " + std::make_error_code(std::errc::operation_canceled).message();
    EXPECT_EQ(finals(), (std::vector<std::string>{"onGet|1|" + url + "|" + cancelled + "|",
                                                  "onGet|2|" + localUrl(answering.port()) + "||ok"}));
}

// Settings apply to the HTTP requests started after them, never to WebSocket sessions.
TEST_F(HttpManager, HeaderAndUserAgentChangesReachOnlyLaterHttpRequests)
{
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
    ScriptedHttpServer before(m_peers, {ScriptedHttpServer::send(answer), ScriptedHttpServer::end()});
    ScriptedHttpServer after(m_peers, {ScriptedHttpServer::send(answer), ScriptedHttpServer::end()});
    ScriptedWebsocketPeer peer(m_peers);
    setTexts({{"before", localUrl(before.port())},
              {"after", localUrl(after.port())},
              {"ws", "ws://127.0.0.1:" + std::to_string(peer.port()) + "/chat"}});
    run("g_http.get(before, 5)"
        " g_http.setUserAgent('Agent/2') g_http.addCustomHeader('X-Token: ', 'abc')"
        " g_http.addCustomHeader('X-Token: ', 'def')"
        " g_http.get(after, 5) g_http.ws(ws, 5)",
        0);
    ASSERT_TRUE(finalCountIs(3));
    EXPECT_NE(before.request().find("\r\nUser-Agent: " + std::string(Http::DefaultUserAgent) + "\r\n"),
              std::string::npos)
        << before.request();
    EXPECT_EQ(before.request().find("X-Token"), std::string::npos) << before.request();
    EXPECT_NE(after.request().find("\r\nUser-Agent: Agent/2\r\n"), std::string::npos) << after.request();
    EXPECT_NE(after.request().find("\r\nX-Token: def\r\n"), std::string::npos) << after.request();
    EXPECT_EQ(after.request().find("abc"), std::string::npos) << after.request();
    EXPECT_EQ(peer.request().find("User-Agent"), std::string::npos) << peer.request();
    EXPECT_EQ(peer.request().find("X-Token"), std::string::npos) << peer.request();
}

TEST_F(HttpManager, WebsocketOpensCarriesMessagesAndClosesOnce)
{
    ScriptedWebsocketPeer peer(m_peers);
    setTexts({{"ws", "ws://127.0.0.1:" + std::to_string(peer.port()) + "/chat"}});
    EXPECT_EQ(call("g_http.ws(ws, 5)"), 1);
    ASSERT_TRUE(finalCountIs(1));
    EXPECT_EQ(finals()[0], "onWsOpen|1|" + std::string(WebsocketSession::OpenText));

    EXPECT_EQ(eval("tostring(g_http.wsSend(1, 'hello'))"), "true");
    ASSERT_TRUE(pumpUntil([&] { return !peer.frames().empty(); }));
    EXPECT_EQ(peer.frames()[0].firstByte, 0x81);
    EXPECT_EQ(peer.frames()[0].payload, "hello");
    peer.send(ScriptedWebsocketPeer::frame(0x81, "world"));
    ASSERT_TRUE(finalCountIs(2));
    EXPECT_EQ(finals()[1], "onWsMessage|1|world");

    EXPECT_EQ(eval("tostring(g_http.wsClose(1))"), "true");
    ASSERT_TRUE(pumpUntil([&] { return peer.frames().size() == 2; }));
    EXPECT_EQ(peer.frames()[1].firstByte, 0x88);
    peer.endStream();
    ASSERT_TRUE(finalCountIs(3));
    EXPECT_EQ(finals()[2], "onWsClose|1|" + std::string(WebsocketSession::CloseText));

    // The session is gone: a send and a second close do nothing and report nothing.
    run("g_http.wsSend(1, 'late') g_http.wsClose(1)", 0);
    ScriptedHttpServer marker(
        m_peers, {ScriptedHttpServer::send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), ScriptedHttpServer::end()});
    setTexts({{"marker", localUrl(marker.port())}});
    EXPECT_EQ(call("g_http.get(marker, 5)"), 2);
    ASSERT_TRUE(finalCountIs(4));
    EXPECT_EQ(finals().size(), 4u);
    EXPECT_EQ(peer.frames().size(), 2u);
}

// The message events own their bytes: they run here only after the session has reported its end
// and left the manager's table, and scripts still get every byte of a large binary message, a
// small one and a third that follows them. The buffers that carried them then carry the messages
// of a later session, and scripts get exactly those, shorter than what the buffers held before.
TEST_F(HttpManager, WebsocketMessagesReachScriptsWholeAfterTheSessionClosedAndInLaterSessions)
{
    const auto bytes = [](size_t size, size_t seed) {
        std::string text(size, '\0');
        for (size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>((i * 131 + i / 65536 + seed) % 256);
        return text;
    };
    ScriptedWebsocketPeer peer(m_peers);
    ScriptedHttpServer marker(m_peers, {ScriptedHttpServer::hold()});
    setTexts({{"ws", "ws://127.0.0.1:" + std::to_string(peer.port()) + "/"}, {"marker", localUrl(marker.port())}});
    EXPECT_EQ(call("g_http.ws(ws, 5)"), 1);
    ASSERT_TRUE(finalCountIs(1));

    const std::string large = bytes(1 << 20, 0);
    const std::string small("\0\xff|x", 4);
    const std::string last = bytes(70000, 7);
    // The HTTP thread reads on its own while this write waits for room.
    peer.send(ScriptedWebsocketPeer::frame(0x82, large) + ScriptedWebsocketPeer::frame(0x82, small) +
              ScriptedWebsocketPeer::frame(0x82, last) + ScriptedWebsocketPeer::frame(0x88, ""));
    // Only the peers turn: the events wait in g_dispatcher while the session answers the close,
    // the stream ends and the session shuts its socket, in the step that reports its end. The
    // request posted after that runs on the HTTP thread once that step is over.
    const auto turnPeersUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            m_peers.restart();
            m_peers.run_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    ASSERT_TRUE(turnPeersUntil([&] { return !peer.frames().empty(); }));
    EXPECT_EQ(peer.frames()[0].firstByte, 0x88);
    peer.endStream();
    ASSERT_TRUE(turnPeersUntil([&] { return peer.ended(); }));
    EXPECT_EQ(call("g_http.get(marker, 5)"), 2);
    ASSERT_TRUE(turnPeersUntil([&] { return marker.holding(); }));

    g_dispatcher.poll();
    std::vector<std::string> all = finals();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_TRUE(all[1] == "onWsMessage|1|" + large) << all[1].size();
    EXPECT_TRUE(all[2] == "onWsMessage|1|" + small) << all[2].size();
    EXPECT_TRUE(all[3] == "onWsMessage|1|" + last) << all[3].size();
    EXPECT_EQ(all[4], "onWsClose|1|" + std::string(WebsocketSession::CloseText));

    ScriptedWebsocketPeer later(m_peers);
    setTexts({{"later", "ws://127.0.0.1:" + std::to_string(later.port()) + "/"}});
    EXPECT_EQ(call("g_http.ws(later, 5)"), 3);
    ASSERT_TRUE(finalCountIs(6));
    const std::string shorter = bytes(5000, 3);
    const std::string longer = bytes(300000, 5);
    later.send(ScriptedWebsocketPeer::frame(0x82, shorter) + ScriptedWebsocketPeer::frame(0x82, longer) +
               ScriptedWebsocketPeer::frame(0x81, "end"));
    ASSERT_TRUE(finalCountIs(9));
    all = finals();
    EXPECT_TRUE(all[6] == "onWsMessage|3|" + shorter) << all[6].size();
    EXPECT_TRUE(all[7] == "onWsMessage|3|" + longer) << all[7].size();
    EXPECT_EQ(all[8], "onWsMessage|3|end");
}

TEST_F(HttpManager, TerminateWithLiveSessionsReturnsPromptlyAndReportsNothingAfter)
{
    ScriptedHttpServer silent(m_peers, {ScriptedHttpServer::hold()});
    ScriptedWebsocketPeer peer(m_peers);
    setTexts({{"url", localUrl(silent.port())}, {"ws", "ws://127.0.0.1:" + std::to_string(peer.port()) + "/"}});
    run("g_http.get(url, 60) g_http.ws(ws, 60)", 0);
    ASSERT_TRUE(pumpUntil([&] { return silent.holding() && !finals().empty(); }));
    const size_t before = events().size();

    const auto start = std::chrono::steady_clock::now();
    m_http->terminate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(m_http->isWorking());
    m_peers.restart();
    m_peers.poll();
    g_dispatcher.poll();
    EXPECT_EQ(events().size(), before);
    // Scripts calling in after the end get ids and nothing happens.
    EXPECT_EQ(call("g_http.get(url, 5)"), 3);
    g_dispatcher.poll();
    EXPECT_EQ(events().size(), before);
}

// The script's two flags reach the session: the content type, and whether the answer must announce its length.
TEST_F(HttpManager, PostSendsItsBodyWithTheChosenContentTypeAndLengthRule)
{
    const std::string unannounced = "HTTP/1.0 200 OK\r\n\r\nreply";
    ScriptedHttpServer json(m_peers, {ScriptedHttpServer::send(unannounced), ScriptedHttpServer::end()});
    ScriptedHttpServer form(m_peers, {ScriptedHttpServer::send(unannounced), ScriptedHttpServer::end()});
    setTexts({{"json", localUrl(json.port(), "/api")}, {"form", localUrl(form.port(), "/form")}});
    run(R"(g_http.post(json, '{"a":1}', 5, true, false) g_http.post(form, 'a=1', 5, false, true))", 0);
    ASSERT_TRUE(finalCountIs(2));
    std::vector<std::string> reported = finals();
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"onPost|1|" + localUrl(json.port(), "/api") + "||reply",
                                                  "onPost|2|" + localUrl(form.port(), "/form") +
                                                      "|HttpSession error receiving header " +
                                                      localUrl(form.port(), "/form") + ": Content-Length not found|"}));
    EXPECT_TRUE(json.request().starts_with("POST /api HTTP/1.0\r\n")) << json.request();
    EXPECT_TRUE(json.request().ends_with("Content-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}"))
        << json.request();
    EXPECT_TRUE(
        form.request().ends_with("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1"))
        << form.request();
}

// Under a room limit (the seam standing in for the memory the system will give), bodies grow
// with what arrives: a large download is taken up to its announced length and no further,
// announced lengths alone reserve no room (those bodies end cut, with what came), and a body that
// outgrows the room ends its own operation with an error the script gets while the others go on.
TEST_F(HttpManager, BodiesGrowWithWhatArrivesAndRunningOutOfRoomEndsOnlyThatOperation)
{
    constexpr size_t Body = 3000000;
    HttpSession::setBodyLimits(0, Body + 2 * 65536);
    std::string large(Body, '\0');
    for (size_t i = 0; i < Body; ++i)
        large[i] = static_cast<char>(i * 7 % 253);
    ScriptedHttpServer download(m_peers,
                                {ScriptedHttpServer::send("HTTP/1.0 200 OK\r\nContent-Length: " +
                                                          std::to_string(Body) + "\r\n\r\n" + large),
                                 ScriptedHttpServer::end()});
    // Each announces 20 MB, well past the room, and sends five bytes.
    std::vector<std::unique_ptr<ScriptedHttpServer>> boasting;
    for (int i = 0; i < 40; ++i)
        boasting.push_back(std::make_unique<ScriptedHttpServer>(
            m_peers, std::vector<ScriptedHttpServer::Step>{
                         ScriptedHttpServer::send("HTTP/1.0 200 OK\r\nContent-Length: 20000000\r\n\r\nhello"),
                         ScriptedHttpServer::end()}));
    // No length, and more than the room holds.
    ScriptedHttpServer flood(m_peers, {ScriptedHttpServer::send("HTTP/1.0 200 OK\r\n\r\n" + std::string(2 * Body, 'f')),
                                       ScriptedHttpServer::end()});
    setTexts({{"download", localUrl(download.port())}, {"flood", localUrl(flood.port())}});
    run("g_http.download(download, 'large.bin', 30) g_http.post(flood, 'a=1', 30, false, false)", 0);
    for (const auto& server : boasting)
        run("g_http.get('" + localUrl(server->port()) + "', 30)", 0);
    ASSERT_TRUE(finalCountIs(42));

    const std::vector<std::string> reported = finals();
    const auto has = [&](const std::string& event) {
        return std::find(reported.begin(), reported.end(), event) != reported.end();
    };
    EXPECT_TRUE(has("onDownload|1|" + localUrl(download.port()) + "||large.bin|" + zlibCrc(large)));
    for (size_t i = 0; i < boasting.size(); ++i) {
        const std::string url = localUrl(boasting[i]->port());
        EXPECT_TRUE(has("onGet|" + std::to_string(i + 3) + "|" + url + "|HttpSession unable to on_read " + url +
                        ": body ended after 5 of 20000000 bytes|hello"))
            << i;
    }
    const std::string outOfRoom = "onPost|2|" + localUrl(flood.port()) + "|HttpSession unable to on_read " +
                                  localUrl(flood.port()) + ": out of memory for ";
    const auto post = std::find_if(reported.begin(), reported.end(),
                                   [](const std::string& event) { return event.starts_with("onPost|"); });
    ASSERT_NE(post, reported.end());
    EXPECT_TRUE(post->starts_with(outOfRoom)) << *post;
    EXPECT_TRUE(post->ends_with(" bytes|")) << *post;
    const HttpResultPtr record = m_http->getDownload("large.bin");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->download, nullptr);
    EXPECT_TRUE(*record->download == large);

    // The client runs on.
    ScriptedHttpServer later(m_peers, {ScriptedHttpServer::send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                                       ScriptedHttpServer::end()});
    setTexts({{"later", localUrl(later.port())}});
    EXPECT_EQ(call("g_http.get(later, 5)"), 43);
    ASSERT_TRUE(finalCountIs(43));
    EXPECT_EQ(finals().back(), "onGet|43|" + localUrl(later.port()) + "||ok");
}

// A body that stops coming times out although the read/write switch is left off: the time-out
// counts from the last read. The second piece of the body comes a second after the first, so that
// the client reads them apart.
TEST_F(HttpManager, StalledBodyTimesOutWithTheSwitchOff)
{
    ScriptedHttpServer stalling(m_peers, {ScriptedHttpServer::send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"),
                                          ScriptedHttpServer::hold(), ScriptedHttpServer::send("de"),
                                          ScriptedHttpServer::hold()});
    const std::string url = localUrl(stalling.port());
    setTexts({{"url", url}});
    run("g_http.get(url, 2)", 0);
    ASSERT_TRUE(pumpUntil([&] { return stalling.holding(); }));
    const auto apart = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    pumpUntil([&] { return std::chrono::steady_clock::now() > apart; });
    stalling.release();
    ASSERT_TRUE(finalCountIs(1));
    EXPECT_EQ(stalling.stepsDone(), 3u);
    EXPECT_EQ(finals(), (std::vector<std::string>{"onGet|1|" + url + "|HttpSession timeout after 2 seconds|"}));
}

// Downloads from nginx: the cache keys, the checksum, the readers, and what never enters the cache.
class HttpDownloads : public HttpManager
{
protected:
    void SetUp() override
    {
        HttpManager::SetUp();
        m_directory.write("www/one.bin", m_one);
        m_directory.write("www/two.bin", m_two);
        m_directory.write("www/empty.bin", "");
        m_nginx = std::make_unique<LocalNginx>(m_directory / "server", m_directory / "www");
        servicehooks::installHttp(*m_http);
    }

    std::string fileUrl(const std::string& name) const { return localUrl(m_nginx->plainPort(), "/" + name); }
    std::string body(const std::string& path) const
    {
        const HttpResultPtr record = m_http->getDownload(path);
        return record && record->download ? *record->download : "<none>";
    }

    testing_support::TempDir m_directory;
    std::unique_ptr<LocalNginx> m_nginx;
    // Bytes with a zero and a high bit, so the checksum sees more than text.
    const std::string m_one = std::string("first\0\xff body", 12);
    const std::string m_two = "second body";
};

TEST_F(HttpDownloads, StoreUnderThePathWithoutOneLeadingSlashAndReportTheChecksum)
{
    setTexts({{"one", fileUrl("one.bin")}, {"two", fileUrl("two.bin")}, {"empty", fileUrl("empty.bin")}});
    run("g_http.download(one, '/a/b.png', 5) g_http.download(two, 'x', 5) g_http.download(one, '//x', 5)"
        " g_http.download(empty, 'e', 0)",
        0);
    ASSERT_TRUE(finalCountIs(4));
    std::vector<std::string> reported = finals();
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"onDownload|1|" + fileUrl("one.bin") + "||/a/b.png|" + zlibCrc(m_one),
                                                  "onDownload|2|" + fileUrl("two.bin") + "||x|" + zlibCrc(m_two),
                                                  "onDownload|3|" + fileUrl("one.bin") + "||//x|" + zlibCrc(m_one),
                                                  "onDownload|4|" + fileUrl("empty.bin") + "||e|0"}));
    struct Case
    {
        const char* path;
        std::string body;
    };
    const Case cases[] = {{"a/b.png", m_one}, {"/a/b.png", m_one}, {"x", m_two},       {"/x", m_two},
                          {"//x", m_one},     {"e", ""},           {"b.png", "<none>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(body(c.path), c.body);
    }

    // The resource manager and the texture manager read the cache under "/downloads".
    EXPECT_EQ(g_resources.readFileContents("/downloads/a/b.png"), m_one);
    EXPECT_TRUE(g_resources.fileExists("/downloads/x"));
    EXPECT_FALSE(g_resources.fileExists("/downloads/b.png"));

    // A record held by a reader outlives the cache's entry.
    const HttpResultPtr held = m_http->getDownload("a/b.png");
    const std::shared_ptr<const std::string> read = g_resources.findDownload("/x");
    run("g_http.clearDownloads()", 0);
    EXPECT_EQ(m_http->getDownload("a/b.png"), nullptr);
    EXPECT_FALSE(g_resources.fileExists("/downloads/x"));
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->download, nullptr);
    EXPECT_EQ(*held->download, m_one);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, m_two);
}

// A failed download keeps the entry it would have replaced; a later good one replaces it.
TEST_F(HttpDownloads, ErrorStatusAndCutBodiesAreNeverCached)
{
    ScriptedHttpServer cut(m_peers, {ScriptedHttpServer::send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"),
                                     ScriptedHttpServer::end()});
    setTexts({{"one", fileUrl("one.bin")},
              {"two", fileUrl("two.bin")},
              {"missing", fileUrl("missing.bin")},
              {"cut", localUrl(cut.port())}});
    EXPECT_EQ(call("g_http.download(one, 'keep', 5)"), 1);
    ASSERT_TRUE(finalCountIs(1));
    run("g_http.download(missing, 'keep', 5) g_http.download(cut, '/keep', 5)", 0);
    ASSERT_TRUE(finalCountIs(3));
    std::vector<std::string> reported = finals();
    std::sort(reported.begin() + 1, reported.end());
    const std::string notFound = "HttpSession error receiving header " + fileUrl("missing.bin") + ": HTTP 404";
    const std::string shortBody =
        "HttpSession unable to on_read " + localUrl(cut.port()) + ": body ended after 3 of 10 bytes";
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_TRUE(reported[1].starts_with("onDownload|2|" + fileUrl("missing.bin") + "|" + notFound + "|keep|"))
        << reported[1];
    EXPECT_EQ(reported[2], "onDownload|3|" + localUrl(cut.port()) + "|" + shortBody + "|/keep|" + zlibCrc("abc"));
    EXPECT_TRUE(logged("ERROR: " + notFound));
    EXPECT_TRUE(logged("ERROR: " + shortBody));
    EXPECT_EQ(body("keep"), m_one);

    // The same missing file fetched as a GET is a plain answer with nginx's error page.
    EXPECT_EQ(call("g_http.get(missing, 5)"), 4);
    ASSERT_TRUE(finalCountIs(4));
    EXPECT_TRUE(finals()[3].starts_with("onGet|4|" + fileUrl("missing.bin") + "||<html>")) << finals()[3];

    EXPECT_EQ(call("g_http.download(two, 'keep', 5)"), 5);
    ASSERT_TRUE(finalCountIs(5));
    EXPECT_EQ(body("keep"), m_two);
}

} // namespace
