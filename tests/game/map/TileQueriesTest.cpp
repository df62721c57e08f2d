/*
 * Checks what a tile answers about the stack it holds: which thing an action hits, whether it can
 * be walked on or clicked, whether it hides the floors above, and which thing a selection marks.
 * Most tests are tables whose rows name the items, the question and the expected answer. For each
 * row a helper builds a new tile with the items in exactly the listed order, so a row can also
 * describe stacks that placing by priority would not give. The cover and selection tests run step
 * by step instead, because they depend on floors or on changes to a tile that is already selected.
 */
#include "game/map/Tile.h"

#include "game/base/GameConfig.h"
#include "game/map/Map.h"
#include "game/world/Item.h"
#include "tests/game/map/TileFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tilefixture;

// A tile at (100, 100, 7) holding these items at the given places, in order.
TilePtr stack(TileTest& test, const std::vector<uint16_t>& items)
{
    // The tile is made directly, not through the map, so it stands alone with no neighbours or
    // floors above it.
    TilePtr tile = std::make_shared<Tile>(Position(100, 100, 7));
    // Index i equals the number of things already there, so each item lands at the end and no
    // priority is applied. That is how {IgnoreLookItem, Ground} can have a common item below the
    // ground.
    for (size_t i = 0; i < items.size(); ++i)
        tile->addThing(Item::create(items[i]), int(i));
    return tile;
}

std::string idOf(const ThingPtr& thing)
{
    // An empty answer becomes the text "null", so rows expecting nothing compare like the others
    // and no null pointer is followed.
    return thing ? std::to_string(thing->getId()) : "null";
}

