/*
 * Checks the rules of g_game's session: versions and features, login and replay, pings and the
 * watch on the connection, logouts, the reset at the game end and the script API. A test acts
 * through the fake server's messages or calls g_game directly, then compares script events,
 * received bytes and getters. Taking events or sent bytes empties them, so a bare call clears the
 * slate and a comparison covers only what came after. The frame clock moves only when the test
 * sets it, and posted events appear only after the dispatcher is polled.
 */
#include "game/session/Game.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Exception.h"
#include "game/base/GameConfig.h"
#include "game/session/ProtocolGame.h"
#include "game/world/Container.h"
#include "game/world/LocalPlayer.h"
#include "tests/game/session/GameFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = gameserver::Bytes;
using Lines = std::vector<std::string>;

// The exception text of a call, or "" when it did not throw.
template<typename F> std::string thrown(F&& call)
{
    // Only stdext::exception is turned into text; an unrelated type passes through and fails the
    // test. The range errors of the feature bits are therefore checked with EXPECT_THROW instead.
    try {
        call();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "";
}

class GameSession : public GameFixture
{
};

TEST_F(GameSession, VersionsAcceptZeroAndTheSupportedRangeOnly)
{
    const uint16_t last = g_gameConfig.getLastSupportedVersion();
    struct Case
    {
        uint16_t version;
        std::string error;
    };
    // The order matters: each accepted value differs from the one accepted before it, since
    // setting an equal version raises no event. The texts keep a {} for the setter's name, which
    // the doubled braces preserve, so 739 becomes "Client version 739 not supported" for one
    // setter and "Protocol version 739 not supported" for the other.
    const std::vector<Case> cases = {
        {739, "{} 739 not supported"}, {740, ""}, {last, ""}, {uint16_t(last + 1), fmt::format("{{}} {} not supported", last + 1)}, {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const uint16_t clientBefore = g_game.getClientVersion();
        const uint16_t protocolBefore = g_game.getProtocolVersion();
        EXPECT_EQ(thrown([&] { g_game.setClientVersion(c.version); }),
                  c.error.empty() ? "" : fmt::format(fmt::runtime(c.error), "Client version"));
        EXPECT_EQ(thrown([&] { g_game.setProtocolVersion(c.version); }),
                  c.error.empty() ? "" : fmt::format(fmt::runtime(c.error), "Protocol version"));
        EXPECT_EQ(g_game.getClientVersion(), c.error.empty() ? c.version : clientBefore);
        EXPECT_EQ(g_game.getProtocolVersion(), c.error.empty() ? c.version : protocolBefore);
        if (c.error.empty())
            EXPECT_EQ(events(), (Lines{fmt::format("onClientVersionChange({})", c.version),
                                       fmt::format("onProtocolVersionChange({})", c.version)}));
        else
            EXPECT_EQ(events(), Lines{});
    }
}

TEST_F(GameSession, AnEqualClientVersionKeepsTheFeaturesAndAnotherClearsThemAll)
{
    g_game.setClientVersion(1100);
    g_game.enableFeature(Qmr::GameFeature::LatencyPing);
    g_game.enableFeature(Qmr::GameFeature{127});
    events();

    g_game.setClientVersion(1100);
    EXPECT_EQ(events(), Lines{});
    EXPECT_TRUE(g_game.getFeature(Qmr::GameFeature::LatencyPing));
    EXPECT_TRUE(g_game.getFeature(Qmr::GameFeature{127}));

    g_game.setClientVersion(1101);
    EXPECT_EQ(events(), Lines{"onClientVersionChange(1101)"});
    for (int bit = 0; bit < 128; ++bit)
        ASSERT_FALSE(g_game.getFeature(Qmr::GameFeature(bit))) << bit;
}

TEST_F(GameSession, VersionsCannotChangeWhileOnline)
{
    g_game.setClientVersion(1100);
    g_game.setProtocolVersion(1100);
    // Puts the session online without a server or a login. onGameStart waits in the dispatcher,
    // which nothing here polls, so it cannot turn up in the empty event list expected below.
    g_game.processGameStart();
    events();

    EXPECT_EQ(thrown([] { g_game.setClientVersion(1200); }), Game::ClientVersionWhileOnline);
    EXPECT_EQ(thrown([] { g_game.setProtocolVersion(1200); }), Game::ProtocolVersionWhileOnline);
    // Even a refused value: the online test comes first.
    EXPECT_EQ(thrown([] { g_game.setClientVersion(100); }), Game::ClientVersionWhileOnline);
    // The value in force is not a change.
    EXPECT_EQ(thrown([] { g_game.setClientVersion(1100); }), "");
    EXPECT_EQ(g_game.getClientVersion(), 1100);
    EXPECT_EQ(g_game.getProtocolVersion(), 1100);
    EXPECT_EQ(events(), Lines{});

    g_game.processGameEnd();
    EXPECT_EQ(thrown([] { g_game.setClientVersion(1200); }), "");
}

TEST_F(GameSession, FeatureBitsEndAt127)
{
    g_game.enableFeature(Qmr::GameFeature{127});
    EXPECT_TRUE(g_game.getFeature(Qmr::GameFeature{127}));
    EXPECT_FALSE(g_game.getFeature(Qmr::GameFeature{126}));
    g_game.setFeature(Qmr::GameFeature{127}, false);
    EXPECT_FALSE(g_game.getFeature(Qmr::GameFeature{127}));

    EXPECT_THROW(g_game.enableFeature(Qmr::GameFeature{128}), std::out_of_range);
    EXPECT_THROW(g_game.getFeature(Qmr::GameFeature{200}), std::out_of_range);

    // Scripts see the range error as a failed call; nothing changed.
    const std::string error = errorOf("g_game.enableFeature(128)");
    // rfind with position 0 finds a match only at the start, so this tests the prefix. It differs
    // from the "C++ call failed: " that scripts see for a refused version.
    EXPECT_EQ(error.rfind("C++ std::exception: ", 0), 0u) << error;
    for (int bit = 0; bit < 128; ++bit)
        ASSERT_FALSE(g_game.getFeature(Qmr::GameFeature(bit))) << bit;
}

TEST_F(GameSession, LoginAndReplayAreRefusedWithoutAVersionAndDuringAnAttempt)
{
    // No version is set yet, and the refusal must come before a protocol is made, which the null
    // check below shows.
    EXPECT_EQ(thrown([] { g_game.loginWorld("1", "p", "W", "127.0.0.1", 1, "Hero", "", "", ""); }),
              Game::ProtocolVersionNotSet);
    EXPECT_EQ(thrown([] { g_game.playRecord("session.record"); }), Game::ProtocolVersionNotSet);
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);

    login();
    const ProtocolGamePtr attempt = g_game.getProtocolGame();
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_EQ(thrown([] { g_game.loginWorld("2", "q", "Other", "127.0.0.1", 1, "Other", "", "", ""); }),
              Game::AlreadyOnlineOrLogging);
    EXPECT_EQ(thrown([] { g_game.playRecord("session.record"); }), Game::AlreadyOnlineOrLogging);
    // The running attempt is left alone.
    EXPECT_EQ(g_game.getProtocolGame(), attempt);
    EXPECT_EQ(g_game.getLocalPlayer(), player);
    EXPECT_EQ(g_game.getCharacterName(), "Hero");
    EXPECT_EQ(g_game.getWorldName(), "World");
    EXPECT_TRUE(attempt->isConnected());
}

TEST_F(GameSession, LoginMakesTheNamedLocalPlayerAndTheGameStartsOnce)
{
    // The local player's "onCreate" runs before its name is set.
    m_spy->watchGlobal("probe", {"created"});
    // The probe records the name as it is during onCreate: "created()" has an empty argument,
    // though the player is called "Hero" once the login returns.
    run("LocalPlayer.onCreate = function(player) probe.created(player:getName()) end", 0);
    login();
    EXPECT_EQ(events(), Lines{"created()"});
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->getName(), "Hero");
    EXPECT_FALSE(g_game.isOnline());

    // The game start sets the target to 0, and only a different value before it makes that
    // visible.
    g_app.setTargetFps(60);
    enterGame();
    EXPECT_EQ(g_app.getTargetFps(), 0);
    EXPECT_TRUE(g_game.canPerformGameAction());
    // The fight modes leave at the start: balanced, stand, safe fight.
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xA0, 2, 0, 1}}));
    // "onGameStart" waits for the dispatcher's next turn.
    EXPECT_EQ(events(), Lines{});
    g_dispatcher.poll();
    EXPECT_EQ(events(), Lines{"onGameStart()"});
}

