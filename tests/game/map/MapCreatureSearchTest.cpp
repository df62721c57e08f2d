#include "game/map/Map.h"

#include "engine/core/EventDispatcher.h"
#include "game/assets/Outfit.h"
#include "game/map/Tile.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Monster.h"
#include "tests/game/map/TileFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tilefixture;

// g_map over the tile fixture's items, with creatures in an item look standing on its tiles.
class MapCreatureSearch : public TileTest
{
protected:
    void SetUp() override
    {
        TileTest::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        g_map.init();
        g_map.setCentralPosition(Position(100, 100, 7));
    }
    void TearDown() override
    {
        g_map.setLocalPlayer(nullptr);
        g_map.clean();
        g_map.setCentralPosition(Position());
        g_map.resetAwareRange();
        g_dispatcher.poll();
        g_textDispatcher.poll();
        TileTest::TearDown();
    }

    static CreaturePtr creature(uint32_t id)
    {
        LogCapture log; // the typing icon is not in the work directory
        auto made = std::make_shared<Monster>();
        made->setId(id);
        Outfit look;
        look.setCategory(ThingCategory::Item);
        look.setAuxType(ItemA);
        made->setOutfit(look, false);
        return made;
    }

    // Stacks the creature on the map's tile at the position, making the tile when missing.
    static void stand(const CreaturePtr& creature, const Position& position)
    {
        TilePtr tile = g_map.getTile(position);
        if (!tile)
            tile = g_map.createTile(position);
        tile->addThing(creature, -1);
    }

    // A creature whose id is given standing on each position, ids from 1.
    static void populate(const std::vector<Position>& positions)
    {
        uint32_t id = 1;
        for (const Position& position : positions)
            stand(creature(id++), position);
    }

    static std::string ids(const std::vector<CreaturePtr>& creatures)
    {
        std::string text;
        for (const CreaturePtr& listed : creatures)
            text += (text.empty() ? "" : " ") + std::to_string(listed->getId());
        return text;
    }

    static TilePtr place(const Position& position, const std::vector<uint16_t>& items)
    {
        TilePtr tile = g_map.createTile(position);
        for (uint16_t id : items)
            tile->addThing(Item::create(id), 255);
        return tile;
    }
};

// Several creatures of a square come in reverse stack order; one found again on another square
// keeps its first place and is not listed twice.
TEST_F(MapCreatureSearch, ACreatureOnTwoSearchedSquaresIsListedOnce)
{
    const CreaturePtr first = creature(1);
    const CreaturePtr second = creature(2);
    const CreaturePtr third = creature(3);
    stand(first, Position(100, 100, 7));
    stand(second, Position(100, 100, 7));
    stand(third, Position(101, 100, 7));
    stand(first, Position(101, 100, 7));
    ASSERT_EQ(g_map.getTile(Position(100, 100, 7))->getCreatures(), (std::vector<CreaturePtr>{first, second}));

    std::vector<CreaturePtr> appended;
    g_map.getTile(Position(101, 100, 7))->appendSpectators(appended);
    EXPECT_EQ(ids(appended), "1 3");
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 7), false, 1, 1)), "2 1 3");
    // A tile holding no creature adds nothing.
    appended.clear();
    place(Position(102, 100, 7), {Ground})->appendSpectators(appended);
    EXPECT_TRUE(appended.empty());
}

