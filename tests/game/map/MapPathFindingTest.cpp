#include "game/map/Map.h"

#include "engine/core/Cast.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/WorkerPool.h"
#include "engine/script/LuaInterface.h"
#include "game/assets/Outfit.h"
#include "game/map/Minimap.h"
#include "game/map/PathFinding.h"
#include "game/map/Tile.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Monster.h"
#include "game/world/Player.h"
#include "tests/game/map/MapFixture.h"
#include "tests/game/world/ItemCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace itemcatalogue;
using Qmr::Direction;
using Qmr::PathFindResult;
using Steps = std::vector<Direction>;

// Items of a 1098 thing-type file: grounds of speed 100 and 150, an item that blocks walking, one
// that blocks paths, a plain item, and stairs (a thing on the bottom that blocks paths, coloured
// 211 on the minimap).
constexpr uint16_t Ground100 = 100, Ground150 = 101, Blocker = 102, NotPathable = 103, Plain = 104, Stairs = 105;

datfixtures::Record record(std::vector<datfixtures::Attribute> attributes)
{
    datfixtures::Record record = item({});
    record.attributes = std::move(attributes);
    return record;
}

constexpr int Flag(Qmr::PathFindFlags flag)
{
    return int(flag);
}

// g_map centred on (100, 100, 7) with the default aware range (x 92..109, y 94..107), over the
// items above, with g_minimap's tables made; both are emptied after each test.
class PathFinding : public MapCatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        using datfixtures::u16;
        // Raw bytes of the 1098 file: 0 ground (speed), 2 on bottom, 12 not walkable, 15 not pathable,
        // 29 minimap colour.
        startMap({record({{0, u16(100)}}), record({{0, u16(150)}}), record({{12, ""}}), record({{15, ""}}), item({}),
                  record({{2, ""}, {15, ""}, {29, u16(211)}})});
        g_minimap.init();
        g_lua.registerClass<Creature>();
        g_lua.registerClass<Monster, Creature>();
        g_map.setCentralPosition(Position(100, 100, 7));
        g_map.resetAwareRange();
    }

    void TearDown() override
    {
        g_asyncDispatcher.waitForIdle();
        stopMap();
        g_minimap.clean();
        CatalogueFixture::TearDown();
    }

    // Ground on every square of the rectangle, floor 7.
    static void ground(int x1, int y1, int x2, int y2, uint16_t id = Ground100)
    {
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y)
                put(id, Position(x, y, 7));
    }

    static void cell(int x, int y, uint8_t flags, uint8_t speed = 10, uint8_t color = 255)
    {
        g_minimap.setTile(Position(x, y, 7), MinimapTile{flags, color, speed});
    }
    static constexpr uint8_t Seen = MinimapTileWasSeen;
    static constexpr uint8_t Wall = MinimapTileWasSeen | MinimapTileNotWalkable | MinimapTileNotPathable;

    static std::shared_ptr<Monster> creature(const Position& position, bool passable = false)
    {
        static uint32_t lastId = 0;
        LogCapture log; // the typing icon is not in the work directory
        auto monster = std::make_shared<Monster>();
        monster->setId(++lastId);
        Outfit look;
        look.setCategory(ThingCategory::Item);
        look.setAuxType(Plain);
        monster->setOutfit(look, false);
        monster->setPassable(passable);
        g_map.addThing(monster, position, -1);
        return monster;
    }

    static Steps steps(const std::tuple<Steps, PathFindResult>& found) { return std::get<0>(found); }
    static PathFindResult status(const std::tuple<Steps, PathFindResult>& found) { return std::get<1>(found); }

    TestSession session;
};

TEST_F(PathFinding, EarlyResultsComeBeforeAnySearch)
{
    ground(101, 100, 103, 100);
    put(Plain, Position(104, 100, 7));
    put(Blocker, Position(103, 100, 7));
    cell(120, 100, Seen | MinimapTileNotWalkable);
    const struct
    {
        Position goal;
        PathFindResult expected;
    } cases[] = {
        {Position(100, 100, 7), PathFindResult::SamePosition},
        {Position(100, 100, 6), PathFindResult::Impossible},
        {Position(101, 100, 6), PathFindResult::Impossible},
        {Position(104, 100, 7), PathFindResult::NoWay}, // a tile without ground
        {Position(103, 100, 7), PathFindResult::NoWay}, // a blocking item
        {Position(105, 100, 7), PathFindResult::NoWay}, // aware, no tile
        {Position(120, 100, 7), PathFindResult::NoWay}, // outside the range, a not-walkable square
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goal.toString());
        // A search would stop at once on complexity 0 with TooFar.
        const auto found = g_map.findPath(Position(100, 100, 7), c.goal, 0, 0);
        EXPECT_EQ(status(found), c.expected);
        EXPECT_TRUE(steps(found).empty());
    }
    EXPECT_EQ(status(g_map.findPath(Position(100, 100, 7), Position(102, 100, 7), 0, 0)), PathFindResult::TooFar);
}

