#include "game/world/LocalPlayer.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/WorkerPool.h"
#include "game/map/PathFinding.h"
#include "game/map/Tile.h"
#include "tests/game/world/LocalPlayerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// The local player standing on a ground of the map at (100, 100, 7), the map's centre, with steps of
// 200 ms; the clock is driven by the test.
class LocalPlayerWalk : public LocalPlayerTest
{
protected:
    void SetUp() override
    {
        LocalPlayerTest::SetUp();
        g_map.init();
        g_map.setCentralPosition(Position(100, 100, 7));
        grounds(90, 110, 95, 105);
        g_map.addThing(player, Position(100, 100, 7));
        player->setSpeed(750);
        poll();
        record(player, {"onPositionChange", "onWalkFinish", "onCancelWalk", "onAutoWalkFail"});
    }
    void TearDown() override
    {
        g_asyncDispatcher.waitForIdle();
        player->stopAutoWalk();
        g_map.clean();
        g_map.setCentralPosition(Position());
        g_map.resetAwareRange();
        poll();
        LocalPlayerTest::TearDown();
    }

    static void grounds(int x1, int x2, int y1, int y2)
    {
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y)
                g_map.addThing(item(1), Position(x, y, 7));
    }

    // Polls every millisecond from the clock's time to `until`.
    static void runUntil(int64_t until)
    {
        for (int64_t t = g_clock.millis(); t <= until; ++t) {
            at(t);
            poll();
        }
    }

    // Polls millisecond by millisecond until the player's step animation has ended (its updates
    // come every 6 ms of a 200 ms step).
    void finishStep() { finishStep(player); }
    static void finishStep(const LocalPlayerPtr& walker)
    {
        for (int i = 0; i < 300 && walker->isWalking(); ++i) {
            at(g_clock.millis() + 1);
            poll();
        }
        ASSERT_FALSE(walker->isWalking());
    }

    // The server's move of the player: off its tile, the step announced, onto the new one.
    void serverStep(const Position& to) { serverStep(player, to); }
    static void serverStep(const LocalPlayerPtr& walker, const Position& to)
    {
        g_map.getTile(walker->getServerPosition())->removeThing(walker);
        walker->allowAppearWalk();
        g_map.addThing(walker, to);
    }

    // Runs the path search and hands its answer to the player.
    static void searched()
    {
        g_asyncDispatcher.waitForIdle();
        poll();
        poll();
    }
};

TEST_F(LocalPlayerWalk, PreWalkPredictsThePositionAndTheStepLimitHoldsUntilTheServerConfirms)
{
    player->setWalkMaxSteps(2);
    player->setPing(900); // no drop of the prediction within these steps
    at(1000);
    EXPECT_TRUE(player->canWalk());
    player->preWalk(Qmr::Direction::East);
    EXPECT_EQ(events(), "onPositionChange(101,100,7,100,100,7)");
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    EXPECT_EQ(player->getServerPosition(), Position(100, 100, 7));
    EXPECT_FALSE(player->canWalk()) << "the predicted step is still animating";

    finishStep();
    EXPECT_EQ(events(), "onWalkFinish()");
    EXPECT_TRUE(player->canWalk());
    player->preWalk(Qmr::Direction::East);
    finishStep();
    EXPECT_TRUE(player->canWalk()) << "two queued";
    player->preWalk(Qmr::Direction::East);
    finishStep();
    EXPECT_FALSE(player->canWalk()) << "three queued";
    EXPECT_EQ(player->getPreWalks().size(), 3u);

    // The server confirms the oldest: no new animation, no position event, and a step is free again.
    events();
    serverStep(Position(101, 100, 7));
    EXPECT_FALSE(player->isWalking());
    EXPECT_FALSE(player->isServerWalking());
    EXPECT_EQ(events(), "");
    EXPECT_EQ(player->getPreWalks().size(), 2u);
    EXPECT_TRUE(player->canWalk());
    EXPECT_EQ(player->getPosition(), Position(103, 100, 7));

    // A step elsewhere replaces the whole prediction and animates the server's step.
    serverStep(Position(102, 101, 7));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->isServerWalking());
    EXPECT_TRUE(player->isWalking());
    EXPECT_EQ(player->getPosition(), Position(102, 101, 7));
    // The position changed while the prediction still stood: only the prediction told of a move.
    EXPECT_EQ(events(), "");
}

TEST_F(LocalPlayerWalk, WithoutAStepLimitTheNextStepWaitsForTheServer)
{
    player->setWalkMaxSteps(0);
    player->setPing(900);
    player->preWalk(Qmr::Direction::South);
    runUntil(300);
    EXPECT_FALSE(player->canWalk());
    serverStep(Position(100, 101, 7));
    EXPECT_TRUE(player->canWalk());
}

