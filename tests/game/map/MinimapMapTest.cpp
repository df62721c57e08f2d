#include "game/map/Minimap.h"

#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UiLuaBindings.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"
#include "tests/game/map/MapFixture.h"
#include "tests/game/world/ItemCatalogue.h"

#include <gtest/gtest.h>

namespace {

using namespace itemcatalogue;

// Items of a 1098 thing-type file: grounds of speed 155, 3000 and 100 (the last coloured 86), a wall
// coloured 40 (a thing on the bottom, so its colour shows) that blocks walking and paths, and a plain item.
constexpr uint16_t Ground155 = 100, Ground3000 = 101, ColouredGround = 102, Wall = 103, Plain = 104;

datfixtures::Record record(std::vector<datfixtures::Attribute> attributes)
{
    datfixtures::Record record = item({});
    record.attributes = std::move(attributes);
    return record;
}

// The square the map gives g_minimap as items come and go on g_map's tiles.
class MinimapOfTheMap : public MapCatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        using datfixtures::u16;
        // Raw bytes of the 1098 file: 0 ground (speed), 2 on bottom, 12 not walkable, 15 not pathable, 29
        // minimap colour.
        startMap({record({{0, u16(155)}}), record({{0, u16(3000)}}), record({{0, u16(100)}, {29, u16(86)}}),
                           record({{2, ""}, {12, ""}, {15, ""}, {29, u16(40)}}), item({})});
        g_minimap.init();
    }

    void TearDown() override
    {
        stopMap();
        g_minimap.clean();
        CatalogueFixture::TearDown();
    }

    TestSession session;
};

TEST_F(MinimapOfTheMap, GroundSpeedsReachTheSquare)
{
    const struct
    {
        uint16_t ground;
        MinimapTile square;
    } cases[] = {
        {Ground155, {MinimapTileWasSeen, 255, 16}},
        {Ground3000, {MinimapTileWasSeen, 255, 255}},
        {ColouredGround, {MinimapTileWasSeen, 86, 10}},
    };
    int x = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ground);
        put(c.ground, Position(x, 10, 7));
        EXPECT_EQ(g_minimap.getTile(Position(x, 10, 7)), c.square);
        x += 100;
    }
    // Without a ground the tile's speed is 100, and it cannot be walked on.
    put(Plain, Position(20, 20, 7));
    EXPECT_EQ(g_minimap.getTile(Position(20, 20, 7)),
              (MinimapTile{MinimapTileWasSeen | MinimapTileNotWalkable, 255, 10}));
}

// An item added and then removed refreshes the square each time; the second refresh takes the
// wall's colour and walking bits away again.
TEST_F(MinimapOfTheMap, AnItemAddedThenRemovedRefreshesTheSquareTwice)
{
    const Position position(10, 10, 7);
    put(Ground155, position);
    const ItemPtr wall = put(Wall, position);
    EXPECT_EQ(g_minimap.getTile(position), (MinimapTile{7, 40, 16}));
    EXPECT_EQ(g_map.getMinimapColor(position), 40);
    ASSERT_TRUE(g_map.removeThing(wall));
    EXPECT_EQ(g_minimap.getTile(position), (MinimapTile{MinimapTileWasSeen, 255, 16}));
}

// A creature coming and going leaves the square as it was; the next item refreshes it.
TEST_F(MinimapOfTheMap, ACreatureDoesNotRefreshTheSquare)
{
    g_lua.registerClass<AttachableObject>();
    g_lua.registerClass<Thing, AttachableObject>();
    g_lua.registerClass<Creature, Thing>();
    const Position position(10, 10, 7);
    put(Ground155, position);
    const MinimapTile marker{MinimapTileWasSeen, 123, 77};
    g_minimap.setTile(position, marker);

    const auto creature = std::make_shared<Creature>();
    creature->setId(0x10000001);
    g_map.addThing(creature, position, -1);
    ASSERT_EQ(g_map.getTile(position)->getThingCount(), 2);
    EXPECT_EQ(g_minimap.getTile(position), marker);
    ASSERT_TRUE(g_map.removeThing(creature));
    EXPECT_EQ(g_minimap.getTile(position), marker);

    put(Plain, position);
    EXPECT_EQ(g_minimap.getTile(position), (MinimapTile{MinimapTileWasSeen, 255, 16}));
}