TEST_F(GameSession, AReplayPlaysAsThePlayerOfTheRecordWithoutItsCreateEvent)
{
    m_spy->watchGlobal("probe", {"created"});
    run("LocalPlayer.onCreate = function(player) probe.created() end", 0);
    g_game.setProtocolVersion(Version);
    events();
    {
        LogCapture log;
        // There is no such record, yet the attempt stands: isLogging is true and the player
        // exists, under the fixed names "Player" and "Record".
        g_game.playRecord("missing.record");
    }
    EXPECT_TRUE(g_game.isLogging());
    ASSERT_NE(g_game.getLocalPlayer(), nullptr);
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Player");
    EXPECT_EQ(g_game.getCharacterName(), "Player");
    EXPECT_EQ(g_game.getWorldName(), "Record");
    EXPECT_EQ(events(), Lines{});
}

class GamePing : public GameFixture
{
protected:
    // Leaves the clock at its start with nothing pending, so the times in the tests count from the
    // game start. The sent fight modes and the posted onGameStart are taken here.
    void start(Qmr::GameFeature pingFeature)
    {
        login({pingFeature});
        enterGame();
        takeSent();
        g_dispatcher.poll();
        events();
    }
};

TEST_F(GamePing, PingsWaitForTheirAnswerAndFollowItAfterTheDelay)
{
    start(Qmr::GameFeature::LatencyPing);

    advanceTo(999);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
    advanceTo(1000);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{{0x1D}});
    // Unanswered, it holds back every further ping.
    g_game.ping();
    advanceTo(1040);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});

    // Sent at 1000 and answered at 1040 gives 40. The next ping counts from the answer and not
    // from the ping before it, so it is due at 1040 + 1000 = 2040.
    g_game.processPingBack();
    EXPECT_EQ(events(), Lines{"onPingBack(40)"});
    EXPECT_EQ(g_game.getPing(), 40);
    advanceTo(2039);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
    advanceTo(2040);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{{0x1D}});

    // The same round trip again raises nothing, and the next ping still follows.
    advanceTo(2080);
    // Sent at 2040 and answered at 2080, again 40; the next is due at 2080 + 1000 = 3080.
    g_game.processPingBack();
    EXPECT_EQ(events(), Lines{});
    advanceTo(3080);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{{0x1D}});
}

