#include "game/map/Tile.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/EventDispatcher.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingType.h"
#include "game/map/Map.h"
#include "game/world/Item.h"
#include "tests/game/assets/SpriteSlotHolder.h"
#include "tests/game/map/TileFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace tilefixture;

// Tiles kept by the map, so that the things on them and the cover tests find their neighbours.
class TileOnMap : public TileTest
{
protected:
    void SetUp() override
    {
        TileTest::SetUp();
        // Cleaning squares posts the removal of their plain texts to the text dispatcher.
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        g_map.init();
    }
    void TearDown() override
    {
        g_map.clean();
        g_textDispatcher.poll();
        TileTest::TearDown();
    }

    // The map's tile at the position with these items stacked by priority.
    static TilePtr place(const Position& position, const std::vector<uint16_t>& items)
    {
        TilePtr tile = g_map.createTile(position);
        for (uint16_t id : items)
            tile->addThing(Item::create(id), 255);
        return tile;
    }

    static uint32_t bit(int n) { return 1u << n; }
};

// A hung item takes its pattern from the hook of the wall on its tile: a south hook picks x
// pattern 1 of two, an east hook would need three.
TEST_F(TileOnMap, AHungItemFollowsTheHookOfItsWall)
{
    const TilePtr south = place(Position(100, 100, 7), {Ground, HookSouthWall});
    const ItemPtr picture = Item::create(Hangable);
    south->addThing(picture, 255);
    EXPECT_EQ(picture->getXPattern(), 1);

    const TilePtr east = place(Position(101, 100, 7), {Ground, HookEastWall});
    const ItemPtr other = Item::create(Hangable);
    east->addThing(other, 255);
    EXPECT_TRUE(east->hasFlag(TileFlag::HookEast));
    EXPECT_EQ(other->getXPattern(), 0);
}

TEST_F(TileOnMap, AFloorAboveCoversAndTheAnswerIsCached)
{
    const TilePtr tile = place(Position(100, 100, 7), {Ground});
    EXPECT_FALSE(tile->isCovered(5));
    // Computed for first floor 5, answered no.
    EXPECT_EQ(tile->getCoveredCache(), bit(5));

    const TilePtr roof = place(Position(101, 101, 6), {Ground});
    EXPECT_FALSE(tile->isCovered(5));
    EXPECT_TRUE(tile->isCovered(6));
    EXPECT_EQ(tile->getCoveredCache(), bit(5) | bit(6) | bit(6 + 15));

    // A reset computes again; a roof two floors up counts from first floor 5 only.
    EXPECT_TRUE(tile->isCompletelyCovered(5, true));
    EXPECT_EQ(tile->getCompletelyCoveredCache(), bit(5) | bit(5 + 15));
    EXPECT_EQ(tile->getCoveredCache(), bit(5) | bit(5 + 15));
    roof->clean();
    EXPECT_TRUE(tile->isCovered(5));
    EXPECT_TRUE(tile->isCompletelyCovered(5, false));
    EXPECT_FALSE(tile->isCompletelyCovered(5, true));

    // A large ground one square further along covers from its corner.
    const TilePtr far = place(Position(102, 102, 6), {LargeGround});
    EXPECT_TRUE(tile->isCovered(6));
}

// An oversized thing can show beside its square: the tile is completely covered only when the
// four squares above around it are opaque.
TEST_F(TileOnMap, AnOversizedTileNeedsFourOpaqueSquaresAbove)
{
    const TilePtr tile = place(Position(100, 100, 7), {Ground, Elevated});
    place(Position(101, 101, 6), {Ground});
    place(Position(101, 100, 6), {Ground});
    place(Position(100, 101, 6), {Ground});
    EXPECT_FALSE(tile->isCompletelyCovered(6, true));
    place(Position(100, 100, 6), {Ground});
    EXPECT_TRUE(tile->isCompletelyCovered(6, true));

    const TilePtr plain = place(Position(200, 200, 7), {Ground});
    place(Position(201, 201, 6), {Ground});
    EXPECT_TRUE(plain->isCompletelyCovered(6, true));
}

// While a thing above waits for its texture, its opacity is unknown: neither cover test caches an
// answer, and once the texture is built the opaque square covers.
TEST_F(TileOnMap, NoCoverAnswerIsCachedWhileATextureIsBuilt)
{
    loadSprites();
    g_app.setLoadingAsyncTexture(true);
    g_sprites.load();
    const TilePtr tile = place(Position(100, 100, 7), {Ground});
    const TilePtr above = place(Position(101, 101, 6), {PlainGround, Textured});
    ThingType& textured = *above->getThing(1)->getThingType();

    SlotHolder holder;
    EXPECT_FALSE(textured.getTexture(0));
    holder.waitHeld();
    EXPECT_TRUE(textured.isTextureBuildQueued());
    EXPECT_FALSE(tile->isCovered(6));
    EXPECT_EQ(tile->getCoveredCache(), 0u);
    EXPECT_FALSE(tile->isCompletelyCovered(6, false));
    EXPECT_EQ(tile->getCompletelyCoveredCache(), bit(6));
    EXPECT_EQ(tile->getCoveredCache(), 0u);

    holder.letGo();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (textured.isTextureBuildQueued() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(textured.isTextureBuildQueued());
    EXPECT_EQ(textured.getOpaque(), 1);
    EXPECT_TRUE(above->isFullyOpaque());
    EXPECT_TRUE(tile->isCovered(6));
    EXPECT_TRUE(tile->isCompletelyCovered(6, true));
}

} // namespace