TEST_F(MinimapOfTheMap, CleaningAnEmptySlotMarksTheSquareWithoutATile)
{
    put(ColouredGround, Position(10, 10, 7));
    // The same tile block, no tile in the slot: the square is known to have none.
    g_map.cleanTile(Position(11, 10, 7));
    EXPECT_EQ(g_minimap.getTile(Position(11, 10, 7)), MinimapTile::dropped());
    // A block the map does not hold tells the minimap nothing.
    g_map.cleanTile(Position(500, 500, 7));
    EXPECT_EQ(g_minimap.getTile(Position(500, 500, 7)), MinimapTile());

    // Cleaning the tile itself leaves what the minimap remembers, which the map answers once the tile is gone.
    g_map.cleanTile(Position(10, 10, 7));
    EXPECT_EQ(g_map.getTile(Position(10, 10, 7)), nullptr);
    EXPECT_EQ(g_minimap.getTile(Position(10, 10, 7)), (MinimapTile{MinimapTileWasSeen, 86, 10}));
    EXPECT_EQ(g_map.getMinimapColor(Position(10, 10, 7)), 86);
    EXPECT_EQ(g_map.getMinimapColor(Position(12, 10, 7)), 255);

    g_minimap.updateTile(Position(10, 10, 7), nullptr);
    EXPECT_EQ(g_minimap.getTile(Position(10, 10, 7)), MinimapTile::dropped());
}

// A square described again, as a map message does: cleaned, then filled in one minimap batch. Each
// row follows the one before on the same square and ends with the stack in the given order and the
// square the map gave before batching (one refresh per item, the last one from the full stack).
TEST_F(MinimapOfTheMap, ASquareCleanedAndFilledInOneBatchEndsAsItemByItem)
{
    const Position position(10, 10, 7);
    const struct
    {
        std::vector<uint16_t> stack;
        MinimapTile square;
    } rows[] = {
        {{Ground155, Wall}, {7, 40, 16}},
        {{ColouredGround, Plain}, {MinimapTileWasSeen, 86, 10}},
        {{Ground155}, {MinimapTileWasSeen, 255, 16}},
        {{Wall, Ground3000}, {7, 40, 10}},
        {{ColouredGround, Wall, Plain, Plain}, {7, 40, 10}},
        {{Ground3000, Plain}, {MinimapTileWasSeen, 255, 255}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.stack));
        g_map.cleanTile(position);
        g_map.beginMinimapBatch(position);
        for (size_t i = 0; i < row.stack.size(); ++i)
            g_map.addThing(Item::create(row.stack[i]), position, int16_t(i));
        g_map.endMinimapBatch();
        const TilePtr& tile = g_map.getTile(position);
        ASSERT_TRUE(tile);
        std::vector<uint16_t> ids;
        for (const ThingPtr& thing : tile->getThings()) {
            ids.push_back(uint16_t(thing->getId()));
            EXPECT_EQ(thing->getStackPos(), int(ids.size()) - 1);
        }
        EXPECT_EQ(ids, row.stack);
        EXPECT_EQ(g_minimap.getTile(position), row.square);
    }
}

// Within a square's batch an item put on another square refreshes that one at once, and the batched
// square waits for the batch's end.
TEST_F(MinimapOfTheMap, ABatchDefersOnlyItsOwnSquare)
{
    const Position batched(10, 10, 7);
    const Position other(11, 10, 7);
    g_map.beginMinimapBatch(batched);
    g_map.addThing(Item::create(ColouredGround), batched, 0);
    put(ColouredGround, other);
    EXPECT_EQ(g_minimap.getTile(other), (MinimapTile{MinimapTileWasSeen, 86, 10}));
    EXPECT_EQ(g_minimap.getTile(batched), MinimapTile());
    g_map.endMinimapBatch();
    EXPECT_EQ(g_minimap.getTile(batched), (MinimapTile{MinimapTileWasSeen, 86, 10}));
    // A batch without items leaves the square alone.
    g_minimap.setTile(batched, MinimapTile{MinimapTileWasSeen, 123, 77});
    g_map.beginMinimapBatch(batched);
    g_map.endMinimapBatch();
    EXPECT_EQ(g_minimap.getTile(batched), (MinimapTile{MinimapTileWasSeen, 123, 77}));
}

} // namespace
