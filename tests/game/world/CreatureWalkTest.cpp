#include "game/world/Creature.h"

#include "tests/game/world/CreatureFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Counts its walk updates; stops walking at the 100th.
class CountedCreature : public Creature
{
public:
    void onWalking() override
    {
        if (++updates == 100)
            stopWalk();
    }
    int updates = 0;
};

class CreatureWalk : public CreatureTest
{
protected:
    // A creature of outfit 1 (with `phases` animation phases) at (100, 100, 7) and the speed given.
    CreaturePtr walker(uint16_t speed, uint8_t phases = 3)
    {
        g_things.thingTypes(ThingCategory::Creature)[1]->setAnimationPhases(phases);
        const auto creature = std::make_shared<Creature>();
        creature->setOutfit(lookOf(1));
        creature->setPosition(Position(100, 100, 7));
        creature->setSpeed(speed);
        return creature;
    }

    // Polls every millisecond from the clock's time to `until`.
    static void runUntil(int64_t from, int64_t until)
    {
        for (int64_t t = from; t <= until; ++t) {
            at(t);
            poll();
        }
    }

    static Position east(int steps = 1) { return Position(100 + steps, 100, 7); }
};

// Without a tile the ground gives 150; the step is rounded up to the server beat and a diagonal one
// takes three times as long.
TEST_F(CreatureWalk, StepDurationFollowsGroundSpeedBeatAndDiagonalFactor)
{
    const auto creature = walker(220);
    EXPECT_EQ(creature->getStepDuration(true), 700);
    EXPECT_EQ(creature->getStepCache().walkInterval, 16);
    creature->walk(Position(100, 100, 7), Position(101, 99, 7));
    EXPECT_EQ(creature->getStepDuration(false), 2100);
    EXPECT_EQ(creature->getStepDuration(true), 700);
    EXPECT_EQ(creature->getStepCache().groundSpeed, 150);

    // Old clients without the new formula: no rounding, a factor of 2.
    creatureSetup("    force-new-walking-formula: false\n");
    creatureSession.profile.setClientVersion(810);
    const auto old = walker(220);
    old->walk(Position(100, 100, 7), Position(99, 101, 7));
    EXPECT_EQ(old->getStepDuration(true), 681);
    EXPECT_EQ(old->getStepDuration(false), 1362);
    creatureSession.profile.setClientVersion(860);
    const auto newer = walker(220);
    EXPECT_EQ(newer->getStepDuration(true), 700);

    // A beat of 0 is no divisor: the step stays unrounded.
    creatureSession.profile.setServerBeat(0);
    const auto unbeaten = walker(220);
    EXPECT_EQ(unbeaten->getStepDuration(true), 681);
    EXPECT_EQ(walker(0)->getStepDuration(true), 0);

    // 150 x 1000 / 1 does not fit the 16 bits a duration is kept in: it stays at the longest one
    // instead of wrapping round to a short step.
    const auto crawler = walker(1);
    crawler->walk(Position(100, 100, 7), Position(101, 101, 7));
    EXPECT_EQ(crawler->getStepDuration(true), 65535);
    EXPECT_EQ(crawler->getStepDuration(false), 65535);
}

TEST_F(CreatureWalk, ServerFormulaTurnsTheSpeedIntoTheStepSpeed)
{
    creatureSession.profile.set(Qmr::GameFeature::ServerSpeedFormula);
    const auto creature = std::make_shared<Creature>();
    // Before the login message sets the formula, the plain speed stands.
    creature->setSpeed(20);
    EXPECT_EQ(creature->getCalculatedStepSpeed(), 0);

    Creature::speedA = 100;
    Creature::speedB = 10;
    Creature::speedC = 5;
    const auto uncomputed = walker(0);
    Creature::speedA = 0;
    uncomputed->setSpeed(220);
    Creature::speedA = 100;
    // The formula is on but was never computed for this speed: the plain speed is the divisor.
    EXPECT_EQ(uncomputed->getCalculatedStepSpeed(), 0);
    EXPECT_EQ(uncomputed->getStepDuration(true), 700);

    const struct
    {
        uint16_t speed;
        uint16_t stepSpeed;
    } cases[] = {
        {40000, 894}, // doubled modulo 65536 is 14464: the formula sees 7232
        {1, 245},     // floor(100 ln 11 + 5.5)
        {20, 345},    // floor(100 ln 30 + 5.5)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        creature->setSpeed(c.speed);
        EXPECT_EQ(creature->getCalculatedStepSpeed(), c.stepSpeed);
    }
    // 150 x 1000 / 345 = 434, rounded up to the beat.
    EXPECT_EQ(creature->getStepDuration(true), 450);

    Creature::speedC = -10000;
    creature->setSpeed(21);
    EXPECT_EQ(creature->getCalculatedStepSpeed(), 1);
    // A logarithm of a value that is not positive gives the slowest step speed too.
    Creature::speedC = 5;
    Creature::speedB = -20;
    creature->setSpeed(15);
    EXPECT_EQ(creature->getCalculatedStepSpeed(), 1);
}

