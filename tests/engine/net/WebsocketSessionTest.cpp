#include "engine/net/WebsocketSession.h"

#include "engine/net/HttpResult.h"
#include "engine/net/HttpSession.h"
#include "tests/engine/net/HttpTestSupport.h"
#include "tests/engine/net/ScriptedHttpServer.h"
#include "tests/engine/net/ScriptedWebsocketPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using Peer = nettest::ScriptedWebsocketPeer;
using Event = std::pair<WebsocketCallbackType, std::string>;

const Event Opened{WebsocketCallbackType::Open, "code::websocket_open"};
const Event Closed{WebsocketCallbackType::Close, "code::websocket_close"};

Event message(const std::string& text)
{
    return {WebsocketCallbackType::Message, text};
}
Event error(const std::string& text)
{
    return {WebsocketCallbackType::Error, "close_code::error " + text};
}

// Key bytes that count up from 1, so every frame the client writes is known in advance.
websockethandshake::RandomSource countingRandom()
{
    auto next = std::make_shared<uint8_t>(0);
    return [next](uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            bytes[i] = ++*next;
    };
}

class WebsocketSessionTest : public nettest::HttpSessionHarness
{
protected:
    std::shared_ptr<WebsocketSession> makeSession(const std::string& url, int timeout = 5)
    {
        m_events.clear();
        m_logMark = testing_support::loggedTexts(g_logger).size();
        m_session = std::make_shared<WebsocketSession>(
            m_context, url, timeout, m_timeOutOnReadWrite,
            [this](WebsocketCallbackType type, std::string_view text) {
                if (type == WebsocketCallbackType::Message)
                    ++m_messages;
                if (type != WebsocketCallbackType::Message || m_keepMessages)
                    m_events.emplace_back(type, text);
            },
            m_backlog, countingRandom());
        return m_session;
    }
    std::string urlOf(const Peer& peer) const { return "ws://127.0.0.1:" + std::to_string(peer.port()) + "/chat"; }
    bool closed() const { return !m_events.empty() && m_events.back() == Closed; }

    // Runs the context for about `milliseconds` of real time.
    void runFor(int milliseconds)
    {
        asio::steady_timer pause(m_context, std::chrono::milliseconds(milliseconds));
        bool done = false;
        pause.async_wait([&](const std::error_code&) { done = true; });
        runUntil([&] { return done; });
    }

    std::shared_ptr<WebsocketSession> m_session;
    // Given to the sessions made afterwards; without one, a message is taken when its report returns.
    std::shared_ptr<WebsocketBacklog> m_backlog;
    std::vector<Event> m_events;
    size_t m_messages = 0;
    // A flood only counts its messages, so that keeping them costs the thread nothing.
    bool m_keepMessages = true;
};

TEST_F(WebsocketSessionTest, OpensOnlyOnASwitchWithTheRightAccept)
{
    const std::vector<std::pair<Peer::Answer, std::string>> cases = {
        {[](const std::string&) {
             return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: bm90IHRoZSByaWdodCBvbmU=\r\n\r\n");
         },
         "Sec-WebSocket-Accept does not match the key"},
        {[](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); },
         "the answer is not \"HTTP/1.1 101\""},
    };
    for (const auto& [answer, detail] : cases) {
        SCOPED_TRACE(detail);
        Peer peer(m_context, answer);
        const std::string url = urlOf(peer);
        makeSession(url)->start();
        ASSERT_TRUE(runUntil([&] { return closed(); }));
        drain();
        const std::vector<Event> expected = {error("WebsocketSession error receiving header " + url + ": " + detail),
                                             Closed};
        EXPECT_EQ(m_events, expected);
        EXPECT_EQ(lines(),
                  std::vector<std::string>{"ERROR: WebsocketSession error WebsocketSession error receiving header " +
                                           url + ": " + detail});
    }
}