// A start script's handler hears the end of every kind of step: a prediction the server confirms
// while it animates, a step the server drives, and the steps of a player object made anew (as a
// new login makes one) whose event had already been raised once before any script set it.
TEST_F(LocalPlayerWalk, AScriptHandlerHearsTheEndOfConfirmedAndServerDrivenSteps)
{
    player->setPing(900);
    at(1000);
    player->preWalk(Qmr::Direction::East);
    runUntil(1100);
    serverStep(Position(101, 100, 7));
    ASSERT_TRUE(player->isWalking()) << "the confirmation keeps the predicted animation";
    EXPECT_EQ(events(), "onPositionChange(101,100,7,100,100,7)");
    finishStep();
    EXPECT_EQ(events(), "onWalkFinish()");

    serverStep(Position(101, 101, 7));
    ASSERT_TRUE(player->isServerWalking());
    finishStep();
    EXPECT_EQ(events(), "onPositionChange(101,101,7,101,100,7) onWalkFinish()");

    // The new object: one step nobody hears, then the script sets its handler.
    const LocalPlayerPtr fresh = std::make_shared<LocalPlayer>();
    fresh->setOutfit(lookOf(1), false);
    fresh->setPosition(Position(100, 100, 7));
    fresh->setSpeed(750);
    fresh->setPing(900);
    g_map.removeThing(player);
    g_map.setLocalPlayer(fresh);
    g_map.addThing(fresh, Position(100, 100, 7));
    fresh->preWalk(Qmr::Direction::South);
    finishStep(fresh);
    setGlobal("fresh", fresh);
    run("fresh.onWalkFinish = function(self) events[#events + 1] = 'fresh finished' end");
    serverStep(fresh, Position(100, 99, 7));
    ASSERT_TRUE(fresh->isWalking());
    finishStep(fresh);
    EXPECT_EQ(events(), "fresh finished");

    run("fresh = nil");
    g_map.removeThing(fresh);
    g_map.setLocalPlayer(player);
}

TEST_F(LocalPlayerWalk, WalkLockBlocksUnlessIgnored)
{
    at(1000);
    player->lockWalk(100);
    player->lockWalk(50); // never shortened
    EXPECT_TRUE(player->isWalkLocked());
    EXPECT_FALSE(player->canWalk(false));
    EXPECT_TRUE(player->canWalk(true));
    at(1100);
    EXPECT_FALSE(player->isWalkLocked());
    player->lockWalk(100);
    player->unlockWalk();
    EXPECT_TRUE(player->canWalk(false));
}

// The prediction is dropped after min(1000, max(step, ping) + 100) ms unless the server confirms it.
TEST_F(LocalPlayerWalk, AnUnconfirmedPredictionIsDroppedAfterTheAdjustDelay)
{
    const struct
    {
        uint16_t speed;
        int64_t ping;
        int64_t delay;
    } cases[] = {{750, 50, 300}, {158, 50, 1000}, {0, 0, 100}, {0, -1, 100}};
    int64_t now = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        player->setSpeed(c.speed);
        player->setPing(c.ping);
        now += 5000;
        at(now);
        poll();
        player->preWalk(Qmr::Direction::North);
        runUntil(now + c.delay - 1);
        EXPECT_TRUE(player->isPreWalking());
        runUntil(now + c.delay);
        EXPECT_FALSE(player->isPreWalking());
        EXPECT_EQ(player->getPosition(), Position(100, 100, 7));
        player->stopWalk();
    }
}

TEST_F(LocalPlayerWalk, CancelsDuringAnAutoWalkRetryFourTimesThenGiveUp)
{
    player->autoWalk(Position(105, 100, 7));
    EXPECT_TRUE(player->isAutoWalking());
    EXPECT_TRUE(player->isWalkLocked());
    events();
    for (int i = 0; i < 4; ++i)
        player->cancelWalk(Qmr::Direction::West);
    EXPECT_EQ(events(), "");
    EXPECT_EQ(player->getAutoWalkRetries(), 4);
    EXPECT_EQ(player->getDirection(), Qmr::Direction::South);
    player->cancelWalk(Qmr::Direction::West);
    EXPECT_EQ(events(), "onCancelWalk(3)");
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(player->getDirection(), Qmr::Direction::West);
    EXPECT_EQ(playerSession.stops, 5);

    // A server step resets the count.
    player->autoWalk(Position(105, 100, 7));
    for (int i = 0; i < 3; ++i)
        player->cancelWalk(Qmr::Direction::West);
    serverStep(Position(101, 100, 7));
    EXPECT_EQ(player->getAutoWalkRetries(), 0);
    player->cancelWalk(Qmr::Direction::West);
    EXPECT_EQ(events(), "onPositionChange(101,100,7,100,100,7)");

    // The retry searches again after 200 ms and hands the path over.
    searched();
    playerSession.autoWalks.clear();
    at(g_clock.millis() + 200);
    poll();
    searched();
    ASSERT_EQ(playerSession.autoWalks.size(), 1u);
    EXPECT_EQ(playerSession.autoWalks[0].start, Position(101, 100, 7));
    EXPECT_EQ(playerSession.autoWalks[0].directions.size(), 4u);
}