TEST_F(GamePing, AnAnswerNobodyAskedForIsLoggedAndChangesNoValue)
{
    start(Qmr::GameFeature::LatencyPing);
    advanceTo(1000);
    advanceTo(1025);
    g_game.processPingBack();
    EXPECT_EQ(events(), Lines{"onPingBack(25)"});

    LogCapture log;
    // The answer at 1025 put the next ping at 2025, so at 1500 none is open and this answer
    // belongs to nothing. Counting it from the ping at 1000 would give a false 500.
    advanceTo(1500);
    g_game.processPingBack();
    EXPECT_NE(log.take().find("ERROR: got an invalid ping from server"), std::string::npos);
    EXPECT_EQ(events(), Lines{});
    EXPECT_EQ(g_game.getPing(), 25);
}

// A ping the protocol refused because the server had not enabled extended opcodes did count as
// sent, so no ping could ever follow in that session.
TEST_F(GamePing, APingRefusedByTheProtocolIsNotCountedAsSent)
{
    start(Qmr::GameFeature::PingAsExtendedOpcode);
    {
        LogCapture log;
        advanceTo(1000);
        EXPECT_NE(log.take().find("ERROR: Unable to send extended opcode 2, extended opcodes are not enabled"),
                  std::string::npos);
    }
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});

    // This message enables extended opcodes on the client. It is read asynchronously, so the test
    // waits for the flag before it pings.
    m_server->send({0x32, 0x00, 0x00, 0x00});
    ASSERT_TRUE(nettest::runUntil([] { return g_game.getProtocolGame()->isSendExtendedOpcodeEnabled(); }));
    // If the refused ping counted as sent, this call would be held back as one still waiting for
    // its answer.
    g_game.ping();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x32, 0x02, 0x00, 0x00}}));
}

