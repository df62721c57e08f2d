#include "game/map/Tile.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/EventDispatcher.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingType.h"
#include "game/base/GameConfig.h"
#include "game/map/Map.h"
#include "game/map/TileItem.h"
#include "game/assets/Outfit.h"
#include "game/world/Item.h"
#include "game/world/Monster.h"
#include "tests/game/assets/SpriteSlotHolder.h"
#include "tests/game/map/TileFixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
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

// Everything a square's things and summary hold that a step of filling it can change: each thing's
// id, stack index, patterns and mark, then the flags, elevations, creature indices and highlight.
std::string squareState(const Position& position)
{
    const TilePtr& tile = g_map.getTile(position);
    if (!tile)
        return "no tile";
    std::string state;
    for (const ThingPtr& thing : tile->getThings())
        state += fmt::format("{}@{} p{}{}{} m{} | ", thing->getId(), thing->getStackPos(), thing->getXPattern(),
                             thing->getYPattern(), thing->getZPattern(), thing->getMarkedColor().rgba());
    return state + fmt::format("flags {:x} elevation {}/{} creatures {}..{} highlight {} minimap {}", tile->getFlags(),
                               tile->getElevationCount(), tile->getDrawElevation(), tile->getFirstCreatureIndex(),
                               tile->getLastCreatureIndex(), tile->getHighlightIndex(), tile->getMinimapColorByte());
}

// A square's items taken together end as the same items added one by one at their reading
// positions: the hanging item sees only the hooks before it, elevations add up in order, the
// highlight is the last step's.
TEST_F(TileOnMap, ItemsTakenTogetherEndAsAddedOneByOne)
{
    const Position position(100, 100, 7);
    const std::vector<std::vector<uint16_t>> stacks = {
        {Ground, Border, HookEastWall, Hangable, HookSouthWall, Hangable, Elevated, Elevated, TopThing, ItemA},
        {PlainGround, IgnoreLookItem, ForceUse, Splash, LargeItem, LargeCorpse},
        {Ground, FluidBottom, LensTop, LargeBorder},
        {IgnoreLookItem},
    };
    for (const auto& stack : stacks) {
        SCOPED_TRACE(::testing::PrintToString(stack));
        g_map.cleanTile(position);
        for (size_t i = 0; i < stack.size(); ++i)
            g_map.addThing(Item::create(stack[i]), position, int16_t(i));
        const std::string oneByOne = squareState(position);

        g_map.cleanTile(position);
        std::vector<TileItem> items;
        for (size_t i = 0; i < stack.size(); ++i)
            items.push_back({Item::create(stack[i]), int16_t(i)});
        g_map.addItems(position, items);
        EXPECT_EQ(squareState(position), oneByOne);
    }
}