TEST_F(CreatureWalk, SpeedChangesAreAnnouncedOnce)
{
    creatureSession.profile.set(Qmr::GameFeature::ServerSpeedFormula);
    Creature::speedA = 100;
    Creature::speedB = 10;
    Creature::speedC = 5;
    const auto creature = walker(20);
    record(creature, {"onSpeedChange"});
    Creature::speedA = 200;
    creature->setSpeed(20);
    EXPECT_EQ(creature->getCalculatedStepSpeed(), 345);
    creature->setSpeed(30);
    EXPECT_EQ(events(), "onSpeedChange(30,20)");
}

// The creature is drawn back towards where it came from and glides to its square.
TEST_F(CreatureWalk, StepOffsetsStartOneSquareBackAndEndAtZero)
{
    const struct
    {
        Position to;
        Point start;
        Qmr::Direction facing;
    } cases[] = {
        {Position(101, 100, 7), Point(-32, 0), Qmr::Direction::East},
        {Position(99, 99, 7), Point(32, 32), Qmr::Direction::West},
        {Position(100, 99, 7), Point(0, 32), Qmr::Direction::North},
        {Position(101, 101, 7), Point(-32, -32), Qmr::Direction::East},
        {Position(99, 101, 7), Point(32, -32), Qmr::Direction::West},
    };
    int64_t now = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to.toString());
        at(now);
        const auto creature = walker(220);
        creature->walk(Position(100, 100, 7), c.to);
        EXPECT_TRUE(creature->isWalking());
        EXPECT_EQ(creature->getWalkOffset(), c.start);
        EXPECT_EQ(creature->getXPattern(), uint8_t(c.facing));
        // Updates every 16 ms: at 352 half the pixels are covered, the last one at 704 ends the step.
        runUntil(now, now + 352);
        EXPECT_EQ(creature->getWalkOffset(), Point(c.start.x / 2, c.start.y / 2));
        runUntil(now + 353, now + 703);
        EXPECT_TRUE(creature->isWalking());
        runUntil(now + 704, now + 704);
        EXPECT_FALSE(creature->isWalking());
        EXPECT_EQ(creature->getWalkOffset(), Point(0, 0));
        now += 1000;
    }
}

// A diagonal step covers its pixels in the straight duration and ends then, its feet at rest.
TEST_F(CreatureWalk, DiagonalStepEndsAtTheStraightDurationWithTheFeetAtRest)
{
    const auto creature = walker(220);
    creature->walk(Position(100, 100, 7), Position(101, 99, 7));
    runUntil(0, 600);
    EXPECT_TRUE(creature->isWalking());
    EXPECT_NE(creature->getWalkAnimationPhase(), 0);
    runUntil(601, 704);
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
    EXPECT_EQ(creature->getDirection(), Qmr::Direction::NorthEast);
}

// Feet keep moving between steps within a beat; after a single step they rest one beat later.
TEST_F(CreatureWalk, FeetRestOneServerBeatAfterTheLastStep)
{
    const auto creature = walker(220);
    creature->walk(Position(100, 100, 7), east());
    runUntil(0, 704);
    ASSERT_FALSE(creature->isWalking());
    EXPECT_NE(creature->getWalkAnimationPhase(), 0);
    creature->walk(east(), east(2));
    runUntil(705, 760);
    EXPECT_TRUE(creature->isWalking());
    runUntil(761, 1408);
    EXPECT_FALSE(creature->isWalking());
    runUntil(1409, 1457);
    EXPECT_NE(creature->getWalkAnimationPhase(), 0);
    runUntil(1458, 1458);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
}

// A creature the camera follows is updated at every poll, so that the view scrolls smoothly; the
// others every walk-update interval.
TEST_F(CreatureWalk, ACameraFollowedCreatureIsUpdatedAtEveryPoll)
{
    const auto followed = walker(220);
    followed->setCameraFollowing(true);
    const auto other = walker(220);
    followed->walk(Position(100, 100, 7), east());
    other->walk(Position(100, 100, 7), east());
    runUntil(1, 22); // one pixel takes 21.875 ms
    EXPECT_EQ(followed->getWalkedPixels(), 1);
    EXPECT_EQ(other->getWalkedPixels(), 0);
    runUntil(23, 700);
    EXPECT_FALSE(followed->isWalking());
    EXPECT_TRUE(other->isWalking());
}

