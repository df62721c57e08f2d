/*
 * Checks how map coordinates are printed, range-tested, shifted between floors and turned into
 * angles and directions. Most tests walk a table of rows, tagging failures with the row's
 * position. The expected values fix the axes: x grows eastward, y southward, and z falls as one
 * climbs. Direction results follow the angle sectors, so the last two tests belong together.
 */
#include "game/base/Position.h"
#include "game/base/PositionFormat.h"

#include "game/base/GameConfig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Qmr::Direction;

TEST(Position, DefaultStandsForNoPlaceAndPrintsItsFields)
{
    const Position none;
    EXPECT_EQ(none.toString(), "65535,65535,255");
    EXPECT_FALSE(none.isMapPosition());
    EXPECT_EQ(Position(32000, 31000, 7).toString(), "32000,31000,7");
    // A negative x prints with its sign, so coordinates must stay signed and wider than 16 bits to
    // hold 65535 too.
    EXPECT_EQ(fmt::format("at {}", Position(-1, 2, 3)), "at -1,2,3");
}

TEST(Position, MapPositionsLieWithinTheRangeAndTheSetupsFloors)
{
    // The floor limit is read from the setup, so the last row moves with it; a limit of 255 would
    // wrap that row's floor to 0.
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    struct Case
    {
        Position position;
        bool onMap;
    };
    const Case cases[] = {
        {{0, 0, 0}, true},
        {{65534, 65534, maxZ}, true},
        {{65535, 100, 7}, false},
        {{100, -1, 7}, false},
        {{-1, 100, 7}, false},
        {{100, 65535, 7}, false},
        {{100, 100, uint8_t(maxZ + 1)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position.toString());
        EXPECT_EQ(c.position.isMapPosition(), c.onMap);
    }
}

TEST(Position, CoveredUpMovesAFloorUpAndSouthEastOrFailsUnchanged)
{
    struct Case
    {
        Position start;
        int8_t floors;
        bool moved;
        Position result;
    };
    // Each floor up adds 1 to x and y and takes 1 from z: three floors from (10, 10, 7) give (13,
    // 13, 4). A result of 65535 is still accepted, although it is no map position.
    const Case cases[] = {
        {{10, 10, 7}, 1, true, {11, 11, 6}},
        {{10, 10, 7}, 3, true, {13, 13, 4}},
        {{10, 10, 0}, 1, false, {10, 10, 0}},
        {{65535, 10, 7}, 1, false, {65535, 10, 7}},
        {{10, 65535, 7}, 1, false, {10, 65535, 7}},
        {{65534, 65534, 7}, 1, true, {65535, 65535, 6}},
        {{10, 10, 7}, -2, true, {8, 8, 9}},
        {{10, 10, 15}, -1, false, {10, 10, 15}},
        {{0, 10, 7}, -1, false, {0, 10, 7}},
        // The new floor is taken as a signed byte: 250 + 10 wraps to 4, -6 + 1 would be above floor 0.
        {{500, 500, 250}, -10, true, {490, 490, 4}},
        {{500, 500, 250}, 1, false, {500, 500, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toString() + " by " + std::to_string(c.floors));
        // coveredUp edits the object in place, so a copy keeps the row's start intact, and the
        // second check also proves that failure changes nothing.
        Position position = c.start;
        EXPECT_EQ(position.coveredUp(c.floors), c.moved);
        EXPECT_EQ(position, c.result);
    }
}

TEST(Position, DirectionsFollowTheAngleOfTheStep)
{
    const Position from(100, 100, 7);
    struct Case
    {
        Position to;
        Direction direction;
    };
    // Sectors are 45 degrees wide and centred on the directions, so East ends at 22.5: two east
    // and one north is atan(1/2) = 26.6, already NorthEast.
    const Case cases[] = {
        {{101, 99, 7}, Direction::NorthEast}, {{100, 101, 7}, Direction::South},
        {{99, 100, 7}, Direction::West},      {{101, 100, 7}, Direction::East},
        {{100, 99, 7}, Direction::North},     {{99, 99, 7}, Direction::NorthWest},
        {{99, 101, 7}, Direction::SouthWest}, {{101, 101, 7}, Direction::SouthEast},
        {{102, 99, 7}, Direction::NorthEast}, // 26.6 degrees
        {{105, 98, 7}, Direction::East},      // 21.8 degrees
        {{99, 98, 7}, Direction::NorthWest},  // 116.6 degrees
        {{105, 102, 7}, Direction::East},     // 338.2 degrees
        {{100, 100, 3}, Direction::East},     // same tile on another floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.toString());
        EXPECT_EQ(Position::getDirectionFromPositions(from, c.to), c.direction);
    }
}

TEST(Position, AnglesRunCounterClockwiseFromEast)
{
    const Position from(100, 100, 7);
    // -1 lies outside the range of real angles, so it can mark two positions sharing x and y.
    EXPECT_EQ(Position::getAngleFromPositions(from, {100, 100, 2}), -1.0);
    EXPECT_EQ(Position::getAngleFromPositions(from, {101, 100, 7}), 0.0);
    EXPECT_DOUBLE_EQ(Position::getAngleFromPositions(from, {100, 99, 7}), M_PI / 2);
    // atan2 of +0 over a negative x difference is pi.
    EXPECT_DOUBLE_EQ(Position::getAngleFromPositions(from, {99, 100, 7}), M_PI);
    // Below the x axis the single-precision full turn is added.
    EXPECT_EQ(Position::getAngleFromPositions(from, {100, 101, 7}), -M_PI / 2 + 6.2831854820251465);
}

} // namespace
