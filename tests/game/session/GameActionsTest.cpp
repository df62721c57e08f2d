// The player's walking, combat and mode requests: the bytes the fake server receives and the events
// the scripts see, on a real session, map and local player.
#include "game/session/Game.h"

#include "engine/net/NetworkContext.h"
#include "game/map/Tile.h"
#include "game/session/ProtocolGame.h"
#include "tests/game/session/GameActionsFixture.h"
#include "tools/gameserver/FrameReference.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using gameserver::MsgBuilder;
using Direction = Qmr::Direction;
using Bytes = gameserver::Bytes;
using Feature = Qmr::GameFeature;

class GameActions : public GameActionsFixture
{
};

CreaturePtr typingCreature(bool typing)
{
    const auto creature = std::make_shared<Monster>();
    creature->setTyping(typing);
    return creature;
}

Bytes built(const MsgBuilder& builder)
{
    return builder.build();
}

// Every action before the game starts, and after it ended, sends nothing and raises nothing; walk
// answers false, also to the scripts.
TEST_F(GameActions, WithoutAGameNothingIsSent)
{
    const auto everyAction = [] {
        EXPECT_FALSE(g_game.walk(Direction::North));
        g_game.forceWalk(Direction::North);
        g_game.autoWalk({Direction::North}, Position(100, 100, 7));
        g_game.turn(Direction::North);
        g_game.stop();
        g_game.attack(std::make_shared<Monster>());
        g_game.follow(std::make_shared<Monster>());
        g_game.cancelAttackAndFollow();
        g_game.setFightMode(Qmr::FightModes::Offensive);
        g_game.setChaseMode(Qmr::ChaseModes::Chase);
        g_game.setSafeFight(false);
        g_game.setPVPMode(Qmr::PVPModes::Pvp2);
        g_game.look(std::make_shared<Monster>());
        g_game.requestOutfit();
        g_game.mount(true);
        g_game.sendGmTeleport(Position(1, 2, 3));
        EXPECT_EQ(g_game.open(Item::create(0), nullptr), -1);
        const auto typing = std::make_shared<Monster>();
        typing->setTyping(true);
        typing->sendTyping();
    };
    everyAction();
    EXPECT_EQ(eval("tostring(g_game.walk(0))"), "false");

    // Logging in, not yet online.
    connect(Version, {Feature::PvpModeByte, Feature::OutfitMount});
    everyAction();
    EXPECT_EQ(events(), Lines{});
    EXPECT_EQ(g_game.getFightMode(), Qmr::FightModes::Balanced);
    enterGame();
    // Only the fight modes of the start.
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xA0, 2, 0, 1, 0}}));

    // After the game end only the logout went out.
    g_game.forceLogout();
    everyAction();
    EXPECT_EQ(takeSentUntilEnd(), (std::vector<Bytes>{{0x14}}));
    EXPECT_EQ(events(), Lines{"onGameEnd()"});
}