TEST_F(GamePing, NoPingCycleWithoutAPingFeature)
{
    login();
    enterGame();
    takeSent();
    advanceTo(5000);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
    // A direct ping still goes out.
    g_game.ping();
    EXPECT_EQ(takeSent(), std::vector<Bytes>{{0x1D}});
}

class GameConnectionWatch : public GameFixture
{
protected:
    // The server's message reaches the client with the frame clock at `ms`.
    void trafficAt(int64_t ms)
    {
        // Only the clock is set, without advanceTo's poll, so the watch gets no turn from this
        // line. The enter-game message is sent again because its onEnterGame event shows that the
        // client has read it; the test must have watched that event and taken all older ones
        // first.
        g_clock.setMicros((Start + ms) * 1000);
        m_server->send({0x0F});
        Lines seen;
        ASSERT_TRUE(nettest::runUntil([&] {
            for (const std::string& line : events())
                seen.push_back(line);
            return !seen.empty();
        }));
        EXPECT_EQ(seen, Lines{"onEnterGame()"});
    }
};

TEST_F(GameConnectionWatch, SilenceOfFiveSecondsIsReportedOnceAndTrafficEndsItOnce)
{
    m_spy->watchGlobal("g_game", {"onEnterGame"});
    login();
    enterGame();
    g_dispatcher.poll();
    events();

    // Silence counts from 100: at 5000 it has lasted 4900 ms, at 6000 it has lasted 5900 ms, which
    // is past the limit of five seconds.
    trafficAt(100);
    for (int64_t ms = 1000; ms <= 5000; ms += 1000) {
        advanceTo(ms);
        ASSERT_EQ(events(), Lines{}) << ms;
    }
    EXPECT_TRUE(g_game.isConnectionOk());
    advanceTo(6000);
    EXPECT_EQ(events(), Lines{"onConnectionFailing(true)"});
    EXPECT_FALSE(g_game.isConnectionOk());
    advanceTo(7000);
    EXPECT_EQ(events(), Lines{});

    trafficAt(8000);
    // The traffic raised no event but its own; the return of the connection is reported at the
    // watch's next turn.
    advanceTo(8000);
    EXPECT_EQ(events(), Lines{"onConnectionFailing(false)"});
    for (int64_t ms = 9000; ms <= 12000; ms += 1000) {
        advanceTo(ms);
        ASSERT_EQ(events(), Lines{}) << ms;
    }
    // One microsecond short of five seconds after the traffic at 8000. advanceTo takes whole
    // milliseconds, so the clock is set directly.
    g_clock.setMicros((Start + 8000) * 1000 + 4'999'999);
    EXPECT_TRUE(g_game.isConnectionOk());
    // Exactly five seconds is silence.
    advanceTo(13000);
    EXPECT_FALSE(g_game.isConnectionOk());
    EXPECT_EQ(events(), Lines{"onConnectionFailing(true)"});

    // Ending the game during a failure also closes the failure for the scripts, after onGameEnd.
    // The connection is still not ok afterwards: the event ends the warning and does not mean that
    // traffic came back.
    g_game.processGameEnd();
    EXPECT_EQ(events(), (Lines{"onGameEnd()", "onConnectionFailing(false)"}));
    EXPECT_FALSE(g_game.isConnectionOk());
}

TEST_F(GameConnectionWatch, WithoutAProtocolTheConnectionIsNotOk)
{
    EXPECT_FALSE(g_game.isConnectionOk());
    // A second start replaces the first one's watch instead of leaving it running past the end.
    g_game.processGameStart();
    g_game.processGameStart();
    // Without a protocol the first turn of the watch fails at once, with no wait for five seconds.
    advanceTo(1000);
    EXPECT_EQ(events(), (Lines{"onGameStart()", "onGameStart()", "onConnectionFailing(true)"}));
    g_game.processGameEnd();
    EXPECT_EQ(events(), (Lines{"onGameEnd()", "onConnectionFailing(false)"}));
    // The reset cancelled the watch.
    advanceTo(3000);
    EXPECT_EQ(events(), Lines{});
}