TEST_F(LocalPlayerWalk, AutoWalkHandsAtMost127StepsAndFailsWithTheSearchResult)
{
    // A corridor 200 squares long inside a widened aware range.
    g_map.setAwareRange({120, 6, 120, 7});
    grounds(101, 300, 100, 100);
    EXPECT_TRUE(player->autoWalk(Position(300, 100, 7)));
    searched();
    ASSERT_EQ(playerSession.autoWalks.size(), 1u);
    EXPECT_EQ(playerSession.autoWalks[0].directions, std::vector<Qmr::Direction>(127, Qmr::Direction::East));
    EXPECT_EQ(playerSession.autoWalks[0].start, Position(100, 100, 7));
    EXPECT_TRUE(player->isAutoWalking()) << "the destination stays until the player reaches it";

    // Arrival ends it.
    player->setPosition(Position(300, 100, 7));
    EXPECT_FALSE(player->isAutoWalking());

    // No way: the auto-walk fails with the result.
    events();
    player->autoWalk(Position(100, 100, 6));
    searched();
    EXPECT_EQ(events(), "onAutoWalkFail(" + std::to_string(int(Qmr::PathFindResult::NoWay)) + ")");
    EXPECT_FALSE(player->isAutoWalking());

    // To its own position: nothing is searched.
    EXPECT_TRUE(player->autoWalk(Position(300, 100, 7)));
    EXPECT_FALSE(player->isAutoWalking());
    searched();
    EXPECT_EQ(playerSession.autoWalks.size(), 1u);

    // A stop before the answer drops it.
    player->autoWalk(Position(250, 100, 7));
    player->stopAutoWalk();
    searched();
    EXPECT_EQ(playerSession.autoWalks.size(), 1u);
    EXPECT_EQ(events(), "");
}

TEST_F(LocalPlayerWalk, AnotherCreatureOnThePredictedSquareCancelsTheStep)
{
    player->setPing(900);
    const auto other = std::make_shared<Creature>();
    other->setOutfit(lookOf(1), false);
    other->setSpeed(750);
    g_map.addThing(other, Position(99, 101, 7));
    poll();
    player->preWalk(Qmr::Direction::South);
    events();
    // The other one steps onto the square the player predicted.
    g_map.getTile(Position(99, 101, 7))->removeThing(other);
    other->allowAppearWalk();
    g_map.addThing(other, Position(100, 101, 7));
    runUntil(150);
    EXPECT_EQ(events(), "onWalkFinish() onCancelWalk(8)");
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_EQ(player->getDirection(), Qmr::Direction::South);
    EXPECT_TRUE(player->isWalkLocked());
}

TEST_F(LocalPlayerWalk, StepsOfACameraFollowedPlayerGrowTenMillisecondsPerQueuedStep)
{
    player->setPing(900);
    EXPECT_EQ(player->getStepDuration(true), 200);
    player->setCameraFollowing(true);
    EXPECT_EQ(player->getStepDuration(true), 210);
    player->preWalk(Qmr::Direction::East);
    player->stopWalk();
    player->preWalk(Qmr::Direction::East);
    EXPECT_EQ(player->getStepDuration(true), 220);
}

// The centre's reconcile puts a player missing from its tile onto the centre.
TEST_F(LocalPlayerWalk, TheCentreReconcilesAPlayerMissingFromItsTile)
{
    g_map.getTile(Position(100, 100, 7))->removeThing(player);
    poll();
    events();
    g_map.setCentralPosition(Position(102, 101, 7));
    poll();
    EXPECT_EQ(player->getServerPosition(), Position(102, 101, 7));
    EXPECT_FALSE(player->isRemoved());
    EXPECT_EQ(events(), "onPositionChange(102,101,7,100,100,7)");

    // A player on its tile, or one whose prediction is the centre, stays.
    g_map.addThing(player, Position(102, 101, 7));
    g_map.setCentralPosition(Position(103, 101, 7));
    poll();
    EXPECT_EQ(player->getServerPosition(), Position(102, 101, 7));
}

} // namespace

namespace {

// A pre-walking player leaves the tile it stands on, not the square it predicted.
TEST_F(LocalPlayerWalk, TheMapRemovesAPreWalkingPlayerFromItsServerTile)
{
    player->setPing(900);
    player->preWalk(Qmr::Direction::East);
    EXPECT_TRUE(g_map.removeThing(player));
    const std::vector<ThingPtr>& things = g_map.getTile(Position(100, 100, 7))->getThings();
    EXPECT_EQ(std::find(things.begin(), things.end(), player), things.end());
}

// The player's own square does not stop the reachable-area search the way another creature does.
TEST_F(LocalPlayerWalk, TheReachableAreaSearchWalksThroughThePlayersSquare)
{
    const auto other = std::make_shared<Creature>();
    other->setOutfit(lookOf(1), false);
    g_map.addThing(other, Position(100, 102, 7));
    const Map::ReachableSquares squares = g_map.findEveryPath(Position(100, 101, 7), 1, {});
    EXPECT_EQ(squares.count("100,100,7"), 1u);
    EXPECT_EQ(squares.count("100,102,7"), 0u);
    EXPECT_EQ(squares.count("101,102,7"), 1u);
}

} // namespace