// Each update is due the walk-update interval after the one before ran, however late the poll that
// ran it came: polled every 5 ms a 16 ms interval updates every 20 ms (not every 16 on average),
// and the step ends at the first update at or past its 700 ms. In the last case the camera starts
// following the creature in mid-step, which takes its updates to every poll from there.
TEST_F(CreatureWalk, UpdatesAreDueOneIntervalAfterTheLastOneRan)
{
    struct Case
    {
        int pollMillis;
        bool followedFrom300;
        int updates;
        int64_t endMillis;
    };
    const Case cases[] = {{1, false, 45, 704}, {5, false, 36, 700}, {23, false, 32, 713}, {5, true, 96, 700}};
    g_lua.registerClass<CountedCreature, Creature>();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "polls every " << c.pollMillis << " ms"
                                        << (c.followedFrom300 ? ", followed from 300 ms" : ""));
        at(0);
        const auto creature = std::make_shared<CountedCreature>();
        creature->setOutfit(lookOf(1));
        creature->setPosition(Position(100, 100, 7));
        creature->setSpeed(220);
        creature->walk(Position(100, 100, 7), east());
        int64_t now = 0;
        while (creature->isWalking() && now < 5000) {
            now += c.pollMillis;
            at(now);
            if (c.followedFrom300 && now == 300)
                creature->setCameraFollowing(true);
            poll();
        }
        EXPECT_EQ(creature->updates, c.updates);
        EXPECT_EQ(now, c.endMillis);
    }
}

// The program's shutdown runs the posted events until no new ones come, with the clock standing
// still: a followed creature's step must not keep posting its next update there. (Were it to, the
// counted creature stops its walk after 100 updates, so that the test fails instead of hanging.)
TEST_F(CreatureWalk, AFollowedStepLeavesTheDispatcherShutdownAtOnce)
{
    g_lua.registerClass<CountedCreature, Creature>();
    const auto followed = std::make_shared<CountedCreature>();
    followed->setOutfit(lookOf(1));
    followed->setPosition(Position(100, 100, 7));
    followed->setSpeed(220);
    followed->setCameraFollowing(true);
    followed->walk(Position(100, 100, 7), east());
    runUntil(1, 5);
    const int before = followed->updates;
    EXPECT_EQ(before, 6);

    g_dispatcher.shutdown();
    EXPECT_EQ(followed->updates, before);
    g_dispatcher.init();
}

TEST_F(CreatureWalk, TurnDuringAStepIsAppliedAtItsEnd)
{
    const auto creature = walker(220);
    creature->walk(Position(100, 100, 7), east());
    creature->setWalkTurnDirection(Qmr::Direction::North);
    runUntil(0, 703);
    EXPECT_EQ(creature->getDirection(), Qmr::Direction::East);
    runUntil(704, 704);
    EXPECT_EQ(creature->getDirection(), Qmr::Direction::North);
    EXPECT_EQ(creature->getXPattern(), uint8_t(Qmr::Direction::North));
    EXPECT_EQ(creature->getWalkTurnDirection(), Qmr::Direction::Invalid);
}

// Speed 0 leaves a started step running for good, without updates; a new speed moves it on.
TEST_F(CreatureWalk, SpeedZeroLeavesTheStepRunningUntilASpeedArrives)
{
    const auto creature = walker(0);
    creature->walk(Position(100, 100, 7), east());
    runUntil(0, 2000);
    EXPECT_TRUE(creature->isWalking());
    EXPECT_EQ(creature->getWalkOffset(), Point(-32, 0));
    EXPECT_EQ(creature->getWalkedPixels(), 0);

    creature->setSpeed(220);
    EXPECT_FALSE(creature->isWalking()); // the step had long run its time
    EXPECT_EQ(creature->getWalkOffset(), Point(0, 0));

    creature->walk(east(), east(2));
    creature->stopWalk();
    EXPECT_FALSE(creature->isWalking());
}

