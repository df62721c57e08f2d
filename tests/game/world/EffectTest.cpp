#include "game/world/Effect.h"

#include "game/map/Map.h"
#include "game/world/Missile.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tests/game/world/EffectFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using datfixtures::Record;
using Qmr::Direction;
using Qmr::GameFeature;

class Effects : public EffectCatalogue<CatalogueFixture>
{
protected:
    // Effects 1 to 33 of five phases; effect 2 has three x patterns, effect 3 none declared.
    void loadFivePhases()
    {
        std::vector<Record> effects(33, effectRecord(5, 2, 1));
        effects[1] = effectRecord(5, 3, 3);
        effects[2] = effectRecord(5, 0, 1);
        load(effects, {effectRecord(1, 3, 3)});
    }

    static EffectPtr effect(uint32_t id)
    {
        auto made = std::make_shared<Effect>();
        made->setId(id);
        return made;
    }
};

// Five phases of 75 ms: the effect stays 375 ms and holds its last phase until it is removed; the
// removal event holds the effect until it runs.
TEST_F(Effects, LifetimeIsThePhasesTimesTheFrameTime)
{
    loadFivePhases();
    for (const uint32_t id : {1u, 33u}) {
        SCOPED_TRACE(id);
        const int frame = id == 33 ? 300 : 75;
        at(1000);
        const EffectPtr made = effect(id);
        made->onAppear();
        EXPECT_EQ(made->getDuration(), 5 * frame);
        EXPECT_EQ(made.use_count(), 2);

        const std::vector<std::pair<int, int>> phases = {
            {0, 0}, {frame - 1, 0}, {frame, 1}, {4 * frame - 1, 3}, {4 * frame, 4}, {5 * frame - 1, 4}};
        for (const auto& [elapsed, phase] : phases) {
            pumpAt(1000 + elapsed);
            EXPECT_EQ(made->currentPhase(), phase) << elapsed << " ms";
            EXPECT_EQ(made.use_count(), 2) << elapsed << " ms";
        }
        pumpAt(1000 + 5 * frame);
        EXPECT_EQ(made.use_count(), 1);
        // Drawn late, it still shows the last phase.
        at(1000 + 20 * frame);
        EXPECT_EQ(made->currentPhase(), 4);
    }
}

TEST_F(Effects, TimedPhasesTakeTheirLengthFromTheAnimator)
{
    session.profile.set(GameFeature::TimedAnimationPhases);
    Record timed = effectRecord(3);
    timed.groups[0].animation.loopCount = 2;
    timed.groups[0].animation.durations = {{50, 100}, {200, 200}, {250, 300}};
    Record once = effectRecord(2);
    once.groups[0].animation.durations = {{40, 40}, {60, 60}};
    load({timed, once, effectRecord(1)}, {});

    const EffectPtr looping = effect(1);
    looping->onAppear();
    EXPECT_EQ(looping->getDuration(), 1200);
    pumpAt(99);
    EXPECT_EQ(looping->currentPhase(), 0);
    pumpAt(100);
    EXPECT_EQ(looping->currentPhase(), 1);
    pumpAt(1199);
    EXPECT_EQ(looping.use_count(), 2);
    pumpAt(1200);
    EXPECT_EQ(looping.use_count(), 1);

    // A loop count of 0 counts once.
    at(2000);
    const EffectPtr single = effect(2);
    single->onAppear();
    EXPECT_EQ(single->getDuration(), 100);
}

// A one-phase type has no animator under timed phases: such an effect can never be drawn, and it
// leaves at the next poll instead of staying on its tile for good.
TEST_F(Effects, EffectWithoutAnimatorUnderTimedPhasesIsRemovedAtOnce)
{
    session.profile.set(GameFeature::TimedAnimationPhases);
    load({effectRecord(1)}, {});
    const EffectPtr made = effect(1);
    made->onAppear();
    EXPECT_EQ(made->currentPhase(), -1);
    EXPECT_EQ(made.use_count(), 2);
    pumpAt(0);
    EXPECT_EQ(made.use_count(), 1);
}

TEST_F(Effects, IdsOutsideTheCatalogueAreRefused)
{
    loadFivePhases();
    const EffectPtr made = effect(5);
    for (const uint32_t refused : {0u, 34u, 65536u + 5u}) {
        made->setId(refused);
        EXPECT_EQ(made->getId(), 5u) << refused;
    }
    made->setId(33);
    EXPECT_EQ(made->getId(), 33u);

    const auto missile = std::make_shared<Missile>();
    missile->setId(1);
    EXPECT_EQ(missile->getId(), 1u);
    for (const uint32_t refused : {0u, 2u}) {
        missile->setId(1);
        missile->setId(refused);
        EXPECT_EQ(missile->getId(), 0u) << refused;
    }
}

TEST_F(Effects, PositionSetsPatternsOrWarnsWithoutSprites)
{
    loadFivePhases();
    const EffectPtr none = std::make_shared<Effect>();
    none->setPosition(Position(5, 6, 7));
    EXPECT_EQ(none->getPosition(), Position());

    const EffectPtr three = effect(2);
    three->setPosition(Position(100, 101, 7));
    EXPECT_EQ(three->getPosition(), Position(100, 101, 7));
    EXPECT_EQ(three->getXPattern(), 1);
    EXPECT_EQ(three->getYPattern(), 2);

    const EffectPtr bare = effect(3);
    LogCapture log;
    bare->setPosition(Position(100, 101, 7));
    EXPECT_EQ(log.take(), "WARNING: Failed to send magic effect 3. No sprites declared.\n");
    EXPECT_EQ(bare->getPosition(), Position(100, 101, 7));
}