// Where a step could be told apart, the items go one by one, with the same end as addThing's: a
// selected square, a marked thing on it (the highlighted one, which each step marks white again),
// items below the top or placed by priority, the stack cap, and tile script events.
TEST_F(TileOnMap, ItemsThatCouldTellTheStepsApartGoOneByOne)
{
    const Position position(100, 100, 7);
    const struct
    {
        const char* name;
        std::vector<int16_t> stackPositions;
        std::function<void(const TilePtr&)> prepare;
    } cases[] = {
        {"selected", {2, 3, 4}, [](const TilePtr& tile) { tile->select(TileSelectType::Filtered); }},
        {"marked", {2, 3, 4}, [](const TilePtr& tile) { tile->getThing(1)->setMarkedColor(Color::red); }},
        {"below the top", {0, 1, 2}, nullptr},
        {"by priority", {255, 255, 255}, nullptr},
        {"events", {2, 3, 4}, [](const TilePtr&) { g_map.setTileThingLuaCallback(true); }},
        {"cap", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string states[2];
        for (const bool together : {false, true}) {
            g_map.setTileThingLuaCallback(false);
            g_map.cleanTile(position);
            g_map.addThing(Item::create(Ground), position, 0);
            g_map.addThing(Item::create(ItemB), position, 1);
            const TilePtr tile = g_map.getTile(position);
            if (c.prepare)
                c.prepare(tile);
            std::vector<TileItem> items;
            for (size_t i = 0; i < c.stackPositions.size(); ++i)
                items.push_back({Item::create(i % 2 ? ItemA : Elevated), c.stackPositions[i]});
            if (together) {
                g_map.addItems(position, items);
            } else {
                for (const TileItem& entry : items)
                    g_map.addThing(entry.item, position, entry.stackPos);
            }
            states[together] = squareState(position);
            tile->unselect();
        }
        EXPECT_EQ(states[1], states[0]);
    }
    EXPECT_EQ(g_map.getTile(position)->getThingCount(), g_gameConfig.getTileMaxThings() + 1);
    g_map.setTileThingLuaCallback(false);
}

// A square read with far more items than the cap holds ends as the items added one by one (elevations
// and the draw elevation included), and as the square built from the capped list directly: the things
// under the top, then the last item on top. The tile takes the whole run at once however many items
// the cap drops; an item placed by priority goes on its own.
TEST_F(TileOnMap, ItemsPastTheCapEndAsAddedOneByOneAndAreTakenAtOnce)
{
    const Position position(100, 100, 7);
    const size_t cap = size_t(g_gameConfig.getTileMaxThings()) + 1;
    const std::vector<uint16_t> mixed = {ItemA, Elevated, HookSouthWall, Hangable, TopThing, ItemB, Border};
    const struct
    {
        const char* name;
        std::vector<uint16_t> before;
        size_t items;
        std::vector<uint16_t> kinds;
        // The last item read at stack position 255, which places it by priority.
        bool lastByPriority;
    } cases[] = {
        {"empty, just past the cap", {}, cap + 1, mixed, false},
        {"two things, a long run", {Ground, Elevated}, 240, mixed, false},
        {"full, its top given up", {Ground, Elevated, ItemA, ItemB, Elevated, ItemA, ItemB, ItemA, ItemB, ItemA, Elevated},
         30, mixed, false},
        {"a whole read tile of grounds", {}, 256, {Ground}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fill = [&](bool together) {
            g_map.cleanTile(position);
            for (size_t i = 0; i < c.before.size(); ++i)
                g_map.addThing(Item::create(c.before[i]), position, int16_t(i));
            std::vector<TileItem> items;
            for (size_t i = 0; i < c.items; ++i) {
                const bool last = i + 1 == c.items;
                const int16_t stackPos = last && c.lastByPriority ? 255 : int16_t(c.before.size() + i);
                items.push_back({Item::create(c.kinds[(i * 5 + c.before.size()) % c.kinds.size()]), stackPos});
            }
            std::vector<uint16_t> ids;
            for (const TileItem& entry : items)
                ids.push_back(entry.item->getId());
            size_t taken = 0;
            if (together) {
                // Map::addItems without the views: the tile's run, then the rest one by one.
                const TilePtr tile = g_map.getTile(position) ? g_map.getTile(position) : g_map.createTile(position);
                taken = tile->appendItems(items);
                for (size_t i = taken; i < items.size(); ++i)
                    g_map.addThing(items[i].item, position, items[i].stackPos);
            } else {
                for (const TileItem& entry : items)
                    g_map.addThing(entry.item, position, entry.stackPos);
            }
            return std::pair{ids, taken};
        };
        const auto [ids, none] = fill(false);
        const std::string oneByOne = squareState(position);
        const auto [sameIds, taken] = fill(true);
        ASSERT_EQ(sameIds, ids);
        EXPECT_EQ(squareState(position), oneByOne);
        EXPECT_EQ(taken, c.lastByPriority ? c.items - 1 : c.items);

        // The capped list built directly: what the square held under its top, then the last item.
        const TilePtr tile = g_map.getTile(position);
        std::vector<uint16_t> capped = c.before;
        capped.insert(capped.end(), ids.begin(), ids.end());
        capped.resize(cap);
        capped.back() = ids.back();
        ASSERT_EQ(tile->getThingCount(), int(cap));
        const Position freshPosition(101, 100, 7);
        for (size_t i = 0; i < capped.size(); ++i) {
            EXPECT_EQ(tile->getThings()[i]->getId(), capped[i]) << "at " << i;
            g_map.addThing(Item::create(capped[i]), freshPosition, int16_t(i));
        }
        const TilePtr fresh = g_map.getTile(freshPosition);
        for (size_t i = 0; i < capped.size(); ++i) {
            EXPECT_EQ(tile->getThings()[i]->getStackPos(), int(i));
            EXPECT_EQ(tile->getThings()[i]->getXPattern(), fresh->getThings()[i]->getXPattern()) << "at " << i;
        }
        EXPECT_EQ(tile->getFlags(), fresh->getFlags());
        EXPECT_EQ(tile->getElevationCount(), fresh->getElevationCount());
        EXPECT_EQ(tile->getFirstCreatureIndex(), fresh->getFirstCreatureIndex());
        EXPECT_EQ(tile->getLastCreatureIndex(), fresh->getLastCreatureIndex());
        EXPECT_EQ(tile->getHighlightIndex(), fresh->getHighlightIndex());
        g_map.cleanTile(freshPosition);
    }
}

// Random squares read together end as filled item by item: 6,000 stacks of 0 to 11 things
// (creatures among them) read with 1 to 20 items of kinds that depend on what lies under them
// (hooks and the items hung on them, ground borders, bottom and top items, elevations), now and
// then one placed by priority. Past the cap each item must see the stack it ends on, not the one
// before the cap dropped a thing: a hung item on top of a dropped hook wall hangs on nothing.
TEST_F(TileOnMap, RandomSquaresReadTogetherEndAsFilledOneByOne)
{
    const Position position(100, 100, 7);
    // The kinds, the hooks and the hangable item twice; among the things before, Creature stands for
    // a creature in an item look.
    constexpr uint16_t Creature = 0;
    const std::vector<uint16_t> kinds = {
        Ground,        PlainGround,  LargeGround, Border,      LargeBorder,    HookSouthWall, HookEastWall,
        HookSouthWall, HookEastWall, OpenWall,    FluidBottom, TopThing,       LensTop,       ItemA,
        Elevated,      Hangable,     Hangable,    Splash,      IgnoreLookItem, LargeItem,     LargeCorpse};
    std::mt19937 random(106);
    const auto pick = [&random](size_t count) { return size_t(random() % count); };
    size_t mismatches = 0;
    std::string examples;
    for (int stack = 0; stack < 6000; ++stack) {
        std::vector<uint16_t> before(pick(12));
        for (uint16_t& kind : before)
            kind = pick(6) == 0 ? Creature : kinds[pick(kinds.size())];
        std::vector<std::pair<uint16_t, int16_t>> reads(pick(20) + 1);
        for (size_t i = 0; i < reads.size(); ++i)
            reads[i] = {kinds[pick(kinds.size())], pick(25) == 0 ? int16_t(255) : int16_t(before.size() + i)};

        const auto fill = [&](bool together) {
            g_map.cleanTile(position);
            // The creatures cleaned away leave through events that hold them.
            g_dispatcher.poll();
            for (size_t i = 0; i < before.size(); ++i) {
                ThingPtr thing;
                if (before[i] == Creature) {
                    LogCapture log; // the typing icon is not in the work directory
                    auto creature = std::make_shared<Monster>();
                    creature->setId(0x40000000u + uint32_t(i));
                    Outfit look;
                    look.setCategory(ThingCategory::Item);
                    look.setAuxType(ItemA);
                    creature->setOutfit(look, false);
                    thing = creature;
                } else {
                    thing = Item::create(before[i]);
                }
                g_map.addThing(thing, position, int16_t(i));
            }
            std::vector<TileItem> items;
            for (const auto& [kind, stackPos] : reads)
                items.push_back({Item::create(kind), stackPos});
            if (together) {
                g_map.addItems(position, items);
            } else {
                for (const TileItem& entry : items)
                    g_map.addThing(entry.item, position, entry.stackPos);
            }
            return squareState(position);
        };
        const std::string oneByOne = fill(false);
        const std::string readTogether = fill(true);
        if (readTogether == oneByOne)
            continue;
        if (++mismatches <= 3)
            examples +=
                fmt::format("stack {}: before {} items {}\n  one by one {}\n  together   {}\n", stack,
                            ::testing::PrintToString(before), ::testing::PrintToString(reads), oneByOne, readTogether);
    }
    EXPECT_EQ(mismatches, 0u) << examples;
    g_map.cleanTile(position);
    g_dispatcher.poll();
}

} // namespace