// The ranges count squares to each side: x from p.x - min to p.x + max, y the same, y the outer
// loop; squares around the map's edge are simply left out.
TEST_F(MapCreatureSearch, RangesCoverTheirSquaresRowByRow)
{
    const Position p(100, 100, 7);
    populate({Position(99, 100, 7), p, Position(101, 100, 7), Position(100, 99, 7), Position(100, 101, 7),
              Position(101, 99, 7)});
    EXPECT_EQ(ids(g_map.getSpectatorsInRangeEx(p, false, 1, 0, 0, 0)), "1 2");
    EXPECT_EQ(ids(g_map.getSpectatorsInRangeEx(p, false, 0, 1, 1, 0)), "4 6 2 3");
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(p, false, 1, 1)), "4 6 1 2 3 5");
    EXPECT_EQ(ids(g_map.getSpectatorsInRangeEx(p, false, 0, 0, 0, 0)), "2");
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 6), false, 5, 5)), "");

    stand(creature(7), Position(0, 0, 7));
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(0, 0, 7), false, 200, 200)), "7 4 6 1 2 3 5");
}

// getSpectators spans the aware range: 8 to the west, 9 to the east, 6 to the north, 7 to the south.
TEST_F(MapCreatureSearch, GetSpectatorsSpansTheAwareRange)
{
    const AwareRange range = g_map.getAwareRange();
    ASSERT_EQ(range, (AwareRange{8, 6, 9, 7}));
    populate({Position(92, 100, 7), Position(91, 100, 7), Position(109, 100, 7), Position(110, 100, 7),
              Position(100, 94, 7), Position(100, 93, 7), Position(100, 107, 7), Position(100, 108, 7)});
    EXPECT_EQ(ids(g_map.getSpectators(Position(100, 100, 7), false)), "5 1 3 7");
}

// Multi-floor searches take their floors from the map's centre, whatever floor the centre given is on.
TEST_F(MapCreatureSearch, MultiFloorSearchesFollowTheMapCentre)
{
    populate({Position(100, 100, 0), Position(100, 100, 7), Position(100, 100, 8), Position(100, 100, 9),
              Position(100, 100, 10), Position(100, 100, 11), Position(100, 100, 13)});
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 9), true, 0, 0)), "1 2");
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 9), false, 0, 0)), "4");
    // Underground the floors within two of the centre, not below "max-z".
    g_map.clean();
    g_map.setCentralPosition(Position(100, 100, 10));
    populate({Position(100, 100, 8), Position(100, 100, 9), Position(100, 100, 10), Position(100, 100, 11),
              Position(100, 100, 12), Position(100, 100, 13)});
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 0), true, 0, 0)), "1 2 3 4 5");
    g_map.clean();
    g_map.setCentralPosition(Position(100, 100, 15));
    populate({Position(100, 100, 12), Position(100, 100, 13), Position(100, 100, 15)});
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 7), true, 0, 0)), "2 3");
}