TEST_F(GameActions, WalkingAndTurningSendTheirOneByteMessages)
{
    start(Version);
    struct Case
    {
        std::string call;
        std::function<void()> act;
        std::vector<Bytes> sent;
        Lines events;
    };
    const std::vector<Case> cases = {
        {"walk North", [] { EXPECT_TRUE(g_game.walk(Direction::North)); }, {{0x65}}, {"onWalk(0)", "onForceWalk(0)"}},
        {"walk SouthWest", [] { EXPECT_TRUE(g_game.walk(Direction::SouthWest)); }, {{0x6C}},
         {"onWalk(6)", "onForceWalk(6)"}},
        {"walk Invalid", [] { EXPECT_FALSE(g_game.walk(Direction::Invalid)); }, {}, {}},
        {"walk 9", [] { EXPECT_FALSE(g_game.walk(Direction{9})); }, {}, {}},
        {"forceWalk Invalid", [] { g_game.forceWalk(Direction::Invalid); }, {}, {"onForceWalk(8)"}},
        {"turn West", [] { g_game.turn(Direction::West); }, {{0x72}}, {}},
        {"turn NorthEast", [] { g_game.turn(Direction::NorthEast); }, {}, {}},
        {"stop", [] { g_game.stop(); }, {{0x69}}, {}},
        // A creature's typing notice: 0x38 and the typing byte.
        {"typing", [] { typingCreature(true)->sendTyping(); }, {{0x38, 0x01}}, {}},
        {"not typing", [] { typingCreature(false)->sendTyping(); }, {{0x38, 0x00}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        c.act();
        EXPECT_EQ(takeSent(), c.sent);
        EXPECT_EQ(events(), c.events);
    }

    // The eight directions in their order, each one byte: 0x69 between them is the stop.
    const Bytes walks = {0x65, 0x66, 0x67, 0x68, 0x6A, 0x6B, 0x6C, 0x6D};
    const Bytes turns = {0x6F, 0x70, 0x71, 0x72};
    for (int d = 0; d < 8; ++d) {
        g_game.forceWalk(Direction(d));
        g_game.turn(Direction(d));
    }
    std::vector<Bytes> expected;
    for (int d = 0; d < 8; ++d) {
        expected.push_back({walks[d]});
        if (d < 4)
            expected.push_back({turns[d]});
    }
    EXPECT_EQ(takeSent(), expected);
}

// The walk a key press makes leaves within the logic-loop iteration that ran it: the network poll
// after the dispatcher writes it, with no further poll.
TEST_F(GameActions, AWalkLeavesInTheSameLogicIteration)
{
    start(Version);
    const size_t before = m_server->messages().size();
    g_dispatcher.addEvent([] { g_game.walk(Direction::North); });
    netcontext::poll();
    g_dispatcher.poll();
    netcontext::poll();
    EXPECT_TRUE(m_server->messages().size() > before || m_server->unreadBytes() > 0);
    ASSERT_TRUE(nettest::runUntil([&] { return m_server->messages().size() > before; }));
    EXPECT_EQ(m_server->messages().back(), Bytes{0x65});
}

// At 1405 a request leaves in the block frame of its version: the padding count first, XTEA with the
// key of the login, the length in 8-byte blocks, and the word before the blocks: the checksum over
// them or, when sequenced, the number of the frame since the login. Each frame is compared whole
// with the reference frame of the same payload.
struct FrameCase
{
    const char* name;
    std::vector<Feature> features;
    gameserver::Switches switches;
};

class GameActionsFrame : public GameActions, public testing::WithParamInterface<FrameCase>
{
};

TEST_P(GameActionsFrame, RequestsLeaveInTheFrameOfTheirVersion)
{
    const FrameCase& c = GetParam();
    connect(1405, c.features);
    // From 1405 the client drops the first byte of the server's first message.
    m_server->send({0x00, 0x0F});
    ASSERT_TRUE(nettest::runUntil([] { return g_game.isOnline(); }));
    // The start's fight modes come after the login.
    ASSERT_TRUE(nettest::runUntil([this] { return m_server->frames().size() == 2; }));
    const size_t before = m_server->frames().size();
    g_game.turn(Direction::East);
    g_game.autoWalk({Direction::North, Direction::East, Direction::South, Direction::West, Direction::North,
                     Direction::East, Direction::South, Direction::West},
                    Position(100, 100, 7));
    ASSERT_TRUE(nettest::runUntil([&] { return m_server->frames().size() == before + 2; }));
    EXPECT_TRUE(g_game.isOnline());
    const std::vector<Bytes> payloads = {{0x70}, {0x64, 8, 3, 1, 7, 5, 3, 1, 7, 5}};
    for (size_t i = 0; i < payloads.size(); ++i) {
        const size_t frame = before + i;
        // The login's frame is the last one without a sequence number.
        const auto expected = gameserver::referenceClientFrame(1405, c.switches, m_server->xteaKey(), payloads[i],
                                                               static_cast<uint32_t>(frame - 1));
        EXPECT_EQ(m_server->frames()[frame], expected) << "frame " << frame;
        EXPECT_EQ(m_server->messages()[frame], payloads[i]) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(At1405, GameActionsFrame,
                         testing::Values(FrameCase{"Checksum",
                                                   {Feature::RsaXteaLogin, Feature::PacketChecksum},
                                                   {.checksum = true, .xtea = true}},
                                         FrameCase{"Sequenced",
                                                   {Feature::RsaXteaLogin, Feature::PacketChecksum,
                                                    Feature::PacketSequencing},
                                                   {.checksum = true, .sequenced = true, .xtea = true}}),
                         [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

class GameAutoWalk : public GameActions
{
protected:
    // Online with the local player on a ground row from (95, 100, 7) to (105, 100, 7), standing at
    // (100, 100, 7).
    void SetUp() override
    {
        GameActions::SetUp();
        start(Version);
        loadThings();
        g_map.setCentralPosition(Position(100, 100, 7));
        for (int x = 95; x <= 105; ++x)
            itemAt(m_ground, Position(x, 100, 7));
        m_player = g_game.getLocalPlayer();
        m_player->setSpeed(750);
        g_map.addThing(m_player, Position(100, 100, 7));
        g_dispatcher.poll();
        events();
    }

    // The player put on the map here is none of the map's known creatures, so the map's clean does
    // not end a step it is still in: that step would keep the player and its walking tile holding
    // each other past the program's end.
    void TearDown() override
    {
        if (m_player)
            m_player->stopWalk();
        m_player.reset();
        GameActions::TearDown();
    }

    // Runs the clock millisecond by millisecond until the player's step animation has ended.
    void finishStep()
    {
        int64_t ms = g_clock.millis() - Start;
        for (int i = 0; i < 1000 && m_player->isWalking(); ++i)
            advanceTo(++ms);
        ASSERT_FALSE(m_player->isWalking());
    }

    LocalPlayerPtr m_player;
};

TEST_F(GameAutoWalk, StepCodesAndTheLengthLimit)
{
    const std::vector<Direction> eight = {Direction::North,     Direction::East,      Direction::South,
                                          Direction::West,      Direction::NorthEast, Direction::SouthEast,
                                          Direction::SouthWest, Direction::NorthWest, Direction{9}};
    g_game.autoWalk(eight, Position(1, 1, 7));
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x64, 9, 3, 1, 7, 5, 2, 8, 6, 4, 0}}));
    EXPECT_EQ(events(), Lines{"onAutoWalk(LocalPlayer, {0, 1, 2, 3, 4, 5, 6, 7, 9})"});

    // 127 steps are allowed; 128 log the error and send nothing; none send nothing.
    g_game.autoWalk(std::vector<Direction>(127, Direction::West), Position(1, 1, 7));
    Bytes longest = {0x64, 127};
    longest.insert(longest.end(), 127, 5);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{longest});
    events();
    {
        nettest::LogLines log;
        g_game.autoWalk(std::vector<Direction>(128, Direction::West), Position(1, 1, 7));
        const auto lines = log.take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("ERROR: Auto walk path too great"), std::string::npos) << lines[0];
    }
    g_game.autoWalk({}, Position(1, 1, 7));
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
    EXPECT_EQ(events(), Lines{});
}