// Draw patterns from the offset to the map's centre (100, 100, 7).
TEST_F(Effects, DrawPatternsFollowTheOffsetToTheCentre)
{
    loadFivePhases();
    g_map.setCentralPosition(Position(100, 100, 7));
    struct Case
    {
        uint32_t id;
        bool forward;
        Position position;
        std::pair<int, int> patterns;
    };
    const std::vector<Case> cases = {
        // Two x patterns, mirrored: one east of the centre 0, at the centre 1.
        {1, false, {101, 100, 7}, {0, 0}},
        {1, false, {100, 100, 7}, {1, 0}},
        {1, false, {99, 100, 7}, {0, 0}},
        // Three x patterns stay inside 0..2 (the mirrored rule alone gives -1 for r = 2).
        {2, false, {100, 100, 7}, {1, 0}},
        {2, false, {101, 100, 7}, {0, 0}},
        {2, false, {102, 100, 7}, {2, 0}},
        // The y offset is read as unsigned: -1 is 4294967295, which is 0 mod 3.
        {2, false, {100, 99, 7}, {1, 0}},
        {2, false, {100, 102, 7}, {1, 2}},
        {2, true, {99, 99, 7}, {2, 2}},
        {2, true, {104, 101, 7}, {1, 1}},
        // No x pattern declared counts as one.
        {3, false, {107, 100, 7}, {0, 0}},
        {3, true, {93, 100, 7}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("effect {} at {} forward {}", c.id, c.position.toString(), c.forward));
        session.profile.set(GameFeature::EffectPatternForward, c.forward);
        const EffectPtr made = effect(c.id);
        made->setPosition(c.position);
        EXPECT_EQ(made->drawPatterns(), c.patterns);
    }
    g_map.setCentralPosition(Position());
}

TEST_F(Effects, AnEffectThatDoesNotAnimateShowsItsFirstPhase)
{
    loadFivePhases();
    const EffectPtr made = effect(1);
    made->setAnimate(false);
    made->onAppear();
    at(200);
    EXPECT_EQ(made->currentPhase(), 0);
}

class Missiles : public EffectCatalogue<CatalogueFixture>
{
protected:
    void SetUp() override
    {
        EffectCatalogue::SetUp();
        load({}, {effectRecord(1, 3, 3)});
    }
    static MissilePtr missile()
    {
        auto made = std::make_shared<Missile>();
        made->setId(1);
        return made;
    }
};

// From (100, 100) to (103, 96): distance 5, north-east, flight time 2 x 75 x sqrt 5.
TEST_F(Missiles, PathSetsDirectionPatternsFlightTimeAndRemoval)
{
    at(1000);
    const MissilePtr made = missile();
    made->setPath(Position(100, 100, 7), Position(103, 96, 7));
    EXPECT_EQ(made->getPosition(), Position(100, 100, 7));
    EXPECT_EQ(made->getDirection(), Direction::NorthEast);
    EXPECT_EQ(made->getXPattern(), 2);
    EXPECT_EQ(made->getYPattern(), 0);
    EXPECT_FLOAT_EQ(made->getDuration(), 2.0f * 75.0f * std::sqrt(5.0f));
    EXPECT_EQ(made->getPixelDelta(), Point(3 * 32, -4 * 32));
    pumpAt(1000 + 334);
    EXPECT_EQ(made.use_count(), 2);
    pumpAt(1000 + 335);
    EXPECT_EQ(made.use_count(), 1);
}

TEST_F(Missiles, DirectionsPickTheirCellOfTheThreeByThreeGrid)
{
    struct Case
    {
        int dx, dy;
        Direction direction;
        int x, y;
    };
    const std::vector<Case> cases = {
        {5, 0, Direction::East, 2, 1},      {5, -2, Direction::East, 2, 1},   {3, -3, Direction::NorthEast, 2, 0},
        {0, -4, Direction::North, 1, 0},    {-2, -2, Direction::NorthWest, 0, 0}, {-7, 1, Direction::West, 0, 1},
        {-1, 1, Direction::SouthWest, 0, 2}, {0, 3, Direction::South, 1, 2},   {4, 4, Direction::SouthEast, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("({}, {})", c.dx, c.dy));
        const MissilePtr made = missile();
        made->setPath(Position(50, 50, 7), Position(50 + c.dx, 50 + c.dy, 7));
        EXPECT_EQ(made->getDirection(), c.direction);
        EXPECT_EQ(made->getXPattern(), c.x);
        EXPECT_EQ(made->getYPattern(), c.y);
    }
}

// Squares at the far ends of the coordinate range: the squared distance (2 x 65535^2) does not fit
// an int, and the flight time stays finite (an integer square would overflow into a negative sum
// and a NaN time).
TEST_F(Missiles, FlightAcrossTheWholeCoordinateRangeHasAFiniteTime)
{
    const MissilePtr made = missile();
    made->setPath(Position(0, 0, 7), Position(65535, 65535, 7));
    EXPECT_EQ(made->getDirection(), Direction::SouthEast);
    EXPECT_FLOAT_EQ(made->getDuration(), 2.0f * 75.0f * std::sqrt(std::sqrt(2.0f) * 65535.0f));
    EXPECT_EQ(made->getPixelDelta(), Point(65535 * 32, 65535 * 32));
}

// Source and destination on the same square (another floor counts as the same): the missile is
// taken off at the next poll, before any frame could show it.
TEST_F(Missiles, SameSquareIsRemovedAtOnce)
{
    const MissilePtr made = missile();
    made->setPath(Position(100, 100, 7), Position(100, 100, 6));
    EXPECT_EQ(made->getDirection(), Direction::Invalid);
    EXPECT_EQ(made->getDuration(), 0.0f);
    EXPECT_EQ(made.use_count(), 2);
    pumpAt(0);
    EXPECT_EQ(made.use_count(), 1);
}

} // namespace