TEST_F(GameSession, CancellingALoginAttemptDisconnectsWithoutAGameEnd)
{
    login();
    events();
    // The attempt never went online, so there is no onGameEnd, but the server still gets the 0x14.
    // The protocol is let go at once, so the bytes are read with takeSentUntilEnd.
    g_game.cancelLogin();
    EXPECT_EQ(takeSentUntilEnd(), std::vector<Bytes>{{0x14}});
    EXPECT_EQ(events(), Lines{});
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    EXPECT_FALSE(g_game.isLogging());
    // Nothing left to cancel.
    g_game.cancelLogin();
}

TEST_F(GameSession, CancellingAnOnlineSessionEndsTheGameFirst)
{
    login();
    enterGame();
    takeSent();
    g_dispatcher.poll();
    events();

    g_game.cancelLogin();
    EXPECT_EQ(events(), Lines{"onGameEnd()"});
    EXPECT_EQ(takeSentUntilEnd(), std::vector<Bytes>{{0x14}});
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    EXPECT_EQ(g_game.getLocalPlayer(), nullptr);
    EXPECT_EQ(g_game.getCharacterName(), "");
    EXPECT_EQ(g_game.getWorldName(), "");
    EXPECT_EQ(g_app.getTargetFps(), 60);
}

TEST_F(GameSession, LogoutsDoNothingOffline)
{
    // First with no session at all, then during a login: neither state is online, so the running
    // attempt must keep its protocol.
    g_game.safeLogout();
    g_game.forceLogout();

    login();
    const ProtocolGamePtr attempt = g_game.getProtocolGame();
    g_game.safeLogout();
    g_game.forceLogout();
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
    EXPECT_EQ(g_game.getProtocolGame(), attempt);
    EXPECT_EQ(events(), Lines{});
}

TEST_F(GameSession, ASafeLogoutOnlyAsksAndAForcedOneEndsTheSession)
{
    login();
    enterGame();
    takeSent();
    g_dispatcher.poll();
    events();

    // The safe logout sends its request and leaves the game online, without an event. The forced
    // one sends the same byte but ends the game at once, without an answer.
    g_game.safeLogout();
    EXPECT_EQ(takeSent(), std::vector<Bytes>{{0x14}});
    EXPECT_TRUE(g_game.isOnline());
    EXPECT_EQ(events(), Lines{});

    g_game.forceLogout();
    EXPECT_EQ(events(), Lines{"onGameEnd()"});
    EXPECT_EQ(takeSentUntilEnd(), std::vector<Bytes>{{0x14}});
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
}

TEST_F(GameSession, TheServersPingPendingGameAndAwareRangeAnswers)
{
    login();
    g_game.processPendingGame();
    g_game.processPing();
    EXPECT_EQ(events(), (Lines{"onPendingGame()", "onPing()"}));
    // Asking for another aware range needs a game action and the feature.
    g_game.changeMapAwareRange(10, 8);
    // The two answers leave during the login already: 0x0F for the pending game and 0x1E for the
    // ping. The aware range request is missing because the game is not online yet.
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x0F}, {0x1E}}));

    enterGame();
    takeSent();
    g_game.changeMapAwareRange(10, 8);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
    g_game.enableFeature(Qmr::GameFeature::AwareRangeRequest);
    g_game.changeMapAwareRange(10, 8);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x33, 10, 8}}));
}