// The pattern's marked cells around the centre, on its floor; letters count for their direction
// only, separators end rows of at least two cells; both errors give an empty list.
TEST_F(MapCreatureSearch, PatternsSelectTheirSquares)
{
    // Ids by square: 1 (99,99) 2 (100,99) 3 (101,99) / 4 (99,100) 5 (100,100) 6 (101,100) /
    // 7 (99,101) 8 (100,101) 9 (101,101), and 10 on (100,100,6).
    std::vector<Position> grid;
    for (int y = 99; y <= 101; ++y)
        for (int x = 99; x <= 101; ++x)
            grid.emplace_back(x, y, 7);
    grid.emplace_back(100, 100, 6);
    populate(grid);

    const std::string oddError =
        "ERROR: Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: {} width: {})\n";
    struct Case
    {
        std::string pattern;
        Qmr::Direction direction;
        std::string listed;
        std::string log;
    };
    const auto odd = [&oddError](int height, int width) {
        std::string text = oddError;
        text.replace(text.find("{}"), 2, std::to_string(height));
        text.replace(text.find("{}"), 2, std::to_string(width));
        return text;
    };
    const std::vector<Case> cases = {
        {"010\n111\n010", Qmr::Direction::North, "2 4 5 6 8", ""},
        {"0+0|+1+|-+-", Qmr::Direction::SouthWest, "2 4 5 6 8", ""},
        {"NNN\n-1-\nSSS", Qmr::Direction::South, "5 7 8 9", ""},
        {"nnn\n-1-\nsss", Qmr::Direction::North, "1 2 3 5", ""},
        {"NNN\n-1-\nSSS", Qmr::Direction::East, "5", ""},
        {"WeW\n010\nEwE", Qmr::Direction::West, "1 3 5 8", ""},
        {"NES\nW1w\nsen", Qmr::Direction::NorthEast, "5", ""},
        {"1", Qmr::Direction::North, "5", ""},
        // A separator after a single cell is skipped, so this is one row of three.
        {"1\n11", Qmr::Direction::North, "4 5 6", ""},
        {"11\n1", Qmr::Direction::North, "", "ERROR: Invalid pattern for getSpectatorsByPattern: 11\n1\n"},
        {"1\n1\n1", Qmr::Direction::North, "", "ERROR: Invalid pattern for getSpectatorsByPattern: 1\n1\n1\n"},
        {"11\n11", Qmr::Direction::North, "", odd(2, 2)},
        {"111\n111\n", Qmr::Direction::North, "", odd(2, 3)},
        {"", Qmr::Direction::North, "", odd(0, 0)},
        {"xyz", Qmr::Direction::North, "", odd(0, 0)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pattern);
        LogCapture log;
        EXPECT_EQ(ids(g_map.getSpectatorsByPattern(Position(100, 100, 7), test.pattern, test.direction)), test.listed);
        EXPECT_EQ(log.take(), test.log);
    }

    // A pattern reaching past the map's edge keeps the squares on it.
    stand(creature(11), Position(0, 0, 7));
    EXPECT_EQ(ids(g_map.getSpectatorsByPattern(Position(0, 0, 7), "111\n111\n111", Qmr::Direction::North)), "11");
}

// The walk from (100, 100) to (103, 101) enters (101, 100), (102, 101) and (103, 101); a wall on
// any of them blocks, one on the start or beside the line does not.
TEST_F(MapCreatureSearch, SightIsBlockedOnlyByTheSquaresTheLineEnters)
{
    const Position from(100, 100, 7);
    const Position to(103, 101, 7);
    struct Case
    {
        Position wall;
        bool clear;
    };
    const std::vector<Case> cases = {
        {Position(100, 100, 7), true},  {Position(101, 100, 7), false}, {Position(102, 101, 7), false},
        {Position(103, 101, 7), false}, {Position(102, 100, 7), true},  {Position(101, 101, 7), true},
        {Position(103, 100, 7), true},  {Position(101, 100, 6), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.wall.toString());
        place(test.wall, {Ground, HookSouthWall});
        EXPECT_EQ(g_map.isSightClear(from, to), test.clear);
        g_map.cleanTile(test.wall);
    }

    // A wall that lets missiles through, a creature or a plain item does not block.
    place(Position(101, 100, 7), {Ground, OpenWall, ItemA});
    stand(creature(1), Position(102, 101, 7));
    EXPECT_TRUE(g_map.isSightClear(from, to));
    EXPECT_TRUE(g_map.isSightClear(from, from));
    // Straight lines test every square between.
    place(Position(100, 103, 7), {Ground, HookSouthWall});
    EXPECT_FALSE(g_map.isSightClear(from, Position(100, 105, 7)));
    EXPECT_TRUE(g_map.isSightClear(from, Position(100, 102, 7)));
    EXPECT_FALSE(g_map.isSightClear(Position(100, 105, 7), from));
}