// Straight steps cost speed / 100 and diagonal ones three times that, so two straight steps beat
// one diagonal step; the diagonal is taken only when both straight squares are refused.
TEST_F(PathFinding, StraightStepsAreCheaperThanDiagonalOnes)
{
    ground(95, 95, 105, 105);
    EXPECT_EQ(g_map.findPath(Position(100, 100, 7), Position(103, 100, 7), 100, 0),
              std::make_tuple(Steps{Direction::East, Direction::East, Direction::East}, PathFindResult::Ok));

    const auto corner = g_map.findPath(Position(100, 100, 7), Position(101, 101, 7), 100, 0);
    EXPECT_EQ(status(corner), PathFindResult::Ok);
    const Steps path = steps(corner);
    ASSERT_EQ(path.size(), 2u);
    EXPECT_TRUE((path == Steps{Direction::East, Direction::South}) ||
                (path == Steps{Direction::South, Direction::East}));

    put(Blocker, Position(101, 100, 7));
    EXPECT_EQ(status(g_map.findPath(Position(100, 100, 7), Position(101, 101, 7), 100, 0)), PathFindResult::Ok);
    put(Blocker, Position(100, 101, 7));
    EXPECT_EQ(g_map.findPath(Position(100, 100, 7), Position(101, 101, 7), 100, 0),
              std::make_tuple(Steps{Direction::SouthEast}, PathFindResult::Ok));
}

// In a corridor the goal is popped when the node table holds four positions: a limit of four still
// finds it, three ends the search first.
TEST_F(PathFinding, TheLimitCountsTouchedPositions)
{
    ground(101, 100, 103, 100);
    const Steps east3{Direction::East, Direction::East, Direction::East};
    EXPECT_EQ(g_map.findPath(Position(100, 100, 7), Position(103, 100, 7), 4, 0),
              std::make_tuple(east3, PathFindResult::Ok));
    EXPECT_EQ(g_map.findPath(Position(100, 100, 7), Position(103, 100, 7), 3, 0),
              std::make_tuple(Steps{}, PathFindResult::TooFar));
    EXPECT_EQ(status(g_map.findPath(Position(100, 100, 7), Position(103, 100, 7), -1, 0)), PathFindResult::TooFar);
}