// The first step is predicted only when the next square has a tile, the newest predicted position
// is the start, the tile is walkable with its creatures, the player is not in a step animation and
// may walk (its walk lock aside). Each condition fails in turn.
struct PredictionCase
{
    enum class Arrange
    {
        Nothing,
        WalkLock,
        CreatureAhead,
        NoStepsLeft
    };
    const char* name;
    bool preWalkFirst;
    bool finishFirst;
    Arrange arrange;
    Direction first;
    Position start;
    bool predicted;
};

class GameAutoWalkPrediction : public GameAutoWalk, public testing::WithParamInterface<PredictionCase>
{
};

TEST_P(GameAutoWalkPrediction, TheFirstStepIsPredictedOnlyWhenEveryConditionHolds)
{
    const PredictionCase& c = GetParam();
    if (c.preWalkFirst) {
        m_player->preWalk(Direction::East);
        if (c.finishFirst)
            ASSERT_NO_FATAL_FAILURE(finishStep());
    }
    switch (c.arrange) {
    case PredictionCase::Arrange::Nothing:
        break;
    case PredictionCase::Arrange::WalkLock:
        m_player->lockWalk();
        break;
    case PredictionCase::Arrange::CreatureAhead:
        creatureAt(0x40000001, Position(102, 100, 7));
        break;
    case PredictionCase::Arrange::NoStepsLeft:
        g_game.setWalkMaxSteps(0);
        break;
    }
    const size_t before = m_player->getPreWalks().size();
    g_game.autoWalk({c.first, Direction::South}, c.start);
    const Position expected = c.start.translatedToDirection(c.first);
    if (c.predicted) {
        ASSERT_EQ(m_player->getPreWalks().size(), before + 1);
        EXPECT_EQ(m_player->getPreWalks().back().toString(), expected.toString());
    } else {
        EXPECT_EQ(m_player->getPreWalks().size(), before);
    }
    // The path goes out whatever the prediction did.
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x64, 2, c.first == Direction::East ? uint8_t(1) : uint8_t(3), 7}}));
}

using Arrange = PredictionCase::Arrange;
const Position AfterStep(101, 100, 7);
const Position Standing(100, 100, 7);