TEST_F(GameSession, TheGameEndResetsTheSessionAndKeepsWhatOutlivesIt)
{
    // The walk steps and the tile callback must outlive the game end. Their values differ from
    // those the fixture restores after the test, 1 and false, so a reset would show.
    g_game.setPingDelay(300);
    g_game.setWalkMaxSteps(0);
    g_game.enableTileThingLuaCallback(true);
    login({Qmr::GameFeature::LatencyPing});
    g_game.setServerBeat(100);
    g_game.setCanReportBugs(true);
    g_game.setGMActions({1, 2});
    g_game.processVipStateChange(7, 1);
    enterGame();
    g_map.setAwareRange(AwareRange{1, 1, 1, 1});
    // The first ping is due after the delay of 300; its answer at 320 gives a ping of 20, so the
    // -1 after the end is a real change. The next ping would be due at 620, long before 2000.
    advanceTo(300);
    advanceTo(320);
    g_game.processPingBack();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xA0, 2, 0, 1}, {0x1D}}));

    g_game.processGameEnd();
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_EQ(g_game.getServerBeat(), 50);
    EXPECT_FALSE(g_game.canReportBugs());
    EXPECT_FALSE(g_game.isGM());
    EXPECT_TRUE(g_game.getVips().empty());
    EXPECT_EQ(g_game.getPing(), -1);
    EXPECT_EQ(g_game.getLocalPlayer(), nullptr);
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7}));
    EXPECT_EQ(g_game.getFightMode(), Qmr::FightModes::Balanced);
    EXPECT_TRUE(g_game.isSafeFight());
    EXPECT_EQ(g_game.getProtocolVersion(), Version);
    EXPECT_TRUE(g_game.getFeature(Qmr::GameFeature::LatencyPing));
    EXPECT_EQ(g_game.getWalkMaxSteps(), 0);
    EXPECT_TRUE(g_game.isTileThingLuaCallbackEnabled());
    // The game end does not release the protocol; the connection's own end does.
    EXPECT_NE(g_game.getProtocolGame(), nullptr);
    // The ping cycle is over.
    advanceTo(2000);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
}

// The reset of the game end closes every open container: each is marked closed and hears
// "onClose" after the scripts heard of the end, and the table is emptied; a reset with nothing
// open raises nothing.
TEST_F(GameSession, TheResetClosesEveryOpenContainer)
{
    login();
    enterGame();
    events();
    // Holds the containers past the reset, which drops them from the game's table, so that they
    // can still be asked whether they are closed.
    std::vector<ContainerPtr> open;
    for (const uint8_t id : {0, 3}) {
        auto container = std::make_shared<Container>(id, 8, "bag " + std::to_string(id), nullptr, false, true, false,
                                                     0, 0);
        ASSERT_EQ(g_game.setContainer(id, container), nullptr);
        m_spy->watchObject(container, "onClose");
        open.push_back(std::move(container));
    }

    g_game.processGameEnd();
    for (const ContainerPtr& container : open)
        EXPECT_TRUE(container->isClosed()) << container->getName();
    EXPECT_EQ(events(), (Lines{"onGameEnd()", "onClose()", "onClose()"}));
    EXPECT_TRUE(g_game.getContainers().empty());
    EXPECT_EQ(g_game.getContainer(3), nullptr);

    // Called directly, the reset raises no onGameEnd either; that event comes with processGameEnd.
    g_game.resetGameStates();
    EXPECT_EQ(events(), Lines{});
}

TEST_F(GameSession, AVipStateChangeOfAnUnknownIdMakesAnEmptyRecord)
{
    g_game.processVipStateChange(42, 3);
    EXPECT_EQ(events(), Lines{"onVipStateChange(42, 3, {})"});
    const auto vips = g_game.getVips();
    ASSERT_EQ(vips.size(), 1u);
    EXPECT_EQ(vips.at(42), (Game::Vip{"", 3, "", 0, false, {}}));
    ASSERT_EQ(run("local v = g_game.getVips()[42] return #v, v[2], v[5], #v[6]"), 4);
    // The results are popped from the top of the stack, so in reverse: #v[6] = 0, v[5] = false,
    // v[2] = 3, #v = 6. A record reaches the scripts as a list of six fields, the groups being a
    // list of their own.
    EXPECT_EQ(g_lua.popInteger(), 0);
    EXPECT_FALSE(g_lua.popBoolean());
    EXPECT_EQ(g_lua.popInteger(), 3);
    EXPECT_EQ(g_lua.popInteger(), 6);
}

TEST_F(GameSession, CreatureNamesAreCapitalisedOnlyUnderTheFeature)
{
    // A letter is raised at the start and after a space; a hyphen does not begin a word, repeated
    // spaces stay and no letter is lowered. The leading "ä" stays as it is, while "ok" after it
    // becomes "Ok".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"old  man", "Old  Man"}, {"anna-maria", "Anna-maria"}, {"", ""}, {" x", " X"}, {"ärger ok", "ärger Ok"},
        {"OLD mAN", "OLD MAN"},
    };
    for (const auto& [name, capitalised] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(g_game.formatCreatureName(name), name);
        g_game.enableFeature(Qmr::GameFeature::CapitalizeCreatureNames);
        EXPECT_EQ(g_game.formatCreatureName(name), capitalised);
        g_game.disableFeature(Qmr::GameFeature::CapitalizeCreatureNames);
    }
}