// Each flag against the one square between start and goal. Inside the aware range the corridor is
// walled by squares without tiles, outside it by squares the minimap never saw.
TEST_F(PathFinding, FlagsOpenTheSquaresTheyName)
{
    using F = Qmr::PathFindFlags;
    const std::function<void()> creatureOnTheWay = [] { creature(Position(101, 100, 7)); };
    const std::function<void()> blockerOnTheWay = [] { put(Blocker, Position(101, 100, 7)); };
    const std::function<void()> notPathableOnTheWay = [] { put(NotPathable, Position(101, 100, 7)); };
    const std::function<void()> unseenOnTheWay = [] { cell(112, 100, Seen); }; // (111, 100) never seen
    const std::function<void()> notWalkableCell = [] {
        cell(111, 100, Seen | MinimapTileNotWalkable);
        cell(112, 100, Seen);
    };
    const std::function<void()> notPathableCell = [] {
        cell(111, 100, Seen | MinimapTileNotPathable);
        cell(112, 100, Seen);
    };
    const struct
    {
        const char* name;
        const std::function<void()>* setUp;
        bool outside;
        int flags;
        PathFindResult expected;
    } cases[] = {
        {"creature", &creatureOnTheWay, false, 0, PathFindResult::NoWay},
        // The creature still makes its tile not walkable.
        {"creature", &creatureOnTheWay, false, Flag(F::AllowCreatures), PathFindResult::NoWay},
        {"creature", &creatureOnTheWay, false, Flag(F::AllowNotWalkable), PathFindResult::NoWay},
        {"creature", &creatureOnTheWay, false, Flag(F::AllowCreatures) | Flag(F::AllowNotWalkable), PathFindResult::Ok},
        {"creature", &creatureOnTheWay, false, Flag(F::IgnoreCreatures), PathFindResult::Ok},
        {"blocker", &blockerOnTheWay, false, 0, PathFindResult::NoWay},
        {"blocker", &blockerOnTheWay, false, Flag(F::AllowNotPathable), PathFindResult::NoWay},
        {"blocker", &blockerOnTheWay, false, Flag(F::AllowNotWalkable), PathFindResult::Ok},
        {"not pathable", &notPathableOnTheWay, false, 0, PathFindResult::NoWay},
        {"not pathable", &notPathableOnTheWay, false, Flag(F::AllowNotPathable), PathFindResult::Ok},
        {"unseen", &unseenOnTheWay, true, 0, PathFindResult::NoWay},
        {"unseen", &unseenOnTheWay, true, Flag(F::AllowNotWalkable) | Flag(F::AllowNotPathable), PathFindResult::NoWay},
        {"unseen", &unseenOnTheWay, true, Flag(F::AllowUnseen), PathFindResult::Ok},
        {"not walkable cell", &notWalkableCell, true, 0, PathFindResult::NoWay},
        {"not walkable cell", &notWalkableCell, true, Flag(F::AllowNotWalkable), PathFindResult::Ok},
        {"not pathable cell", &notPathableCell, true, 0, PathFindResult::NoWay},
        {"not pathable cell", &notPathableCell, true, Flag(F::AllowNotPathable), PathFindResult::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        g_map.cleanDynamicThings();
        g_minimap.clean();
        g_minimap.init();
        ground(100, 100, 102, 100);
        (*c.setUp)();
        const Position start = c.outside ? Position(110, 100, 7) : Position(100, 100, 7);
        const Position goal = c.outside ? Position(112, 100, 7) : Position(102, 100, 7);
        const auto found = g_map.findPath(start, goal, 1000, c.flags);
        EXPECT_EQ(status(found), c.expected);
        if (c.expected == PathFindResult::Ok) {
            EXPECT_EQ(steps(found), (Steps{Direction::East, Direction::East}));
        }
    }
}

// A minimap square's speed counts ten times over, and the path keeps to the cheap squares.
TEST_F(PathFinding, MinimapSquaresOutsideTheRangeCarryTheirSpeed)
{
    for (int x = 110; x <= 114; ++x) {
        cell(x, 100, Seen, 50); // 500: a step costs 5
        cell(x, 101, Seen, 10);
    }
    const auto found = g_map.findPath(Position(110, 100, 7), Position(114, 100, 7), 1000, 0);
    EXPECT_EQ(found, std::make_tuple(Steps{Direction::South, Direction::East, Direction::East, Direction::East,
                                           Direction::East, Direction::North},
                                     PathFindResult::Ok));
}

// Generated 64 x 64 floors of minimap squares at (200, 200), outside the aware range, and one
// corridor of tiles inside it (floor 7 has a wall column whose one opening was never seen); the expected paths are what
// the search has always answered (the open floors have many paths of the same cost, so the order squares are tried in
// shows too). The path is the directions' digits.
TEST_F(PathFinding, GeneratedFloorsKeepTheirPaths)
{
    const auto makeFloor = [](uint32_t seed, int wallPercent, bool mixedSpeeds, bool gapped) {
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t draw = seed >> 8;
                const bool wall = int(draw % 100) < wallPercent;
                const uint8_t speed = mixedSpeeds ? uint8_t(7 + (draw >> 8) % 14) : 10;
                if (gapped && x == 13) {
                    if (y != 40) // never seen, the column's one opening
                        cell(200 + x, 200 + y, Wall);
                    continue;
                }
                cell(200 + x, 200 + y, wall ? Wall : Seen, speed);
            }
        }
    };
    const auto text = [](const Steps& path) {
        std::string digits;
        for (const Direction step : path)
            digits += char('0' + int(step));
        return digits;
    };
    const struct
    {
        uint32_t seed;
        int wallPercent;
        bool mixedSpeeds;
        Position start;
        Position goal;
        int maxComplexity;
        int flags;
        PathFindResult expected;
        const char* path;
    } cases[] = {
        {1, 0, false, Position(205, 205, 7), Position(240, 230, 7), 10000, 0, PathFindResult::Ok,
         "111111111112122121212112211212212121121212122121211221212121"},
        {2, 0, true, Position(205, 205, 7), Position(250, 240, 7), 10000, 0, PathFindResult::Ok,
         "2121222222222212112222221121211111111221111222111112111111211225111111121112122"},
        {3, 20, false, Position(202, 260, 7), Position(260, 203, 7), 10000, 0, PathFindResult::Ok,
         "0011001010010101101101110101010011010101010100001111010010110100011001110001011010101101000101110101100011001"
         "010011"},
        {4, 25, true, Position(210, 201, 7), Position(215, 262, 7), 10000, 0, PathFindResult::Ok,
         "225262221222222522222222222222251222222222222222222232223222521522"},
        {5, 30, true, Position(230, 230, 7), Position(201, 201, 7), 10000, 0, PathFindResult::Ok,
         "000030037030333007070330030333333300303070300333333000"},
        {6, 15, true, Position(205, 205, 7), Position(250, 240, 7), 60, 0, PathFindResult::TooFar, ""},
        {7, 10, true, Position(205, 240, 7), Position(225, 240, 7), 10000, 0, PathFindResult::NoWay, ""},
        {7, 10, true, Position(205, 240, 7), Position(225, 240, 7), 10000, Flag(Qmr::PathFindFlags::AllowUnseen),
         PathFindResult::Ok, "415111111221111001111111"},
        {8, 35, false, Position(205, 205, 7), Position(258, 258, 7), 10000, Flag(Qmr::PathFindFlags::AllowNotWalkable),
         PathFindResult::Ok,
         "2121121121211111222112122221122222112121121111112121121122152112122221112125211121222212222222221111125"},
        {9, 60, false, Position(203, 203, 7), Position(260, 260, 7), 10000, 0, PathFindResult::NoWay, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " flags " + std::to_string(c.flags));
        g_minimap.clean();
        g_minimap.init();
        makeFloor(c.seed, c.wallPercent, c.mixedSpeeds, c.seed == 7);
        cell(c.start.x, c.start.y, Seen);
        cell(c.goal.x, c.goal.y, Seen);
        const auto found = g_map.findPath(c.start, c.goal, c.maxComplexity, c.flags);
        EXPECT_EQ(status(found), c.expected);
        EXPECT_EQ(text(steps(found)), c.path);
        EXPECT_EQ(steps(found).size(), std::string(c.path).size());
    }

    // Tiles of speed 100 and 150 inside the aware range, a blocker and a creature on the way.
    g_minimap.clean();
    g_minimap.init();
    ground(93, 95, 108, 106);
    for (int x = 94; x <= 107; x += 3)
        ground(x, 96, x, 105, Ground150);
    for (int y = 95; y <= 104; ++y)
        put(Blocker, Position(99, y, 7));
    creature(Position(103, 103, 7));
    const auto tiles = g_map.findPath(Position(94, 100, 7), Position(107, 104, 7), 1000, 0);
    EXPECT_EQ(status(tiles), PathFindResult::Ok);
    EXPECT_EQ(text(steps(tiles)), "1111222221111111101");
}