INSTANTIATE_TEST_SUITE_P(
    Conditions, GameAutoWalkPrediction,
    testing::Values(
        PredictionCase{"AllHold", true, true, Arrange::Nothing, Direction::East, AfterStep, true},
        PredictionCase{"AWalkLockDoesNotCount", true, true, Arrange::WalkLock, Direction::East, AfterStep, true},
        PredictionCase{"NoTileAtTheNextSquare", true, true, Arrange::Nothing, Direction::North, AfterStep, false},
        PredictionCase{"NoPredictedPosition", false, true, Arrange::Nothing, Direction::East, Standing, false},
        PredictionCase{"TheNewestPredictionIsNotTheStart", true, true, Arrange::Nothing, Direction::East, Standing,
                       false},
        PredictionCase{"ACreatureOnTheNextSquare", true, true, Arrange::CreatureAhead, Direction::East, AfterStep,
                       false},
        PredictionCase{"InAStepAnimation", true, false, Arrange::Nothing, Direction::East, AfterStep, false},
        PredictionCase{"TheStepLimitIsReached", true, true, Arrange::NoStepsLeft, Direction::East, AfterStep, false}),
    [](const testing::TestParamInfo<PredictionCase>& info) { return std::string(info.param.name); });

class GameCombat : public GameActions
{
protected:
    void startWith(uint16_t version)
    {
        start(version, {Feature::AttackSequenceNumber});
        loadThings();
        for (int x = 100; x <= 102; ++x)
            itemAt(m_ground, Position(x, 100, 7));
        m_first = creatureAt(FirstId, Position(101, 100, 7));
        m_second = creatureAt(SecondId, Position(102, 100, 7));
        g_dispatcher.poll();
        events();
    }

    static Bytes request(uint8_t opcode, uint32_t id, uint32_t sequence)
    {
        return built(MsgBuilder().u8(opcode).u32(id).u32(sequence));
    }

    static constexpr uint32_t FirstId = 0x40000010;
    static constexpr uint32_t SecondId = 0x40000020;
    CreaturePtr m_first;
    CreaturePtr m_second;
};

// From protocol 963 the sequence is the creature's id, and a cancel repeats the last one.
TEST_F(GameCombat, AttackingAgainCancelsAndTheSequenceFollowsTheCreatureFrom963)
{
    startWith(963);
    g_game.attack(m_first);
    EXPECT_TRUE(g_game.isAttacking());
    g_game.attack(m_first);
    EXPECT_FALSE(g_game.isAttacking());
    g_game.cancelAttack();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{request(0xA1, FirstId, FirstId), request(0xA1, 0, FirstId),
                                              request(0xA1, 0, FirstId)}));
    // The cancel with nothing attacked raises nothing.
    EXPECT_EQ(events(), (Lines{fmt::format("onAttackingCreatureChange({}, nil)", FirstId),
                               fmt::format("onAttackingCreatureChange(nil, {})", FirstId)}));

    // The local player is never attacked or followed.
    g_game.attack(g_game.getLocalPlayer());
    g_game.follow(g_game.getLocalPlayer());
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
    EXPECT_EQ(events(), Lines{});
}

// Up to protocol 962 every request counts the sequence up, the cancels too.
TEST_F(GameCombat, TheSequenceCountsUpTo962)
{
    startWith(962);
    g_game.attack(m_first);
    g_game.cancelAttack();
    g_game.follow(m_second);
    g_game.cancelFollow();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{request(0xA1, FirstId, 1), request(0xA1, 0, 2),
                                              request(0xA2, SecondId, 3), request(0xA2, 0, 4)}));
}

// Attacking while following cancels the follow first, and following while attacking cancels the
// attack first: the cancel's message leaves before the request's own.
TEST_F(GameCombat, TheCancelGoesOutBeforeTheRequest)
{
    startWith(963);
    g_game.follow(m_first);
    g_game.attack(m_second);
    g_game.follow(m_first);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{request(0xA2, FirstId, FirstId), request(0xA2, 0, FirstId),
                                              request(0xA1, SecondId, SecondId), request(0xA1, 0, SecondId),
                                              request(0xA2, FirstId, FirstId)}));
    EXPECT_EQ(events(), (Lines{fmt::format("onFollowingCreatureChange({}, nil)", FirstId),
                               fmt::format("onFollowingCreatureChange(nil, {})", FirstId),
                               fmt::format("onAttackingCreatureChange({}, nil)", SecondId),
                               fmt::format("onAttackingCreatureChange(nil, {})", SecondId),
                               fmt::format("onFollowingCreatureChange({}, nil)", FirstId)}));

    // Stopping while following cancels the follow before the stop.
    g_game.stop();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{request(0xA2, 0, FirstId), {0x69}}));
    // Without the feature no sequence is written.
    g_game.disableFeature(Feature::AttackSequenceNumber);
    g_game.attack(m_first);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{built(MsgBuilder().u8(0xA1).u32(FirstId))}));
}