// The phase interval is the step time over the walking phases, within the limits of the phase
// count and the timed-phases switch.
TEST_F(CreatureWalk, WalkAnimationPhaseIntervalKeepsWithinItsLimits)
{
    const struct
    {
        uint8_t phases;
        bool timed;
        uint16_t speed;
        int interval;
        int walkingPhases;
    } cases[] = {
        {3, false, 220, 205, 2}, // 700 / 2, at most 205
        {2, false, 220, 205, 2}, // two phases are both walking phases
        {2, false, 4000, 25, 2}, // 50 / 2
        {9, false, 220, 80, 8},  // 700 / 8, at most 80
        {9, false, 4000, 20, 8}, // 50 / 8, at least 20
        {9, true, 220, 80, 9},   // 700 / 6
        {9, true, 4000, 30, 9},  // 50 / 6, at least 30
    };
    int64_t now = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.phases) << (c.timed ? " timed " : " ") << c.speed);
        creatureSession.profile.set(Qmr::GameFeature::TimedAnimationPhases, c.timed);
        at(now);
        const auto creature = walker(c.speed, c.phases);
        std::string seen;
        for (int step = 1; step <= c.walkingPhases + 1; ++step) {
            at(now + int64_t(step) * c.interval - 1);
            creature->updateWalkAnimation();
            seen += std::to_string(creature->getWalkAnimationPhase());
            at(now + int64_t(step) * c.interval);
            creature->updateWalkAnimation();
            seen += std::to_string(creature->getWalkAnimationPhase());
        }
        std::string expected;
        for (int step = 1; step <= c.walkingPhases + 1; ++step)
            expected += std::to_string(step - 1 == 0 ? 0 : (step - 2) % c.walkingPhases + 1) +
                        std::to_string((step - 1) % c.walkingPhases + 1);
        EXPECT_EQ(seen, expected);
        now += 10000;
    }
}

// Walking in place cycles the phases without moving; the cycle lets go of a creature nobody keeps.
TEST_F(CreatureWalk, StaticWalkingCyclesThePhasesUntilStopped)
{
    auto creature = walker(220);
    creature->setStaticWalking(640); // every 16 ms, phases every 205 ms
    runUntil(0, 220);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 1);
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getWalkOffset(), Point(0, 0));
    creature->setStaticWalking(0);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
    runUntil(221, 500);
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);

    creature->setStaticWalking(640);
    const std::weak_ptr<Creature> watched = creature;
    creature.reset();
    runUntil(501, 520);
    EXPECT_TRUE(watched.expired());
}

// The lift rises to the height at half the duration and is gone at its end; flat or instant jumps
// do nothing.
TEST_F(CreatureWalk, JumpIsAParabolaThatPeaksAtHalfTheDuration)
{
    const auto creature = walker(220);
    creature->jump(20, 600);
    float highest = 0;
    int64_t peak = -1;
    for (int64_t t = 0; t <= 599; ++t) {
        at(t);
        poll();
        if (t == 100)
            creature->jump(50, 100); // ignored while the first runs
        const float lift = creature->getJumpOffset().y;
        EXPECT_EQ(creature->getJumpOffset().x, lift);
        if (lift > highest) {
            highest = lift;
            peak = t;
        }
    }
    EXPECT_NEAR(highest, 20.0f, 1e-3);
    EXPECT_EQ(peak, 300);
    runUntil(600, 700);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));

    const int flat[][2] = {{0, 600}, {20, 0}, {20, -5}};
    for (const auto& jump : flat) {
        SCOPED_TRACE(testing::Message() << jump[0] << " " << jump[1]);
        creature->jump(jump[0], jump[1]);
        runUntil(701, 720);
        EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));
    }
    creature->jump(10, 200);
    runUntil(721, 820);
    EXPECT_NEAR(creature->getJumpOffset().y, 10.0f, 1e-3);
}

TEST_F(CreatureWalk, StepProgressAndTicksLeftFollowTheWalkTimer)
{
    const auto creature = walker(220);
    creature->walk(Position(100, 100, 7), Position(101, 101, 7));
    at(350);
    EXPECT_FLOAT_EQ(creature->getStepProgress(), 0.5f);
    EXPECT_FLOAT_EQ(creature->getStepTicksLeft(), 2100.0f - 350.0f);
    EXPECT_EQ(creature->getWalkTicksElapsed(), 350);
    creature->walkTimer().moveStartBack(100);
    EXPECT_EQ(creature->getWalkTicksElapsed(), 450);
}

TEST_F(CreatureWalk, StepsNeedASharedOwner)
{
    Creature unowned;
    LogCapture log;
    unowned.setOutfit(lookOf(1));
    unowned.setSpeed(220);
    // Events on an object no shared pointer owns are refused with a warning each.
    EXPECT_EQ(countOccurrences(log.take(), "WARNING: (Creature):luaCallLuaField: Calling lua during object "
                                           "construction is not allowed.\n"),
              2u);
    EXPECT_THROW(unowned.walk(Position(100, 100, 7), Position(101, 100, 7)), std::bad_weak_ptr);
    EXPECT_THROW(unowned.terminateWalk(), std::bad_weak_ptr);
}

} // namespace