// The asynchronous search: the request is answered on the dispatcher's next poll, once.
class AsyncPathFinding : public PathFinding
{
protected:
    // Asks for a path and pumps the pool and the logic dispatcher until the answer came.
    PathFindResultPtr request(const Position& start, const Position& goal)
    {
        int calls = 0;
        PathFindResultPtr answer;
        const std::thread::id logicThread = std::this_thread::get_id();
        g_map.findPathAsync(start, goal, [&](const PathFindResultPtr& result) {
            ++calls;
            answer = result;
            EXPECT_EQ(std::this_thread::get_id(), logicThread);
        });
        g_asyncDispatcher.waitForIdle();
        EXPECT_EQ(calls, 0) << "the answer comes through the dispatcher";
        g_dispatcher.poll();
        g_dispatcher.poll();
        EXPECT_EQ(calls, 1);
        return answer;
    }
};

TEST_F(AsyncPathFinding, EndsWithoutSearchingForAnotherFloorOrTheSamePosition)
{
    ground(95, 95, 105, 105);
    put(Blocker, Position(103, 100, 7));
    const struct
    {
        Position goal;
        PathFindResult expected;
    } cases[] = {
        {Position(101, 100, 6), PathFindResult::NoWay},
        {Position(100, 100, 6), PathFindResult::NoWay},
        {Position(100, 100, 7), PathFindResult::SamePosition},
        {Position(103, 100, 7), PathFindResult::NoWay}, // the goal test, made with the request
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goal.toString());
        const PathFindResultPtr result = request(Position(100, 100, 7), c.goal);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.expected);
        EXPECT_TRUE(result->path.empty());
        EXPECT_EQ(result->complexity, 0);
        EXPECT_EQ(result->origin, Position(100, 100, 7));
        EXPECT_EQ(result->destination, c.goal);
    }
}