TEST_F(GameCombat, CancelAttackAndFollowClearsBothWithoutTouchingTheSequence)
{
    startWith(962);
    g_game.follow(m_first);
    g_game.setAttackingCreature(m_second);
    // Set directly: no message, the event once.
    g_game.setAttackingCreature(m_second);
    events();
    takeSent();

    g_game.cancelAttackAndFollow();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xBE}}));
    EXPECT_EQ(events(), (Lines{fmt::format("onFollowingCreatureChange(nil, {})", FirstId),
                               fmt::format("onAttackingCreatureChange(nil, {})", SecondId),
                               "onCancelAttackAndFollow()"}));
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr);
    EXPECT_EQ(g_game.getFollowingCreature(), nullptr);
    // The follow counted 1; the next request counts 2.
    g_game.cancelAttack();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{request(0xA1, 0, 2)}));
}

// An attacked creature that leaves the view cancels the attack through its disappear handling; a
// removed creature still stored counts as not attacked and is skipped by the cancels.
TEST_F(GameCombat, ACreatureLeavingTheViewCancelsItsAttack)
{
    startWith(963);
    g_game.attack(m_first);
    takeSent();
    events();
    g_map.removeThing(m_first);
    g_dispatcher.poll();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{request(0xA1, 0, FirstId)}));
    EXPECT_EQ(events(), (Lines{fmt::format("onAttackingCreatureChange(nil, {})", FirstId)}));

    // Stored while removed: not attacked, and the combined cancel leaves it alone.
    g_game.setAttackingCreature(m_first);
    events();
    EXPECT_FALSE(g_game.isAttacking());
    g_game.cancelAttackAndFollow();
    EXPECT_EQ(g_game.getAttackingCreature(), m_first);
    EXPECT_EQ(events(), Lines{"onCancelAttackAndFollow()"});
}

// A script that ends the session from an action's event ends the action there: nothing is sent
// through the protocol the session let go, and nothing breaks.
TEST_F(GameCombat, AnEventThatEndsTheSessionEndsTheAction)
{
    startWith(963);
    g_game.follow(m_first);
    takeSent();
    ASSERT_EQ(run("g_game.onFollowingCreatureChange = function() g_game.forceLogout() end", 0), 0);
    g_game.attack(m_second);
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr);
    // Only the logout left.
    const auto sent = takeSentUntilEnd();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), Bytes{0x14});
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(GameActions, ModesChangeOnlyToANewValueAndSendAllFour)
{
    start(Version);
    g_game.setFightMode(Qmr::FightModes::Balanced);
    g_game.setChaseMode(Qmr::ChaseModes::Stand);
    g_game.setSafeFight(true);
    // Without PvpModeByte the PvP mode does not change at all.
    g_game.setPVPMode(Qmr::PVPModes::Pvp2);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
    EXPECT_EQ(events(), Lines{});
    EXPECT_EQ(g_game.getPVPMode(), Qmr::PVPModes::Pvp0);

    g_game.setFightMode(Qmr::FightModes::Offensive);
    g_game.setChaseMode(Qmr::ChaseModes::Chase);
    g_game.setSafeFight(false);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xA0, 1, 0, 1}, {0xA0, 1, 1, 1}, {0xA0, 1, 1, 0}}));
    EXPECT_EQ(events(), (Lines{"onFightModeChange(1)", "onChaseModeChange(1)", "onSafeFightChange(false)"}));

    g_game.enableFeature(Feature::PvpModeByte);
    g_game.setPVPMode(Qmr::PVPModes::Pvp3);
    g_game.setPVPMode(Qmr::PVPModes::Pvp3);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xA0, 1, 1, 0, 3}}));
    EXPECT_EQ(events(), Lines{"onPVPModeChange(3)"});

    // The scripts' calls reach the same members.
    ASSERT_EQ(run("g_game.setFightMode(3) g_game.attack(nil)", 0), 0);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xA0, 3, 1, 0, 3}, built(MsgBuilder().u8(0xA1).u32(0))}));
}

} // namespace
