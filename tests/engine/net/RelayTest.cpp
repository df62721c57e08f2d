#include "engine/net/ProxyManager.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/app/ServiceHooks.h"
#include "engine/resources/ResourceManager.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/Proxy.h"
#include "engine/net/RelayClock.h"
#include "engine/net/Session.h"
#include "engine/script/LuaInterface.h"
#include "tests/engine/net/FakeRelay.h"
#include "tests/engine/net/LoopbackPeer.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/engine/net/RecordingProtocol.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <asio.hpp>
#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace nettest;
using testing_support::TempDir;

namespace {

Bytes frameOf(const std::string& payload)
{
    Bytes frame{static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Bytes framesOf(std::initializer_list<const char*> payloads)
{
    Bytes frames;
    for (const char* payload : payloads) {
        const Bytes frame = frameOf(payload);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    return frames;
}

std::vector<std::string> textsOf(const std::vector<Bytes>& payloads)
{
    std::vector<std::string> texts;
    for (const Bytes& payload : payloads)
        texts.push_back(textOf(payload));
    return texts;
}

// The relay thread runs for real; the fake relays, the game server and the protocol's side run
// on the network context that the test polls. The checks are shortened so that taking up a
// proxy and noticing a lost one happen within milliseconds.
class RelayTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        netbindings::registerNetworkClasses();
        g_lua.registerClass<RecordingProtocol, Protocol>();
        g_proxy.setCheckIntervals(std::chrono::milliseconds(10), std::chrono::milliseconds(10));
        g_proxy.init();
    }
    void TearDown() override
    {
        if (m_protocol)
            m_protocol->disconnect();
        m_protocol.reset();
        g_proxy.terminate();
        drain();
        LuaFixture::TearDown();
    }

    static void addRelay(const FakeRelay& relay, int priority)
    {
        g_proxy.addProxy("127.0.0.1", relay.port(), priority);
    }
    static bool waitReady(std::initializer_list<const FakeRelay*> relays)
    {
        return runUntil([&] {
            return std::all_of(relays.begin(), relays.end(),
                               [](const FakeRelay* relay) { return relay->hasReadyLink(); });
        });
    }
    void connectThroughRelay(const LoopbackPeer& game)
    {
        m_protocol = std::make_shared<RecordingProtocol>();
        m_protocol->connect("proxy", game.port());
        ASSERT_EQ(m_protocol->connects, 1);
    }
    void send(const std::string& payload)
    {
        auto message = std::make_shared<OutputMessage>();
        message->addBytes(payload);
        m_protocol->send(message);
    }
    // The relay packets the client has read from the relay at `port` (its pongs included).
    static uint32_t packetsIn(const FakeRelay& relay)
    {
        const std::string info = g_proxy.getProxiesDebugInfo()["127.0.0.1:" + std::to_string(relay.port())];
        std::smatch match;
        static const std::regex in(" In: ([0-9]+) ");
        return std::regex_search(info, match, in) ? static_cast<uint32_t>(std::stoul(match[1])) : 0;
    }
    // Returns once the client has handled everything the relay has sent it so far: it has read
    // the header of the next pong behind it too.
    static bool waitHandled(const FakeRelay& relay)
    {
        const uint32_t target = relay.sentPackets() + 1;
        return runUntil([&] { return packetsIn(relay) >= target; });
    }

    ClientVersion m_version{0};
    RelayBackEnd m_backEnd;
    std::shared_ptr<RecordingProtocol> m_protocol;
};

} // namespace

// Each relayed host opens a session to the given game port, is connected at once, and carries
// frames both ways exactly as a direct connection would; a disconnect ends the session.
TEST_F(RelayTest, ProtocolTalksToTheGameServerThroughARelay)
{
    FakeRelay relay(m_backEnd);
    addRelay(relay, 0);
    ASSERT_TRUE(waitReady({&relay}));
    for (const char* host : {"proxy", "0.0.0.0", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        LoopbackPeer game;
        auto protocol = std::make_shared<RecordingProtocol>();
        protocol->connect(host, game.port());
        EXPECT_EQ(protocol->connects, 1);
        EXPECT_TRUE(protocol->isConnected());
        EXPECT_FALSE(protocol->isConnecting());
        EXPECT_EQ(protocol->getConnection(), nullptr);

        auto message = std::make_shared<OutputMessage>();
        message->addBytes("hello");
        protocol->send(message);
        EXPECT_EQ(message->getMessageSize(), 0u);
        ASSERT_TRUE(runUntil([&] { return game.received() == frameOf("hello"); }));
        EXPECT_EQ(relay.lastLink().openedPort(), game.port());

        // Frames come by themselves: recv() on a relayed protocol starts nothing.
        protocol->recv();
        game.send(framesOf({"world", "again"}));
        ASSERT_TRUE(runUntil([&] { return protocol->payloads.size() == 2; }));
        EXPECT_EQ(textsOf(protocol->payloads), (std::vector<std::string>{"world", "again"}));

        const uint32_t sessionId = relay.lastLink().opened().back();
        protocol->disconnect();
        EXPECT_FALSE(protocol->isConnected());
        ASSERT_TRUE(runUntil([&] {
            const auto& ended = relay.lastLink().endedByClient();
            return std::find(ended.begin(), ended.end(), sessionId) != ended.end();
        }));
        EXPECT_TRUE(protocol->errors.empty());
    }
}

// With two proxies in use every packet travels both ways twice: the relay and the client each
// take it once, in order.
TEST_F(RelayTest, TwoRelaysCarryOneSessionAndEachFrameArrivesOnce)
{
    FakeRelay first(m_backEnd);
    FakeRelay second(m_backEnd);
    addRelay(first, 0);
    addRelay(second, 0);
    ASSERT_TRUE(waitReady({&first, &second}));
    LoopbackPeer game;
    connectThroughRelay(game);
    ASSERT_TRUE(
        runUntil([&] { return first.lastLink().opened().size() == 1 && second.lastLink().opened().size() == 1; }));

    send("one");
    send("two");
    send("three");
    ASSERT_TRUE(runUntil([&] { return game.received() == framesOf({"one", "two", "three"}); }));
    const uint32_t sessionId = first.lastLink().opened()[0];
    ASSERT_TRUE(runUntil([&] { return m_backEnd.session(sessionId)->duplicatesFromClient == 3; }));

    game.send(framesOf({"x", "y"}));
    ASSERT_TRUE(runUntil([&] { return m_protocol->payloads.size() == 2; }));
    ASSERT_TRUE(waitHandled(first) && waitHandled(second));
    EXPECT_EQ(textsOf(m_protocol->payloads), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(m_protocol->errors.empty());
}

// Frames from the relay that arrive out of order, twice over one proxy, again over the other, or
// only over the other, reach the protocol once each and in order.
TEST_F(RelayTest, ReorderedDuplicatedAndLostFramesAreRecovered)
{
    FakeRelay first(m_backEnd);
    FakeRelay second(m_backEnd);
    addRelay(first, 0);
    addRelay(second, 0);
    ASSERT_TRUE(waitReady({&first, &second}));
    m_backEnd.forwardServerFrames(false);
    LoopbackPeer game;
    connectThroughRelay(game);
    ASSERT_TRUE(
        runUntil([&] { return first.lastLink().opened().size() == 1 && second.lastLink().opened().size() == 1; }));
    const uint32_t id = first.lastLink().opened()[0];

    RelayBackEnd::Link& a = first.lastLink();
    RelayBackEnd::Link& b = second.lastLink();
    a.sendData(id, 1, 0, frameOf("one"));
    a.sendData(id, 3, 0, frameOf("three"));
    a.sendData(id, 2, 0, frameOf("two"));
    b.sendData(id, 2, 0, frameOf("two"));
    a.sendData(id, 2, 0, frameOf("two"));
    // Lost over the first relay, it comes over the second one.
    a.sendData(id, 5, 0, frameOf("five"));
    b.sendData(id, 4, 0, frameOf("four"));
    b.sendData(id, 1, 0, frameOf("one"));
    ASSERT_TRUE(waitHandled(first) && waitHandled(second));
    EXPECT_EQ(textsOf(m_protocol->payloads), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    EXPECT_TRUE(m_protocol->errors.empty());
}

// A relay that fails is left for the next one; what it lost is sent again over that one, except
// what the relay had acknowledged.
TEST_F(RelayTest, FailingRelayIsLeftAndUnacknowledgedFramesAreResent)
{
    FakeRelay first(m_backEnd);
    FakeRelay second(m_backEnd);
    g_proxy.setMaxActiveProxies(1);
    addRelay(first, 0);
    addRelay(second, 50);
    ASSERT_TRUE(waitReady({&first, &second}));
    LoopbackPeer game;
    connectThroughRelay(game);
    send("one");
    send("two");
    ASSERT_TRUE(runUntil([&] { return game.received() == framesOf({"one", "two"}); }));
    // The relay's answer acknowledges both.
    game.send(frameOf("ack"));
    ASSERT_TRUE(runUntil([&] { return m_protocol->payloads.size() == 1; }));

    first.lastLink().dropClientData(true);
    send("three");
    send("four");
    ASSERT_TRUE(runUntil([&] { return first.lastLink().dataIds().size() == 4; }));
    first.shutDown();
    ASSERT_TRUE(runUntil([&] { return game.received() == framesOf({"one", "two", "three", "four"}); }));

    ASSERT_EQ(second.lastLink().opened().size(), 1u);
    EXPECT_EQ(second.lastLink().opened()[0], first.lastLink().opened()[0]);
    EXPECT_EQ(second.lastLink().dataIds(), (std::vector<uint32_t>{3, 4}));
    EXPECT_TRUE(m_protocol->errors.empty());
    EXPECT_TRUE(m_protocol->isConnected());
}

TEST_F(RelayTest, BestScoredRelayIsChosen)
{
    std::vector<std::unique_ptr<FakeRelay>> owned;
    for (int i = 0; i < 3; ++i)
        owned.push_back(std::make_unique<FakeRelay>(m_backEnd));
    FakeRelay* relays[] = {owned[0].get(), owned[1].get(), owned[2].get()};
    g_proxy.setMaxActiveProxies(1);
    addRelay(*relays[0], 200);
    addRelay(*relays[1], 0);
    addRelay(*relays[2], 100);
    ASSERT_TRUE(waitReady({relays[0], relays[1], relays[2]}));
    LoopbackPeer game;
    connectThroughRelay(game);
    send("hello");
    ASSERT_TRUE(runUntil([&] { return game.received() == frameOf("hello"); }));

    EXPECT_EQ(relays[0]->lastLink().opened().size(), 0u);
    EXPECT_EQ(relays[1]->lastLink().opened().size(), 1u);
    EXPECT_EQ(relays[2]->lastLink().opened().size(), 0u);
    const std::string info = g_proxy.getProxiesDebugInfo()["127.0.0.1:" + std::to_string(relays[1]->port())];
    EXPECT_TRUE(std::regex_match(info, std::regex("P: [0-9]+ RP: [0-9]+ In: [0-9]+ \\([0-9]+\\)  Out: [0-9]+ "
                                                  "\\([0-9]+\\) Conns: 1 Sess: 1 R: 127\\.0\\.0\\.1")))
        << info;
}

// A session once relayed keeps no trace of it: the next connect to a host that is not relayed
// opens a direct connection whose frames are read by recv().
TEST_F(RelayTest, ProtocolRelayedOnceReconnectsDirectly)
{
    FakeRelay relay(m_backEnd);
    addRelay(relay, 0);
    ASSERT_TRUE(waitReady({&relay}));
    LoopbackPeer game;
    connectThroughRelay(game);
    send("relayed");
    ASSERT_TRUE(runUntil([&] { return game.received() == frameOf("relayed"); }));
    m_protocol->disconnect();
    g_proxy.removeProxy("127.0.0.1", relay.port());
    EXPECT_FALSE(g_proxy.hasProxies());

    LoopbackPeer direct;
    m_protocol->connect("127.0.0.1", direct.port());
    EXPECT_TRUE(m_protocol->isConnecting());
    ASSERT_TRUE(runUntil([&] { return m_protocol->connects == 2 && direct.accepted(); }));
    EXPECT_NE(m_protocol->getConnection(), nullptr);
    send("direct");
    ASSERT_TRUE(runUntil([&] { return direct.received() == frameOf("direct"); }));
    direct.send(frameOf("answer"));
    m_protocol->recv();
    ASSERT_TRUE(runUntil([&] { return m_protocol->payloads.size() == 1; }));
    EXPECT_EQ(textOf(m_protocol->payloads[0]), "answer");
    // The end of the relayed session does not reach the direct connection.
    EXPECT_TRUE(m_protocol->errors.empty());
    m_protocol->disconnect();
    EXPECT_FALSE(m_protocol->isConnected());
}

// A relay that the session does not use cannot feed it nor end it by naming its id.
TEST_F(RelayTest, OnlyTheSessionsOwnRelaysFeedOrEndIt)
{
    FakeRelay used(m_backEnd);
    FakeRelay other(m_backEnd);
    g_proxy.setMaxActiveProxies(1);
    addRelay(used, 0);
    addRelay(other, 50);
    ASSERT_TRUE(waitReady({&used, &other}));
    m_backEnd.forwardServerFrames(false);
    LoopbackPeer game;
    connectThroughRelay(game);
    ASSERT_TRUE(runUntil([&] { return used.lastLink().opened().size() == 1; }));
    const uint32_t id = used.lastLink().opened()[0];

    other.lastLink().sendData(id, 1, 0, frameOf("intruder"));
    other.lastLink().sendSessionEnd(id);
    ASSERT_TRUE(waitHandled(other));
    used.lastLink().sendData(id, 1, 0, frameOf("real"));
    ASSERT_TRUE(waitHandled(used));
    EXPECT_EQ(textsOf(m_protocol->payloads), (std::vector<std::string>{"real"}));
    EXPECT_TRUE(m_protocol->errors.empty());
    EXPECT_TRUE(m_protocol->isConnected());
    EXPECT_TRUE(other.lastLink().opened().empty());
}

// What a relay sends that the session cannot take ends the session, reported once to the
// protocol, and the relay is told: a game frame whose own length runs past the packet (never
// read beyond it), and a frame further ahead than the reorder buffer holds.
TEST_F(RelayTest, MalformedOrTooEarlyFramesEndTheSession)
{
    struct EndCase
    {
        const char* name;
        std::vector<std::pair<uint32_t, Bytes>> packets;
        std::vector<std::string> delivered;
        std::errc error;
    };
    const Bytes overlong{100, 0, 'a', 'b', 'c'};
    const EndCase cases[] = {
        {"inner length past the body", {{1, overlong}}, {}, std::errc::bad_message},
        // 1024 still fits behind the expected 1; once 1 is delivered, 2 is expected and 1026 is one too far.
        {"beyond the reorder buffer",
         {{Session::MaxReorderedPackets, frameOf("late")},
          {1, frameOf("one")},
          {Session::MaxReorderedPackets + 2, frameOf("far")}},
         {"one"},
         std::errc::no_buffer_space},
    };
    FakeRelay relay(m_backEnd);
    addRelay(relay, 0);
    ASSERT_TRUE(waitReady({&relay}));
    m_backEnd.forwardServerFrames(false);
    for (const EndCase& endCase : cases) {
        SCOPED_TRACE(endCase.name);
        LoopbackPeer game;
        const size_t opened = m_backEnd.openedIds().size();
        auto protocol = std::make_shared<RecordingProtocol>();
        protocol->connect("proxy", game.port());
        ASSERT_TRUE(runUntil([&] { return m_backEnd.openedIds().size() == opened + 1 && game.accepted(); }));
        const uint32_t id = m_backEnd.openedIds().back();
        for (const auto& [packetId, frame] : endCase.packets)
            relay.lastLink().sendData(id, packetId, 0, frame);
        ASSERT_TRUE(runUntil([&] { return !protocol->errors.empty(); }));
        ASSERT_TRUE(waitHandled(relay));
        ASSERT_EQ(protocol->errors.size(), 1u);
        EXPECT_EQ(protocol->errors[0], endCase.error);
        EXPECT_EQ(textsOf(protocol->payloads), endCase.delivered);
        EXPECT_FALSE(protocol->isConnected());
        ASSERT_TRUE(runUntil([&] {
            const auto& ended = relay.lastLink().endedByClient();
            return std::find(ended.begin(), ended.end(), id) != ended.end();
        }));
    }
}

// A session that hears nothing from the relay for more than 30 s ends with a time-out; so does
// a session-end from its relay, with end of file.
TEST_F(RelayTest, SilentOrEndedSessionReportsItsError)
{
    FakeRelay relay(m_backEnd);
    addRelay(relay, 0);
    ASSERT_TRUE(waitReady({&relay}));
    LoopbackPeer game;
    connectThroughRelay(game);
    ASSERT_TRUE(runUntil([&] { return relay.lastLink().opened().size() == 1; }));
    relayclock::skip(std::chrono::milliseconds(Session::TimeoutMillis + 1000));
    ASSERT_TRUE(runUntil([&] { return !m_protocol->errors.empty(); }));
    EXPECT_EQ(m_protocol->errors[0], std::error_code(ETIMEDOUT, std::system_category()));
    EXPECT_FALSE(m_protocol->isConnected());

    // The skipped time may have dropped the link too; the proxy connects again by itself.
    LoopbackPeer second;
    m_protocol->connect("proxy", second.port());
    ASSERT_TRUE(runUntil([&] { return m_backEnd.openedIds().size() == 2 && second.accepted(); }));
    const uint32_t id = m_backEnd.openedIds().back();
    m_backEnd.carrierOf(id)->sendSessionEnd(id);
    ASSERT_TRUE(runUntil([&] { return m_protocol->errors.size() == 2; }));
    EXPECT_EQ(m_protocol->errors[1], asio::error::eof);
    drain();
    EXPECT_EQ(m_protocol->errors.size(), 2u);
}

// A header whose length cannot hold the three ids drops the link; the proxy connects again.
TEST_F(RelayTest, ShortRelayPacketDropsTheLinkAndTheProxyReconnects)
{
    FakeRelay relay(m_backEnd);
    addRelay(relay, 0);
    ASSERT_TRUE(waitReady({&relay}));
    Bytes shortPacket(13, 0);
    shortPacket[0] = 11;
    relay.link(0).sendRaw(shortPacket);
    ASSERT_TRUE(runUntil([&] { return relay.link(0).ended(); }));
    ASSERT_TRUE(runUntil([&] { return relay.linkCount() == 2 && relay.lastLink().pings() >= 2; }));
    EXPECT_EQ(g_proxy.getProxies().size(), 1u);
}

TEST(ProxyLink, TimeLimitsByState)
{
    struct LimitCase
    {
        Proxy::State state;
        bool waitingForPong;
        int64_t elapsed;
        bool expired;
    };
    const LimitCase cases[] = {
        {Proxy::Ready, true, 7450, false},       {Proxy::Ready, true, 7451, true},
        {Proxy::Ready, false, 100000, false},    {Proxy::Connected, true, 12450, false},
        {Proxy::Connected, true, 12451, true},   {Proxy::Connecting, false, 12450, false},
        {Proxy::Connecting, false, 12451, true}, {Proxy::Disconnected, false, 100000, false},
    };
    for (const LimitCase& limit : cases) {
        SCOPED_TRACE(std::to_string(limit.state) + " " + std::to_string(limit.waitingForPong) + " " +
                     std::to_string(limit.elapsed));
        EXPECT_EQ(Proxy::isExpired(limit.state, limit.waitingForPong, limit.elapsed), limit.expired);
    }
}

TEST(SessionChoice, TakesUpTheBestCandidateAndSwitchesOnlyForAClearGain)
{
    struct ChoiceCase
    {
        const char* name;
        std::vector<Session::RankedProxy> ready;
        size_t used;
        size_t maxProxies;
        bool takeUp;
        int candidate;
        int worst;
    };
    const ChoiceCase cases[] = {
        {"none used, best of three", {{200, false}, {0, false}, {100, false}}, 0, 1, true, 1, -1},
        {"replaces the worst by a clear gain", {{100, true}, {300, true}, {279, false}}, 2, 2, true, 2, 1},
        {"keeps it for a small gain", {{100, true}, {300, true}, {280, false}}, 2, 2, false, 2, 1},
        {"one in use never switches", {{500, true}, {0, false}}, 1, 1, false, 1, 0},
        {"a second one while below the limit", {{500, true}, {900, false}}, 1, 2, true, 1, 0},
        {"nothing to take up", {{10, true}}, 1, 2, false, -1, 0},
        {"ties keep the first met", {{7, false}, {7, false}}, 0, 1, true, 0, -1},
    };
    for (const ChoiceCase& choiceCase : cases) {
        SCOPED_TRACE(choiceCase.name);
        const Session::Choice choice = Session::choose(choiceCase.ready, choiceCase.used, choiceCase.maxProxies);
        EXPECT_EQ(choice.takeUp, choiceCase.takeUp);
        EXPECT_EQ(choice.candidate, choiceCase.candidate);
        EXPECT_EQ(choice.worst, choiceCase.worst);
    }
}

// The script face of the manager, with the registration rules: one proxy per host and port,
// removal of what matches only, a limit of at least one.
TEST_F(RelayTest, ScriptsManageTheRelayServers)
{
    netbindings::registerProxyManager();
    run(R"(
        g_proxy.addProxy('127.0.0.1', 7001, 5)
        g_proxy.addProxy('127.0.0.1', 7001, 9)
        g_proxy.addProxy('127.0.0.1', 7002, 0)
        function keys()
            local list = {}
            for key, ping in pairs(g_proxy.getProxies()) do table.insert(list, key .. '=' .. ping) end
            table.sort(list)
            return table.concat(list, ' ')
        end
    )",
        0);
    EXPECT_EQ(eval("keys()"), "127.0.0.1:7001=0 127.0.0.1:7002=0");
    EXPECT_EQ(eval("g_proxy.getPing()"), "0");
    EXPECT_EQ(eval("g_proxy.getProxiesDebugInfo()['127.0.0.1:7001']:sub(1, 12)"), "P: 5 RP: 0 I");
    run("g_proxy.removeProxy('127.0.0.1', 7003) g_proxy.removeProxy('localhost', 7001)", 0);
    EXPECT_EQ(eval("keys()"), "127.0.0.1:7001=0 127.0.0.1:7002=0");
    run("g_proxy.removeProxy('127.0.0.1', 7001)", 0);
    EXPECT_EQ(eval("keys()"), "127.0.0.1:7002=0");
    for (const auto& [count, expected] : {std::pair{0, 1}, {-4, 1}, {3, 3}}) {
        run("g_proxy.setMaxActiveProxies(" + std::to_string(count) + ")", 0);
        EXPECT_EQ(g_proxy.getMaxActiveProxies(), expected) << count;
    }
    run("g_proxy.clear()", 0);
    EXPECT_EQ(eval("keys()"), "");
}

// The entry point's network hooks start the relay thread with the application and join it at its
// end, after the relay has told its servers goodbye.
TEST(RelayThread, StartsAndJoinsWithTheApplication)
{
    TempDir dir;
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_TRUE(g_resources.setWriteDir(dir.path().string()));
    RelayBackEnd backEnd;
    FakeRelay relay(backEnd);
    servicehooks::installNetwork();
    g_proxy.setCheckIntervals(std::chrono::milliseconds(10), std::chrono::milliseconds(10));
    std::vector<std::string> args{"program"};
    EXPECT_FALSE(g_proxy.isStarted());
    // The framework part of the application alone: no window is needed here.
    g_app.Application::init(args, nullptr);
    EXPECT_TRUE(g_proxy.isStarted());
    g_proxy.addProxy("127.0.0.1", relay.port(), 0);
    ASSERT_TRUE(runUntil([&] { return relay.hasReadyLink(); }));
    g_app.Application::deinit();
    g_app.Application::terminate();
    EXPECT_FALSE(g_proxy.isStarted());
    ASSERT_TRUE(runUntil([&] { return relay.link(0).ended(); }));
    EXPECT_TRUE(g_proxy.getProxies().empty());
}