// Between floors the walk runs on the higher one, and every floor from it down to the one above the
// lower end must hold nothing at all over that end.
TEST_F(MapCreatureSearch, FloorsBetweenBlockSightWithAnyThing)
{
    const Position below(100, 100, 7);
    const Position above(100, 100, 6);
    EXPECT_TRUE(g_map.isSightClear(below, above));
    g_map.createTile(above);
    EXPECT_TRUE(g_map.isSightClear(below, above));
    place(above, {Ground});
    EXPECT_FALSE(g_map.isSightClear(below, above));
    EXPECT_FALSE(g_map.isSightClear(above, below));
    g_map.cleanTile(above);

    // From (101, 100, 5) the walk enters (100, 100, 5); floors 5 and 6 over the end are tested, the
    // end's own floor is not.
    const Position high(101, 100, 5);
    place(below, {Ground, HookSouthWall});
    place(Position(101, 100, 5), {Ground, HookSouthWall});
    EXPECT_TRUE(g_map.isSightClear(below, high));
    place(Position(100, 100, 5), {Ground});
    EXPECT_FALSE(g_map.isSightClear(below, high));
    g_map.cleanTile(Position(100, 100, 5));
    place(Position(100, 100, 6), {Ground});
    EXPECT_FALSE(g_map.isSightClear(high, below));
}

TEST_F(MapCreatureSearch, LookIsPossibleOnTilesThatLetMissilesThrough)
{
    EXPECT_FALSE(g_map.isLookPossible(Position(100, 100, 7)));
    EXPECT_FALSE(g_map.isLookPossible(Position(65535, 100, 7)));
    place(Position(100, 100, 7), {Ground, OpenWall});
    EXPECT_TRUE(g_map.isLookPossible(Position(100, 100, 7)));
    place(Position(101, 100, 7), {Ground, HookSouthWall});
    EXPECT_FALSE(g_map.isLookPossible(Position(101, 100, 7)));
}

// The local player shoots from its position: within the distance (any for 0) and with the line
// of sight clear; a creature's square answers the same, and none without a tile or a player.
TEST_F(MapCreatureSearch, ShootingNeedsTheLocalPlayerTheDistanceAndSight)
{
    const Position target(104, 104, 7);
    const TilePtr tile = place(target, {Ground});
    const CreaturePtr monster = creature(5);
    stand(monster, target);
    EXPECT_FALSE(tile->canShoot(0));
    EXPECT_FALSE(monster->canShoot(0));

    {
        LogCapture log; // the typing icon is not in the work directory
        g_map.setLocalPlayer(std::make_shared<LocalPlayer>());
    }
    g_map.getLocalPlayer()->setPosition(Position(100, 100, 7));
    EXPECT_TRUE(tile->canShoot(0));
    EXPECT_TRUE(tile->canShoot(4));
    EXPECT_TRUE(tile->canShoot(-1));
    EXPECT_FALSE(tile->canShoot(3));
    EXPECT_TRUE(monster->canShoot(4));
    EXPECT_FALSE(monster->canShoot(3));

    // A wall on the diagonal blocks any distance; the distance refuses before sight is asked.
    place(Position(102, 102, 7), {Ground, HookSouthWall});
    EXPECT_FALSE(tile->canShoot(0));
    EXPECT_FALSE(monster->canShoot(10));
    g_map.getLocalPlayer()->setPosition(Position(103, 104, 7));
    EXPECT_TRUE(tile->canShoot(1));

    // The distance is measured from where the player pre-walked to, before the server confirms.
    g_map.getLocalPlayer()->setPosition(Position(100, 104, 7));
    EXPECT_FALSE(tile->canShoot(3));
    g_map.getLocalPlayer()->preWalk(Qmr::Direction::East);
    ASSERT_EQ(g_map.getLocalPlayer()->getPosition(), Position(101, 104, 7));
    EXPECT_TRUE(tile->canShoot(3));
    EXPECT_FALSE(tile->canShoot(2));

    // A creature off the map's tiles has nothing to shoot at.
    const CreaturePtr away = creature(6);
    away->setPosition(Position(300, 300, 7));
    EXPECT_FALSE(away->canShoot(0));
    // The step ends here: a step still running would keep the player and its walking tile holding
    // each other once the map lets the player go.
    g_map.getLocalPlayer()->stopWalk();
}

} // namespace