TEST_F(AsyncPathFinding, FindsAPathOverTheFloorsTiles)
{
    ground(95, 95, 105, 105);
    put(Blocker, Position(101, 100, 7));
    put(NotPathable, Position(101, 99, 7));
    const PathFindResultPtr result = request(Position(100, 100, 7), Position(102, 100, 7));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, PathFindResult::Ok);
    // Around the two refused squares by the south, on straight steps: a diagonal step counts three
    // times over.
    EXPECT_EQ(result->path, (Steps{Direction::South, Direction::East, Direction::East, Direction::North}));
    EXPECT_GT(result->complexity, 0);
    EXPECT_LT(result->complexity, 50000);
}

// A row of squares: the map's tiles to x 109, then seen squares, then squares never seen, then the
// goal; the rows beside it are walls.
TEST_F(AsyncPathFinding, APathThroughUnseenSquaresStopsBeforeThem)
{
    ground(106, 100, 109, 100);
    for (int x = 104; x <= 116; ++x) {
        cell(x, 99, Wall);
        cell(x, 101, Wall);
    }
    cell(105, 100, Wall);
    cell(110, 100, Seen);
    cell(111, 100, Seen);
    cell(114, 100, Seen); // 112 and 113 never seen
    cell(115, 100, Wall);
    const PathFindResultPtr result = request(Position(106, 100, 7), Position(114, 100, 7));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, PathFindResult::Ok);
    EXPECT_EQ(result->path, Steps(5, Direction::East));
}

// A far goal the minimap marks as not pathable but walkable, as it marks stairs, is still
// entered: only the squares on the way are refused for that mark.
TEST_F(AsyncPathFinding, AFarGoalMarkedNotPathableIsReached)
{
    ground(106, 100, 109, 100);
    for (int x = 104; x <= 116; ++x) {
        cell(x, 99, Wall);
        cell(x, 101, Wall);
    }
    cell(105, 100, Wall);
    for (int x = 110; x <= 113; ++x)
        cell(x, 100, Seen);
    cell(114, 100, Seen | MinimapTileNotPathable, 10, 211);
    cell(115, 100, Wall);
    const PathFindResultPtr result = request(Position(106, 100, 7), Position(114, 100, 7));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, PathFindResult::Ok);
    EXPECT_EQ(result->path, Steps(8, Direction::East));
}

// Runs of more than 50 squares never seen are not followed.
TEST_F(AsyncPathFinding, RunsOfUnseenSquaresEndAtFifty)
{
    for (const int run : {50, 51}) {
        SCOPED_TRACE(run);
        g_minimap.clean();
        g_minimap.init();
        const int goalX = 111 + run;
        for (int x = 109; x <= goalX + 1; ++x) {
            cell(x, 99, Wall);
            cell(x, 101, Wall);
        }
        cell(109, 100, Wall);
        cell(110, 100, Seen);
        cell(goalX, 100, Seen);
        cell(goalX + 1, 100, Wall);
        const PathFindResultPtr result = request(Position(110, 100, 7), Position(goalX, 100, 7));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, run == 50 ? PathFindResult::Ok : PathFindResult::NoWay);
        // The path is cut before the first unseen square: nothing is left of it.
        EXPECT_TRUE(result->path.empty());
    }
}

// A goal walled in amid 62,500 open squares: the search spends its whole budget.
TEST_F(AsyncPathFinding, AnUnreachableGoalUsesTheWholeBudget)
{
    for (int x = 110; x < 360; ++x)
        for (int y = 100; y < 350; ++y)
            cell(x, y, Seen);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                cell(300 + dx, 300 + dy, Wall);
    const PathFindResultPtr result = request(Position(110, 100, 7), Position(300, 300, 7));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, PathFindResult::NoWay);
    EXPECT_EQ(result->complexity, 50000);
    EXPECT_TRUE(result->path.empty());
}