TEST_F(WebsocketSessionTest, TriesEveryAddressInTurn)
{
    uint16_t refusing[2] = {};
    for (uint16_t& port : refusing) {
        asio::ip::tcp::acceptor acceptor(m_context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        port = acceptor.local_endpoint().port();
    }
    {
        Peer peer(m_context);
        makeSession(urlOf(peer))->startWith({{"127.0.0.1", refusing[0]}, {"127.0.0.1", peer.port()}});
        ASSERT_TRUE(runUntil([&] { return !m_events.empty(); }));
        EXPECT_EQ(m_events, std::vector<Event>{Opened});
        EXPECT_EQ(peer.request().substr(0, 36), "GET /chat HTTP/1.1\r\nHost: 127.0.0.1:");
        m_session->close();
        peer.endStream();
        ASSERT_TRUE(runUntil([&] { return closed(); }));
    }
    // All refused: one error with the last refusal, the Close, and no time-out afterwards.
    const std::string url = "ws://127.0.0.1:" + std::to_string(refusing[1]) + "/chat";
    makeSession(url, 1)->startWith({{"127.0.0.1", refusing[0]}, {"127.0.0.1", refusing[1]}});
    ASSERT_TRUE(runUntil([&] { return closed(); }));
    runFor(1200);
    const std::vector<Event> expected = {error("WebsocketSession unable to resolve " + url + ": Connection refused"),
                                         Closed};
    EXPECT_EQ(m_events, expected);
}

// Pending messages go out in order after the open; frames that came with the head are handled at once.
TEST_F(WebsocketSessionTest, CarriesFramesBothWays)
{
    Peer peer(m_context, [](const std::string& key) {
        return Peer::switching(key) + Peer::frame(0x81, "with the head") + Peer::frame(0x01, "ab") +
               Peer::frame(0x80, "cd") + Peer::frame(0x81, "") + Peer::frame(0x8A, "pong") + Peer::frame(0x83, "x");
    });
    auto session = makeSession(urlOf(peer));
    session->send("first", 0);
    session->send("second", 0);
    session->start();
    ASSERT_TRUE(runUntil([&] { return !m_events.empty(); }));
    // Open and the frames that came with the head arrive in one go, each fragment by itself.
    const std::vector<Event> atOpen = {Opened, message("with the head"), message("ab"), message("cd")};
    EXPECT_EQ(m_events, atOpen);

    // A masked server frame, a ping, and a 70,000-byte text split over several writes.
    const std::string big(70000, 'b');
    const std::string bigFrame = Peer::frame(0x81, big);
    std::string masked = "\x81\x83\x01\x02\x03\x04";
    masked += static_cast<char>('x' ^ 1);
    masked += static_cast<char>('y' ^ 2);
    masked += static_cast<char>('z' ^ 3);
    peer.send(masked + Peer::frame(0x89, "hello?") + bigFrame.substr(0, 30000));
    runFor(150);
    peer.send(bigFrame.substr(30000));
    ASSERT_TRUE(runUntil([&] { return m_events.size() == 6; }));
    EXPECT_EQ(m_events[4], message("xyz"));
    EXPECT_EQ(m_events[5], message(big));

    ASSERT_TRUE(runUntil([&] { return peer.frames().size() == 3; }));
    // Every client frame is masked with a fresh key; the pong carries the ping's payload.
    EXPECT_EQ(peer.frames()[0].payload, "first");
    EXPECT_EQ(peer.frames()[1].payload, "second");
    EXPECT_EQ(peer.frames()[2].firstByte, 0x8A);
    EXPECT_EQ(peer.frames()[2].payload, "hello?");
    for (const Peer::Frame& frame : peer.frames())
        EXPECT_TRUE(frame.masked);

    // The server's close: the client answers with its own close frame and ends once the stream does.
    peer.send(Peer::frame(0x88, ""));
    ASSERT_TRUE(runUntil([&] { return peer.frames().size() == 4; }));
    EXPECT_EQ(peer.frames()[3].firstByte, 0x88);
    EXPECT_FALSE(closed());
    peer.endStream();
    ASSERT_TRUE(runUntil([&] { return closed(); }));
    drain();
    EXPECT_EQ(m_events.size(), 7u);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

// The client's close: its frame goes out, the server's reply ends the session, nothing is reported after.
TEST_F(WebsocketSessionTest, CloseAwaitsTheServersReply)
{
    Peer peer(m_context);
    auto session = makeSession(urlOf(peer));
    session->start();
    ASSERT_TRUE(runUntil([&] { return session->isConnected(); }));
    session->close();
    session->send("after the close", 0);
    ASSERT_TRUE(runUntil([&] { return peer.frames().size() == 1; }));
    EXPECT_EQ(peer.frames()[0].firstByte, 0x88);
    EXPECT_EQ(peer.frames()[0].payload, "");
    EXPECT_FALSE(closed());
    peer.send(Peer::frame(0x88, ""));
    ASSERT_TRUE(runUntil([&] { return closed(); }));
    ASSERT_TRUE(runUntil([&] { return peer.ended(); }));
    drain();
    EXPECT_EQ(m_events, (std::vector<Event>{Opened, Closed}));
    EXPECT_EQ(peer.frames().size(), 1u);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

TEST_F(WebsocketSessionTest, EarlyEndsAreOneErrorAndOneClose)
{
    {
        Peer peer(m_context, [](const std::string&) { return std::string("HTTP/1.1 101 Switching"); });
        const std::string url = urlOf(peer);
        makeSession(url)->start();
        ASSERT_TRUE(runUntil([&] { return peer.answered(); }));
        peer.endStream();
        ASSERT_TRUE(runUntil([&] { return closed(); }));
        drain();
        EXPECT_EQ(m_events, (std::vector<Event>{
                                error("WebsocketSession error receiving header " + url + ": End of file"), Closed}));
    }
    // After the open the server's end of stream ends the session without an error.
    Peer peer(m_context);
    makeSession(urlOf(peer))->start();
    ASSERT_TRUE(runUntil([&] { return !m_events.empty(); }));
    peer.endStream();
    ASSERT_TRUE(runUntil([&] { return closed(); }));
    drain();
    EXPECT_EQ(m_events, (std::vector<Event>{Opened, Closed}));

    // A frame of more than 16 MiB is refused from its header.
    Peer huge(m_context, [](const std::string& key) {
        return Peer::switching(key) + std::string("\x82\x7F\x00\x00\x00\x00\x01\x00\x00\x01", 10);
    });
    const std::string url = urlOf(huge);
    makeSession(url)->start();
    ASSERT_TRUE(runUntil([&] { return closed(); }));
    EXPECT_EQ(m_events,
              (std::vector<Event>{
                  Opened, error("WebsocketSession unable to on_read " + url + ": frame longer than 16777216 bytes"),
                  Closed}));
}

// With the switch on, a write that is not followed by another within the time-out ends the session,
// however many frames arrive; with it off an open session never times out.
TEST_F(WebsocketSessionTest, WriteTimeOutFollowsTheSwitch)
{
    for (bool switched : {true, false}) {
        SCOPED_TRACE(switched);
        m_timeOutOnReadWrite = switched;
        Peer peer(m_context);
        auto session = makeSession(urlOf(peer), 1);
        session->start();
        ASSERT_TRUE(runUntil([&] { return session->isConnected(); }));
        session->send("tick", 0);
        for (int i = 0; i < 8 && !closed(); ++i) {
            peer.send(Peer::frame(0x81, "frame"));
            runFor(200);
        }
        if (switched) {
            ASSERT_TRUE(runUntil([&] { return closed(); }));
            const auto timedOut = std::find(m_events.begin(), m_events.end(),
                                            Event{WebsocketCallbackType::Error, "close_code::ontimeout Success"});
            EXPECT_NE(timedOut, m_events.end());
            EXPECT_EQ(lines().front(), "ERROR: WebsocketSession ontimeout Success");
        } else {
            EXPECT_FALSE(closed());
            for (const Event& event : m_events)
                EXPECT_NE(event.first, WebsocketCallbackType::Error);
            session->close();
            peer.endStream();
            ASSERT_TRUE(runUntil([&] { return closed(); }));
        }
        EXPECT_EQ(std::count(m_events.begin(), m_events.end(), Closed), 1);
    }
}

// The read pause is a wait of the session's own: while a server floods the session with frames,
// other work on the same context keeps its turns and an HTTP request completes.
// The resident memory of this process, in KiB.
long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A peer that floods pings and never reads: only the latest ping waiting for its answer is
// answered, so what waits to be written stays at two pongs and memory does not grow with the
// flood; the session stays open and reports nothing.
TEST_F(WebsocketSessionTest, PingFloodFromAPeerThatNeverReadsStaysBounded)
{
    Peer peer(m_context);
    peer.stopReadingFrames();
    auto session = makeSession(urlOf(peer));
    session->start();
    ASSERT_TRUE(runUntil([&] { return session->isConnected(); }));
    std::string burst;
    for (int i = 0; i < 1000; ++i)
        burst += Peer::frame(0x89, std::to_string(i) + std::string(120, 'p'));
    bool flooding = true;
    peer.flood(burst, flooding);
    // Past what the socket buffers hold, then far past it.
    ASSERT_TRUE(runUntil([&] { return peer.flooded() > (8u << 20); }));
    const long before = residentKiB();
    size_t mostQueued = 0;
    ASSERT_TRUE(runUntil([&] {
        mostQueued = std::max(mostQueued, session->queuedBytes());
        return peer.flooded() > (48u << 20);
    }));
    flooding = false;
    const long grown = residentKiB() - before;
    EXPECT_LE(mostQueued, 2 * (6 + 125u));
    // Answering every ping would have queued some 300,000 pongs, above 40 MiB.
    EXPECT_LT(grown, 8 * 1024) << grown << " KiB";
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(m_events, std::vector<Event>{Opened});
    session->close();
    peer.hangUp();
    ASSERT_TRUE(runUntil([&] { return closed(); }));
}

// What waits to be written is bounded: a script that sends to a peer that never reads ends the
// session with one error report once the bound is passed.
TEST_F(WebsocketSessionTest, WritesPastTheQueueBoundEndTheSessionOnce)
{
    WebsocketSession::setMaxQueuedBytes(1u << 20);
    Peer peer(m_context);
    peer.stopReadingFrames();
    auto session = makeSession(urlOf(peer));
    WebsocketSession::setMaxQueuedBytes(0);
    session->start();
    ASSERT_TRUE(runUntil([&] { return session->isConnected(); }));
    const std::string message(60000, 'm');
    // The socket buffers take some megabytes before the queue starts to fill.
    for (int i = 0; i < 2000 && !closed(); ++i) {
        session->send(message, 0);
        drain();
    }
    ASSERT_TRUE(runUntil([&] { return closed(); }));
    EXPECT_EQ(m_events, (std::vector<Event>{Opened,
                                            error("WebsocketSession unable to on_write " + urlOf(peer) +
                                                  ": more than 1048576 bytes waiting to be written"),
                                            Closed}));
    EXPECT_LE(session->queuedBytes(), 1u << 20);
}

TEST_F(WebsocketSessionTest, HttpRequestCompletesDuringAFrameFlood)
{
    Peer peer(m_context);
    m_keepMessages = false;
    auto session = makeSession(urlOf(peer));
    session->start();
    ASSERT_TRUE(runUntil([&] { return session->isConnected(); }));
    const std::string burst = [] {
        std::string bytes;
        for (int i = 0; i < 200; ++i)
            bytes += Peer::frame(0x81, "flood");
        return bytes;
    }();
    bool flooding = true;
    peer.flood(burst, flooding);

    // A handler that posts itself again: had the pause held the thread, it would get one turn per
    // pause (a handful in 300 ms), not thousands. Counting turns, not time, keeps a loaded machine
    // from deciding the outcome.
    size_t turns = 0;
    bool ticking = true;
    std::function<void()> tick = [&] {
        ++turns;
        if (ticking)
            asio::post(m_context, tick);
    };
    asio::post(m_context, tick);
    runFor(300);
    ticking = false;
    // The flood keeps handlers ready, so the context is run for a moment rather than drained.
    runFor(20);
    ASSERT_GT(m_messages, 0u);
    EXPECT_GT(turns, 1000u);

    nettest::ScriptedHttpServer server(
        m_context, {nettest::ScriptedHttpServer::send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                    nettest::ScriptedHttpServer::end()});
    startSession("http://127.0.0.1:" + std::to_string(server.port()) + "/");
    ASSERT_TRUE(runUntilFinished());
    flooding = false;
    EXPECT_EQ(m_result->response, "ok");
    EXPECT_EQ(m_result->error, "");
    session->close();
    peer.hangUp();
    ASSERT_TRUE(runUntil([&] { return closed(); }));
}

// A peer that writes far more than the budget at once, to a receiver that takes one message for
// every four handlers the context runs (and one whenever nothing else is ready): the receiver
// falls behind, the session stops taking frames and reading, and goes on as messages are taken.
class WebsocketBacklogTest : public WebsocketSessionTest
{
protected:
    static constexpr size_t Budget = 256 * 1024;
    static constexpr size_t FrameBytes = 16 * 1024;
    // 6.4 MB: many times the budget, and more than the loopback socket buffers take.
    static constexpr size_t Frames = 400;

    static std::string payload(size_t index)
    {
        std::string text = std::to_string(index) + ":";
        text.resize(FrameBytes, static_cast<char>('a' + index % 26));
        return text;
    }
    static std::string floodBytes()
    {
        std::string bytes;
        for (size_t i = 0; i < Frames; ++i)
            bytes += Peer::frame(0x81, payload(i));
        return bytes;
    }

    // Runs the context until `done`, the receiver taking messages as above; false at the deadline.
    bool receiveUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        size_t turns = 0;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_context.restart();
            const bool ran = m_context.poll_one() != 0;
            const size_t received = m_events.size() - 1;
            for (size_t i = m_counted; i < received; ++i)
                m_waitingBytes += m_events[1 + i].second.size();
            m_counted = received;
            m_mostWaiting = std::max(m_mostWaiting, m_waitingBytes);
            if ((!ran || ++turns % 4 == 0) && m_taken < received) {
                const size_t bytes = m_events[1 + m_taken++].second.size();
                m_waitingBytes -= bytes;
                m_backlog->take(WebsocketBacklog::cost(bytes));
            } else if (!ran) {
                m_context.run_one_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }

    size_t m_counted = 0;
    size_t m_taken = 0;
    size_t m_waitingBytes = 0;
    size_t m_mostWaiting = 0;
};

TEST_F(WebsocketBacklogTest, AFloodIntoASlowReceiverWaitsWithinTheBudgetAndLosesNothing)
{
    m_backlog = std::make_shared<WebsocketBacklog>(Budget);
    Peer peer(m_context);
    auto session = makeSession(urlOf(peer));
    session->start();
    ASSERT_TRUE(runUntil([&] { return session->isConnected(); }));
    const bool again = false;
    peer.flood(floodBytes(), again);

    ASSERT_TRUE(receiveUntil([&] { return m_taken == Frames; })) << m_taken << " taken";
    // What waited for the receiver stayed within the budget and one frame; it did fall behind.
    EXPECT_LE(m_mostWaiting, Budget + FrameBytes);
    EXPECT_GT(m_mostWaiting, Budget / 2);
    EXPECT_EQ(m_backlog->held(), 0u);
    ASSERT_EQ(m_events.size(), 1 + Frames);
    for (size_t i = 0; i < Frames; ++i)
        ASSERT_EQ(m_events[1 + i], message(payload(i))) << i;
    EXPECT_EQ(lines(), std::vector<std::string>{});

    session->close();
    peer.endStream();
    ASSERT_TRUE(runUntil([&] { return closed(); }));
    EXPECT_EQ(m_events.size(), 2 + Frames);
}

// A close while the session waits for its receiver reads on for the server's answer, which comes
// after the rest of the flood, without reporting more messages; the time-out (beyond the test's
// own deadline) plays no part.
TEST_F(WebsocketBacklogTest, CloseWhileWaitingForTheReceiverReadsOnToTheServersClose)
{
    m_backlog = std::make_shared<WebsocketBacklog>(Budget);
    Peer peer(m_context);
    auto session = makeSession(urlOf(peer), 120);
    session->start();
    ASSERT_TRUE(runUntil([&] { return session->isConnected(); }));
    const bool again = false;
    peer.flood(floodBytes() + Peer::frame(0x88, ""), again);

    ASSERT_TRUE(receiveUntil([&] { return m_backlog->held() > Budget; }));
    const size_t reported = m_events.size();
    session->close();
    ASSERT_TRUE(runUntil([&] { return closed(); }));
    EXPECT_EQ(m_events.size(), reported + 1);
    EXPECT_LT(reported, Frames / 2);
    EXPECT_EQ(peer.frames().size(), 1u);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

} // namespace