// Each row pairs one of the five target queries with a stack and the id it must give, written as
// text.
TEST_F(TileTest, ActionTargets)
{
    using Query = ThingPtr (Tile::*)() const;
    struct Case
    {
        const char* name;
        Query query;
        std::vector<uint16_t> items;
        const char* answer;
    };
    // Rows sharing a stack show how the queries differ. For {Ground, ItemA, ForceUse}, use stops
    // at ItemA (106), the first match on the way up, while multi-use looks for a force-use thing
    // first and gives 113.
    const std::vector<Case> cases = {
        {"top: the first common thing", &Tile::getTopThing, {Ground, Border, ItemA, ItemB}, "106"},
        {"top: else the last thing", &Tile::getTopThing, {Ground, Border, TopThing}, "105"},
        {"top: empty", &Tile::getTopThing, {}, "null"},
        {"look: skips ignore-look", &Tile::getTopLookThing, {Ground, IgnoreLookItem, ItemA}, "106"},
        {"look: else the first thing", &Tile::getTopLookThing, {Ground, HookSouthWall, TopThing}, "100"},
        {"move: a not moveable item gives the thing under it", &Tile::getTopMoveThing, {Ground, Fixed}, "100"},
        {"move: the first common thing", &Tile::getTopMoveThing, {Ground, ItemA, Fixed}, "106"},
        {"move: a not moveable thing at the bottom stays", &Tile::getTopMoveThing, {Fixed, ItemA}, "111"},
        {"move: without common things the first thing", &Tile::getTopMoveThing, {Ground, Border}, "100"},
        {"use: a splash is passed over", &Tile::getTopUseThing, {Ground, Splash}, "100"},
        {"use: force-use wins over what comes after", &Tile::getTopUseThing, {Ground, ForceUse, ItemA}, "113"},
        {"use: a common thing before a force-use one", &Tile::getTopUseThing, {Ground, ItemA, ForceUse}, "106"},
        {"use: from the top down without common things", &Tile::getTopUseThing, {Ground, Border, TopThing}, "105"},
        {"multi-use: a splash gives the thing under it", &Tile::getTopMultiUseThing, {Ground, Splash}, "100"},
        {"multi-use: force-use first", &Tile::getTopMultiUseThing, {Ground, ItemA, ForceUse}, "113"},
        {"multi-use: the first common thing", &Tile::getTopMultiUseThing, {Ground, HookSouthWall, ItemA}, "106"},
        {"multi-use: else the first wall", &Tile::getTopMultiUseThing, {Ground, HookSouthWall, TopThing}, "103"},
        {"multi-use: else the first thing", &Tile::getTopMultiUseThing, {Ground, TopThing}, "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TilePtr tile = stack(*this, c.items);
        // A shared pointer has no ->* operator, so the tile is dereferenced first. The inner
        // brackets are needed because a call binds tighter than .* does.
        EXPECT_EQ(idOf(((*tile).*c.query)()), c.answer);
    }
}

// Yes-or-no questions about a stack. They are wrapped as functions because some of the tile's
// methods take a flag, which a plain member pointer could not carry along.
TEST_F(TileTest, WalkingClickingAndTheFloorsAbove)
{
    using Question = std::function<bool(Tile&)>;
    struct Case
    {
        const char* name;
        Question question;
        std::vector<uint16_t> items;
        bool answer;
    };
    const Question walkable = [](Tile& tile) { return tile.isWalkable(false); };
    const Question clickable = [](Tile& tile) { return tile.isClickable(); };
    const Question limits = [](Tile& tile) { return tile.limitsFloorsView(false); };
    // The same question as above but with free view on. OpenWall answers false without it and true
    // with it.
    const Question limitsFree = [](Tile& tile) { return tile.limitsFloorsView(true); };
    const Question topGround = [](Tile& tile) { return tile.hasTopGround(); };
    const Question opaque = [](Tile& tile) { return tile.isFullyOpaque(); };
    // Order matters as well as content: {Ground} limits the floors view, but {ItemA, Ground} does
    // not, since the thing at the bottom is a common one. Likewise an ignore-look thing below the
    // ground makes the tile not clickable.
    const std::vector<Case> cases = {
        {"walk: no ground", walkable, {ItemA}, false},
        {"walk: ground", walkable, {Ground, ItemA}, true},
        {"walk: a wall", walkable, {Ground, HookSouthWall}, false},
        {"click: empty", clickable, {}, false},
        {"click: ground", clickable, {Ground}, true},
        {"click: a wall", clickable, {HookEastWall}, true},
        {"click: an ignore-look thing before the ground", clickable, {IgnoreLookItem, Ground}, false},
        {"click: a common item only", clickable, {ItemA}, false},
        {"floors: ground", limits, {Ground}, true},
        {"floors: a common thing first", limits, {ItemA, Ground}, false},
        {"floors: a don't-hide ground is skipped", limits, {DontHideGround}, false},
        {"floors: a wall without free view blocks missiles", limits, {HookSouthWall}, true},
        {"floors: an open wall without free view", limits, {OpenWall}, false},
        {"floors: an open wall with free view", limitsFree, {OpenWall}, true},
        {"top ground: a 2 x 2 ground", topGround, {LargeGround}, true},
        {"top ground: a 2 x 2 border", topGround, {PlainGround, LargeBorder}, true},
        {"top ground: a plain ground", topGround, {PlainGround}, false},
        {"opaque: full ground", opaque, {Ground}, true},
        {"opaque: a ground of unknown opacity", opaque, {PlainGround}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TilePtr tile = stack(*this, c.items);
        EXPECT_EQ(c.question(*tile), c.answer);
    }
}

// Floor 0 and the first floor itself are never covered, and asking leaves the caches alone; a tile
// with a light source is not completely covered and nothing is cached for it.
TEST_F(TileTest, CoverTestsThatNeedNoFloorAbove)
{
    // Floor 0 is the topmost, so nothing can lie over this tile.
    const TilePtr top = std::make_shared<Tile>(Position(100, 100, 0));
    EXPECT_FALSE(top->isCovered(0));
    EXPECT_FALSE(top->isCompletelyCovered(0, false));
    const TilePtr tile = stack(*this, {Ground});
    // The tile is on floor 7 and the first floor asked for is also 7, which leaves no floor in
    // between to look at.
    EXPECT_FALSE(tile->isCovered(7));
    EXPECT_FALSE(tile->isCompletelyCovered(7, false));
    EXPECT_EQ(tile->getCoveredCache(), 0u);
    EXPECT_EQ(tile->getCompletelyCoveredCache(), 0u);

    // LargeItem brings the light source flag. With first floor 5 and the tile on 7, floors 5 and 6
    // would have to be looked at, so the false here comes from the light and not from the
    // first-floor rule.
    const TilePtr lit = stack(*this, {Ground, LargeItem});
    EXPECT_FALSE(lit->isCompletelyCovered(5, false));
    EXPECT_EQ(lit->getCompletelyCoveredCache(), 0u);
}

// The highlight index is kept up to date whether or not the tile is selected; selecting just
// colours the thing at that index.
TEST_F(TileTest, SelectionMarksTheHighlightedThing)
{
    const TilePtr tile = stack(*this, {Ground, ItemA});
    const ThingPtr itemA = tile->getThing(1);
    EXPECT_EQ(tile->getHighlightIndex(), 1);
    EXPECT_EQ(itemA->getMarkedColor(), Color::white);

    tile->select(TileSelectType::Filtered);
    EXPECT_TRUE(tile->isSelected());
    EXPECT_EQ(itemA->getMarkedColor(), Color::yellow);
    tile->unselect();
    EXPECT_FALSE(tile->isSelected());
    EXPECT_EQ(itemA->getMarkedColor(), Color::white);

    // A thing stacked while selected takes the mark over; the one removed loses it.
    tile->select(TileSelectType::Filtered);
    const ItemPtr newer = Item::create(ItemB);
    // With 255 the newest common item goes below the older ones, so ItemB takes index 1 and ItemA
    // moves to 2. The index stays 1 while the thing behind it changes, so the colour has to be
    // moved from one to the other.
    tile->addThing(newer, 255);
    EXPECT_EQ(tile->getHighlightIndex(), 1);
    EXPECT_EQ(newer->getMarkedColor(), Color::yellow);
    EXPECT_EQ(itemA->getMarkedColor(), Color::white);
    // The tile is still selected, so ItemA, back at index 1, has to be coloured again without
    // another call to select.
    tile->removeThing(newer);
    EXPECT_EQ(newer->getMarkedColor(), Color::white);
    EXPECT_EQ(itemA->getMarkedColor(), Color::yellow);
}

// Compares filtered and unfiltered selection over the same kinds of stacks.
TEST_F(TileTest, WhatASelectionHighlights)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> items;
        TileSelectType type;
        // Place of the highlighted thing in the stack, or -1 when nothing is highlighted.
        int index;
    };
    // For {Ground, HookSouthWall, IgnoreLookItem} the filtered choice is the wall at 1 and the
    // unfiltered one the item at 2. For {Ground, TopThing} filtered finds nothing, but adding
    // LensTop gives index 2.
    const std::vector<Case> cases = {
        {"filtered: a common thing", {Ground, ItemA}, TileSelectType::Filtered, 1},
        {"filtered: an ignore-look thing is passed over for the wall",
         {Ground, HookSouthWall, IgnoreLookItem},
         TileSelectType::Filtered,
         1},
        {"unfiltered: the first common thing", {Ground, HookSouthWall, IgnoreLookItem}, TileSelectType::Unfiltered, 2},
        {"filtered: a fluid container wall is passed over", {Ground, FluidBottom}, TileSelectType::Filtered, -1},
        {"unfiltered: the last wall", {Ground, HookSouthWall, FluidBottom}, TileSelectType::Unfiltered, 2},
        {"filtered: a top thing needs lens help", {Ground, TopThing}, TileSelectType::Filtered, -1},
        {"filtered: a top thing with lens help", {Ground, TopThing, LensTop}, TileSelectType::Filtered, 2},
        {"unfiltered: the top thing", {Ground, TopThing}, TileSelectType::Unfiltered, 1},
        {"filtered: a bare ground", {Ground}, TileSelectType::Filtered, -1},
        {"unfiltered: falls back to the last thing", {Ground, Border}, TileSelectType::Unfiltered, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TilePtr tile = stack(*this, c.items);
        tile->select(c.type);
        // Runs the search explicitly with the same type the tile was selected with, so the index
        // read below belongs to that type.
        tile->checkForDetachableThing(c.type);
        EXPECT_EQ(tile->getHighlightIndex(), c.index);
        // Exactly the thing at the expected index may be yellow. With -1 no index matches, so
        // every thing has to be white.
        for (int i = 0; i < tile->getThingCount(); ++i)
            EXPECT_EQ(tile->getThing(i)->getMarkedColor(), i == c.index ? Color::yellow : Color::white) << i;
    }
}

} // namespace