// A corridor of seen squares leads away from a walled-in goal 5 squares west of the start. Each step
// adds its estimate (50 per square of distance to the goal) to the running total, and a square is
// taken only while that total stays below the unreached mark (10,000,000): the search ends some 625
// squares out. (The same sum keeps any square farther than D0 + 10,000 from the goal from ever being
// taken, so the distance cut-off of the search never comes into play.)
TEST_F(AsyncPathFinding, ACorridorAwayFromTheGoalEndsWhereTheTotalPassesTheUnreachedMark)
{
    constexpr int Start = 110;
    constexpr int GoalX = 105;
    constexpr int Y = 1000; // outside the map's aware area: the goal is judged from the minimap
    constexpr int CorridorEnd = Start + 2000;
    for (int x = GoalX - 1; x <= CorridorEnd + 1; ++x) {
        cell(x, Y - 1, Wall);
        cell(x, Y + 1, Wall);
        cell(x, Y, x > Start && x <= CorridorEnd ? Seen : Wall);
    }
    cell(GoalX, Y, Seen);
    // The totals of the squares east of the start, a straight step each: cost = speed 10 x 10.
    int expectedPops = 1;
    float total = 0;
    for (int x = Start + 1; x <= CorridorEnd; ++x) {
        total += float(std::max(5, x - GoalX)) * 50 + 100;
        if (!(10000000.0f > total + 50))
            break;
        ++expectedPops;
    }
    ASSERT_LT(expectedPops, CorridorEnd - Start) << "the corridor must be longer than the search goes";
    const PathFindResultPtr result = request(Position(Start, Y, 7), Position(GoalX, Y, 7));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, PathFindResult::NoWay);
    EXPECT_EQ(result->complexity, expectedPops);
    EXPECT_TRUE(result->path.empty());
}

// Requests while the logic thread keeps changing the map and the minimap: every request is answered
// once, on the logic thread, and the workers never read a tile (the thread sanitizer build checks).
TEST_F(AsyncPathFinding, RequestsRaceMapChangesOnTheLogicThread)
{
    ground(95, 95, 105, 105);
    constexpr int Requests = 40;
    std::vector<int> answers(Requests, 0);
    const std::thread::id logicThread = std::this_thread::get_id();
    for (int i = 0; i < Requests; ++i) {
        const Position goal(i % 2 == 0 ? 104 : 130, 100 + i % 5, 7);
        g_map.findPathAsync(Position(96, 100, 7), goal, [&answers, i, logicThread](const PathFindResultPtr& result) {
            EXPECT_EQ(std::this_thread::get_id(), logicThread);
            EXPECT_EQ(result->origin, Position(96, 100, 7));
            ++answers[size_t(i)];
        });
        const Position changed(97 + i % 8, 98 + i % 5, 7);
        if (i % 3 == 0)
            g_map.cleanTile(changed);
        else
            put(i % 3 == 1 ? Blocker : Ground100, changed);
        creature(Position(99, 96 + i % 9, 7));
        cell(110 + i, 100, Seen);
        g_dispatcher.poll();
    }
    g_asyncDispatcher.waitForIdle();
    g_dispatcher.poll();
    g_dispatcher.poll();
    EXPECT_EQ(answers, std::vector<int>(Requests, 1));
}

// The reachable-area search.
class ReachableArea : public PathFinding
{
protected:
    using Entry = std::tuple<int, int, int, std::string>;

    static Map::ReachableSquares search(int maxDistance, const Map::PathOptions& options = {},
                                        const Position& start = Position(100, 100, 7))
    {
        return g_map.findEveryPath(start, maxDistance, options);
    }
    static int maxSteps(const Map::ReachableSquares& squares)
    {
        int most = 0;
        for (const auto& [text, entry] : squares)
            most = std::max(most, std::get<1>(entry));
        return most;
    }
};