TEST_F(GameSession, TheOperatingSystemIsLinuxUnlessTheScriptsSetAnother)
{
    EXPECT_EQ(g_game.getOs(), 10);
    g_game.setCustomOs(Qmr::OperatingSystem_t::Windows);
    EXPECT_EQ(g_game.getOs(), 11);
    g_game.setCustomOs(Qmr::OperatingSystem_t::Mac);
    EXPECT_EQ(g_game.getOs(), 12);
}

using GameScript = GameFixture;

// Start scripts switch features by number: the numbers the store, coin balance and market layouts
// are known by turn on exactly those switches and no others.
TEST_F(GameScript, FeatureNumbersOfTheStoreAndMarketLayoutsHold)
{
    const std::vector<std::pair<int, Qmr::GameFeature>> cases = {
        {74, Qmr::GameFeature::StoreExtendedLayout},
        {92, Qmr::GameFeature::ExtraCoinBalance},
        {110, Qmr::GameFeature::MarketDetailField16},
    };
    for (const auto& [number, feature] : cases) {
        SCOPED_TRACE(number);
        // Changing the client version clears the features, but an equal version keeps them.
        // Setting 1100 and then 1200 makes sure of a change whatever version was in force, so each
        // round begins with no switch on. The wrapping function turns the statements into one
        // expression for eval.
        EXPECT_EQ(eval(fmt::format("(function() g_game.setClientVersion(1100) g_game.setClientVersion(1200) "
                                   "g_game.enableFeature({}) return tostring(g_game.getFeature({})) end)()",
                                   number, number)),
                  "true");
        EXPECT_TRUE(g_game.getFeature(feature));
        for (int bit = 0; bit < 128; ++bit) {
            if (bit != number) {
                ASSERT_FALSE(g_game.getFeature(Qmr::GameFeature(bit))) << bit;
            }
        }
    }
}

TEST_F(GameScript, TheSessionFunctionsAnswerThroughTheTable)
{
    EXPECT_EQ(errorOf("g_game.loginWorld('a', 'p', 'W', '127.0.0.1', 7171, 'C', '', '', '')"),
              "C++ call failed: Must set a valid game protocol version before logging.");
    EXPECT_EQ(errorOf("g_game.setClientVersion(739)"), "C++ call failed: Client version 739 not supported");
    // The version comes before the feature, as a change of version would clear it.
    EXPECT_EQ(eval("(function() g_game.setClientVersion(1100) g_game.enableFeature(5) "
                   "return tostring(g_game.getFeature(5)) .. g_game.getClientVersion() end)()"),
              "true1100");
    EXPECT_EQ(eval("(function() local u = g_game.getUnjustifiedPoints() return u.killsDay .. u.killsDayRemaining .. "
                   "u.killsWeek .. u.killsWeekRemaining .. u.killsMonth .. u.killsMonthRemaining .. u.skullTime "
                   "end)()"),
              "0000000");
    g_game.setGMActions({3, 250});
    EXPECT_EQ(eval("table.concat(g_game.getGMActions(), ' ')"), "3 250");
    // Reads as true, 10, 50 and -1: a GM, the default system, the default beat and no ping
    // measured yet.
    EXPECT_EQ(eval("tostring(g_game.isGM()) .. g_game.getOs() .. g_game.getServerBeat() .. g_game.getPing()"),
              "true1050-1");
    // Reads as 2, 0, true and 0; the first three are the values the message 0xA0, 2, 0, 1 carries
    // at the game start.
    EXPECT_EQ(eval("g_game.getFightMode() .. g_game.getChaseMode() .. tostring(g_game.isSafeFight()) .. "
                   "g_game.getPVPMode()"),
              "20true0");
    EXPECT_EQ(eval("tostring(g_game.getLocalPlayer()) .. tostring(g_game.getProtocolGame()) .. "
                   "tostring(g_game.isOnline()) .. tostring(g_game.isLogging())"),
              "nilnilfalsefalse");
}

} // namespace