TEST_F(ReachableArea, OneStepOnOpenGround)
{
    ground(95, 95, 105, 105, Ground150);
    EXPECT_EQ(search(0), (Map::ReachableSquares{{"100,100,7", Entry{0, 0, -1, ""}}}));
    const Map::ReachableSquares expected{
        {"100,100,7", {0, 0, -1, ""}},
        {"99,99,7", {450, 1, int(Direction::NorthWest), "100,100,7"}},
        {"99,100,7", {150, 1, int(Direction::West), "100,100,7"}},
        {"99,101,7", {450, 1, int(Direction::SouthWest), "100,100,7"}},
        {"100,99,7", {150, 1, int(Direction::North), "100,100,7"}},
        {"100,101,7", {150, 1, int(Direction::South), "100,100,7"}},
        {"101,99,7", {450, 1, int(Direction::NorthEast), "100,100,7"}},
        {"101,100,7", {150, 1, int(Direction::East), "100,100,7"}},
        {"101,101,7", {450, 1, int(Direction::SouthEast), "100,100,7"}},
    };
    EXPECT_EQ(search(1), expected);
    // A step costs 1 whatever the square.
    const Map::ReachableSquares free = search(3, {{"ignoreCost", "1"}});
    EXPECT_EQ(free.size(), 49u);
    for (const auto& [text, entry] : free) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::get<0>(entry), std::get<1>(entry));
    }
    // "0" and "" leave a switch off.
    EXPECT_EQ(search(1, {{"ignoreCost", "0"}, {"allowUnseen", ""}}), expected);
}

TEST_F(ReachableArea, TheDestinationEndsTheSearchUnlessInMarginMode)
{
    ground(90, 90, 110, 110);
    const Map::ReachableSquares ended = search(20, {{"destination", "101,100,7"}});
    EXPECT_TRUE(ended.contains("101,100,7"));
    EXPECT_LE(ended.size(), 5u) << "only the start and squares no dearer than the destination";
    EXPECT_EQ(maxSteps(ended), 1);
    EXPECT_EQ(search(20, {{"destination", "100,100,7"}}).size(), 1u);

    // The destination at steps 3 limits exploring to nodes below 7 steps.
    EXPECT_EQ(maxSteps(search(20, {{"destination", "103,100,7"}, {"marginMin", "0"}})), 7);
    EXPECT_EQ(maxSteps(search(20, {{"destination", "103,100,7"}, {"marginMax", ""}})), 7);
    EXPECT_EQ(maxSteps(search(5, {{"destination", "103,100,7"}, {"marginMin", "0"}})), 5);
    // Two numbers are no destination.
    EXPECT_EQ(search(4, {{"destination", "101,100"}}), search(4));
}

TEST_F(ReachableArea, BadPositionOptionsRaiseTheCastError)
{
    for (const char* key : {"destination", "maxDistanceFrom"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(search(2, {{key, "101,100,a"}}), stdext::cast_exception);
    }
}

TEST_F(ReachableArea, TheRadiusLimitsTheSquares)
{
    ground(95, 95, 105, 105);
    const Map::ReachableSquares limited = search(3, {{"maxDistanceFrom", "100,100,7,2"}});
    EXPECT_FALSE(limited.contains("102,101,7"));
    EXPECT_TRUE(limited.contains("102,100,7"));
    EXPECT_FALSE(limited.contains("103,100,7"));
    EXPECT_EQ(search(3, {{"maxDistanceFrom", "100,100,7,0"}}), search(3));
    EXPECT_EQ(search(3, {{"maxDistanceFrom", "100,100,7"}}), search(3));
}

TEST_F(ReachableArea, StairsAndBlockedSquares)
{
    ground(95, 95, 105, 105);
    put(Stairs, Position(101, 100, 7));
    put(Blocker, Position(99, 100, 7));
    put(NotPathable, Position(100, 101, 7));
    const struct
    {
        Map::PathOptions options;
        bool stairs;
        bool blocker;
        bool notPathable;
    } cases[] = {
        {{}, false, false, false},
        {{{"ignoreNonPathable", "1"}}, false, false, true},
        {{{"ignoreStairs", "1"}}, false, false, false},
        {{{"ignoreStairs", "1"}, {"ignoreNonPathable", "1"}}, true, false, true},
        {{{"destination", "101,100,7"}}, true, false, false},
        {{{"destination", "99,100,7"}}, false, false, false},
        {{{"destination", "99,100,7"}, {"ignoreNonWalkable", "1"}}, false, true, false},
        {{{"destination", "100,101,7"}}, false, false, true},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [key, value] : c.options)
            trace += key + "=" + value + " ";
        SCOPED_TRACE(trace);
        const Map::ReachableSquares found = search(1, c.options);
        EXPECT_EQ(found.contains("101,100,7"), c.stairs);
        EXPECT_EQ(found.contains("99,100,7"), c.blocker);
        EXPECT_EQ(found.contains("100,101,7"), c.notPathable);
    }
}

// With not-pathable squares usable, the stairs colours 210 to 213 still refuse a square; the
// colours beside them do not.
TEST_F(ReachableArea, StairsColoursRunFrom210To213)
{
    const Position start(112, 100, 7);
    const struct
    {
        int dx;
        int dy;
        uint8_t color;
        bool reached;
    } cases[] = {
        {-1, -1, 209, true}, {-1, 0, 210, false}, {-1, 1, 211, false},
        {0, -1, 212, false}, {0, 1, 213, false},  {1, -1, 214, true},
    };
    for (const auto& c : cases)
        cell(start.x + c.dx, start.y + c.dy, Seen | MinimapTileNotPathable, 10, c.color);
    const Map::ReachableSquares found = search(1, {{"ignoreNonPathable", "1"}}, start);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.color));
        EXPECT_EQ(found.contains(Position(start.x + c.dx, start.y + c.dy, 7).toString()), c.reached);
    }
}

TEST_F(ReachableArea, CreaturesOnTheWay)
{
    ground(95, 95, 105, 105, Ground150);
    creature(Position(101, 100, 7));
    creature(Position(99, 100, 7), true);
    g_lua.registerClass<Player, Creature>();
    g_lua.registerClass<LocalPlayer, Player>();
    const auto player = std::make_shared<LocalPlayer>();
    player->setId(900);
    g_map.addThing(player, Position(100, 99, 7), -1);
    ASSERT_FALSE(player->isPassable());
    const Map::ReachableSquares plain = search(2);
    EXPECT_FALSE(plain.contains("101,100,7"));
    EXPECT_TRUE(plain.contains("99,100,7")) << "a passable creature lets the search through";
    EXPECT_TRUE(plain.contains("100,99,7")) << "the local player never stands in the way";

    const Map::ReachableSquares last = search(2, {{"ignoreLastCreature", "1"}});
    EXPECT_EQ(last.at("101,100,7"), (Entry{100, 1, int(Direction::East), "100,100,7"}));
    for (const auto& [text, entry] : last)
        EXPECT_NE(std::get<3>(entry), "101,100,7") << text << " was reached from the creature's square";

    EXPECT_EQ(search(2, {{"ignoreCreatures", "1"}}).at("101,100,7"),
              (Entry{150, 1, int(Direction::East), "100,100,7"}));
}

// A square the map holds no tile for, and squares outside the aware range.
TEST_F(ReachableArea, SquaresWithoutTilesAndTheMinimap)
{
    put(Ground100, Position(100, 100, 7));
    const Map::PathOptions open{{"allowUnseen", "1"}, {"ignoreNonWalkable", "1"}, {"ignoreNonPathable", "1"}};
    const Map::ReachableSquares found = search(1, open);
    EXPECT_EQ(found.size(), 9u);
    EXPECT_EQ(std::get<0>(found.at("101,100,7")), 1000);
    EXPECT_EQ(std::get<0>(found.at("101,101,7")), 3000);
    EXPECT_EQ(search(1, {{"allowUnseen", "1"}, {"ignoreNonWalkable", "1"}}).size(), 1u);
    EXPECT_EQ(search(1, {{"allowUnseen", "1"}, {"ignoreNonWalkable", "1"}, {"destination", "101,100,7"}}).size(), 2u);

    // Outside the range the minimap's squares answer, unless only visible tiles count.
    ground(109, 99, 109, 101);
    for (int x = 110; x <= 111; ++x)
        for (int y = 99; y <= 101; ++y)
            cell(x, y, Seen, 20);
    const Map::ReachableSquares outside = search(1, {}, Position(110, 100, 7));
    EXPECT_EQ(outside.size(), 9u);
    EXPECT_EQ(std::get<0>(outside.at("109,100,7")), 100);
    EXPECT_EQ(std::get<0>(outside.at("111,100,7")), 200);
    EXPECT_EQ(search(1, {{"allowOnlyVisibleTiles", "1"}}, Position(110, 100, 7)).size(), 4u)
        << "only the start and the tiles at x 109";
}

} // namespace
