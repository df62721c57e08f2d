/*
 * Checks how a tile keeps its stack and the summary of it: order, size limit, flags, elevation,
 * ground speed, minimap colour, timer and script events. Adding a thing picks its place and folds
 * its properties into the summary; removing one rebuilds the summary from what is left. The tests
 * therefore add, remove or clean and then compare both the things and the summary. Some of them
 * change state shared by the whole program, such as the clock, the game configuration or the
 * script event switch, so those settings matter to the order of steps.
 */
#include "game/map/Tile.h"

#include "engine/core/Clock.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingAttr.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/session/Client.h"
#include "game/world/Item.h"
#include "tests/game/map/TileFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tilefixture;

// The ids of the stack, in order, joined by blanks.
std::string ids(const Tile& tile)
{
    std::string text;
    // The blank is put before each id except the first, so the result can be compared with texts
    // such as "100 107 106" as they are.
    for (const ThingPtr& thing : tile.getThings())
        text += (text.empty() ? "" : " ") + std::to_string(thing->getId());
    return text;
}

// Every thing's stack index is its place.
void expectStackPositions(Tile& tile)
{
    // The left side asks the thing and the right side is the tile's own order, so the two views of
    // the stack must agree after things have shifted.
    for (int i = 0; i < tile.getThingCount(); ++i)
        EXPECT_EQ(tile.getThing(i)->getStackPos(), i) << "at " << i;
}

// Builds a stack, adds one more item with the given stack position and compares the whole order.
TEST_F(TileTest, StacksByPriorityOrAtTheIndexGiven)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> before;
        uint16_t added;
        // 255 and -1 choose the place by priority, -2 does so too but goes behind things of equal
        // priority, and an ordinary number is an index.
        int stackPos;
        const char* after;
    };
    // Adding ItemB (107) to {Ground, ItemA} gives "100 107 106" with 255 and "100 106 107" with
    // -2. The starting stack is itself placed by priority, so {Ground, ItemA, ItemB} is already
    // 100 107 106 before Fixed is added.
    const std::vector<Case> cases = {
        {"a common item goes before the other common items", {Ground, ItemA}, ItemB, 255, "100 107 106"},
        {"-1 chooses like 255", {Ground, ItemA}, ItemB, -1, "100 107 106"},
        {"-2 puts it after its equals", {Ground, ItemA}, ItemB, -2, "100 106 107"},
        {"a border goes after the ground", {Ground, ItemA}, Border, 255, "100 102 106"},
        {"a second ground goes after the first", {Ground, Border}, SlowGround, 255, "100 101 102"},
        {"on-top after on-bottom, before common items",
         {Ground, HookSouthWall, ItemA},
         TopThing,
         255,
         "100 103 105 106"},
        {"an index beyond the stack is the end", {Ground, ItemA, ItemB}, Fixed, 7, "100 107 106 111"},
        {"an index inside the stack", {Ground, ItemA, ItemB}, Fixed, 1, "100 111 107 106"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TilePtr tile = makeTile();
        for (uint16_t id : c.before)
            tile->addThing(item(id), -1);
        const ItemPtr added = item(c.added);
        tile->addThing(added, c.stackPos);
        EXPECT_EQ(ids(*tile), c.after);
        expectStackPositions(*tile);
        // Adding also gives the thing the position of its tile.
        EXPECT_EQ(added->getPosition(), tile->getPosition());
    }
}

// Null pointers and foreign items are answered with false, -1 or null, and the stack stays as it
// was.
TEST_F(TileTest, NullThingsAndThingsNotOnTheTileChangeNothing)
{
    const TilePtr tile = makeTile();
    tile->addThing(nullptr, 255);
    EXPECT_TRUE(tile->isEmpty());
    EXPECT_FALSE(tile->removeThing(nullptr));
    const ItemPtr ground = item(Ground);
    tile->addThing(ground, 255);
    // Removal goes by identity, not by id: a second Ground item with the same id is not found, and
    // the one on the tile stays.
    EXPECT_FALSE(tile->removeThing(item(Ground)));
    EXPECT_EQ(tile->getThingCount(), 1);
    EXPECT_EQ(tile->getThing(-1), nullptr);
    EXPECT_EQ(tile->getThing(1), nullptr);
    EXPECT_EQ(tile->getThing(0), ground);
    EXPECT_EQ(tile->getThingStackPos(ground), 0);
    EXPECT_EQ(tile->getThingStackPos(item(Ground)), -1);
}

// A stack holds max-things + 1 things: the 12th drops the thing at index 10 with its script event;
// the 11th is kept.
TEST_F(TileTest, TheCapDropsTheThingAtMaxThingsWithItsEvent)
{
    g_map.setTileThingLuaCallback(true);
    const TilePtr tile = makeTile();
    watchRemovals(tile);
    tile->addThing(item(Ground), 255);
    // One ground and nine items make ten, one short of the eleven the stack may keep.
    for (int i = 0; i < 9; ++i)
        tile->addThing(item(ItemA), 255);
    ASSERT_EQ(tile->getThingCount(), 10);
    tile->addThing(item(ItemB), 255);
    EXPECT_EQ(tile->getThingCount(), 11);
    EXPECT_EQ(eval("removed"), "");

    // The newest common item goes to index 1, so index 10 then holds what was at 9.
    const ThingPtr dropped = tile->getThing(9);
    // Placing the newest item at 1 pushes the thing at 9 to 10 and this one from 10 to 11. Taking
    // out index 10 then brings this one back to 10, so it keeps its place while the other leaves.
    const ThingPtr last = tile->getThing(10);
    const ItemPtr newest = item(ItemB);
    tile->addThing(newest, 255);
    EXPECT_EQ(tile->getThingCount(), 11);
    EXPECT_EQ(tile->getThing(1), newest);
    EXPECT_EQ(tile->getThing(10), last);
    EXPECT_EQ(tile->getThingStackPos(dropped), -1);
    {
        // Asking a thing that is on no stack for its index logs an error. The capture lasts for
        // this block, so the message can be checked.
        LogCapture log;
        EXPECT_EQ(dropped->getStackPos(), -1);
        EXPECT_NE(log.take().find("got a thing with invalid stackpos"), std::string::npos);
    }
    // One id means one event: the dropped thing is an ItemA, and neither the ground nor the newest
    // item was reported.
    EXPECT_EQ(eval("removed"), " 106");
    expectStackPositions(*tile);
}

// A thing placed at the very index the cap drops leaves at once: it neither appears nor raises
// "onAddThing" after its "onRemoveThing".
TEST_F(TileTest, AThingPlacedWhereTheCapDropsDoesNotStay)
{
    g_map.setTileThingLuaCallback(true);
    const TilePtr tile = makeTile();
    tile->addThing(item(Ground), 255);
    for (int i = 0; i < 10; ++i)
        tile->addThing(item(ItemA), 255);
    // Watching starts after the stack has been filled, so "added" does not hold the events of the
    // eleven things placed before.
    watchRemovals(tile);
    const ItemPtr late = item(ItemB);
    // The stack is full with indices 0 to 10. The new item takes 10 and pushes the old one to 11,
    // and then the cap removes index 10, which is the new item itself.
    tile->addThing(late, 10);
    EXPECT_EQ(tile->getThingCount(), 11);
    EXPECT_EQ(tile->getThingStackPos(late), -1);
    EXPECT_EQ(eval("removed"), " 107");
    EXPECT_EQ(eval("added"), "");
}

// With "max-things" 255 the stack still stops at 256 things: the count before an insertion is not
// wrapped at 256, which would let the stack grow without end.
TEST_F(TileTest, AMaxThingsOf255StillCapsTheStack)
{
    // The limit is read from a setup file, so one is written and loaded; the assertion below makes
    // sure the value arrived before the stack is filled.
    m_dir.write("data/setup.qmml", "game\n  tile\n    max-things: 255\n");
    g_gameConfig.init();
    ASSERT_EQ(g_gameConfig.getTileMaxThings(), 255);
    const TilePtr tile = makeTile();
    for (int i = 0; i < 300; ++i)
        tile->addThing(item(ItemA), 255);
    // 300 insertions end at 255 + 1 things; each later one drops a thing again.
    EXPECT_EQ(tile->getThingCount(), 256);
    // The configuration is global, so the defaults are restored for the tests that run afterwards.
    g_gameConfig = GameConfig();
}

// The same tile is used with the switch off and then on, so the difference in the recorded events
// comes from the switch alone.
TEST_F(TileTest, ScriptEventsOnlyWhileTheSwitchIsOn)
{
    const TilePtr tile = makeTile();
    watchRemovals(tile);
    const ItemPtr ground = item(Ground);
    tile->addThing(ground, 255);
    tile->removeThing(ground);
    // Just the separator: neither the insertion nor the removal was reported.
    EXPECT_EQ(eval("added .. '|' .. removed"), "|");

    g_map.setTileThingLuaCallback(true);
    tile->addThing(ground, 255);
    tile->addThing(item(ItemA), 255);
    // With the switch on, cleaning reports each thing from the bottom up, hence 100 before 106.
    tile->clean();
    EXPECT_EQ(eval("added .. '|' .. removed"), " 100 106| 100 106");
    EXPECT_TRUE(tile->isEmpty());
}

// Compares the whole flag word instead of single bits, so a flag too many fails as well as a
// missing one.
TEST_F(TileTest, FlagsFoldInOnInsertionAndAreRebuiltOnRemoval)
{
    const TilePtr tile = makeTile();
    const ItemPtr wall = item(HookSouthWall);
    const ItemPtr large = item(LargeItem);
    tile->addThing(item(Ground), 255);
    tile->addThing(wall, 255);
    tile->addThing(large, 255);
    // The union of three items: the ground gives FullGround, the wall gives the bottom item, hook,
    // walk, path and missile bits, and the large item gives the size, common item and light bits.
    const uint32_t expected =
        flags({TileFlag::FullGround, TileFlag::NotWalkable, TileFlag::NotPathable, TileFlag::BlocksMissiles,
               TileFlag::HookSouth, TileFlag::BottomItem, TileFlag::OversizedThing, TileFlag::TallThing,
               TileFlag::WideThing, TileFlag::LargeItem, TileFlag::CommonItem, TileFlag::LightSource});
    EXPECT_EQ(tile->getFlags(), expected);
    EXPECT_FALSE(tile->isPathable());
    EXPECT_FALSE(tile->isLookPossible());
    EXPECT_TRUE(tile->isFullGround());

    tile->removeThing(wall);
    tile->removeThing(large);
    // With wall and large item gone, just the bit of the ground is left, so bits of removed things
    // do not linger.
    EXPECT_EQ(tile->getFlags(), flags({TileFlag::FullGround}));
    EXPECT_TRUE(tile->isPathable());
    EXPECT_TRUE(tile->isLookPossible());
}

// Each kind of item folds its own bits into the word of a tile it is alone on; a lying corpse marks
// the tile unless the session's feature says otherwise.
TEST_F(TileTest, EachKindOfItemFoldsInItsFlags)
{
    using F = TileFlag;
    const std::initializer_list<F> large = {F::OversizedThing, F::TallThing, F::WideThing, F::LargeItem};
    // Joins the shared bits of a large thing with those of one particular item.
    const auto with = [](std::initializer_list<F> base, std::initializer_list<F> more) {
        return flags(base) | flags(more);
    };
    const struct
    {
        uint16_t id;
        uint32_t expected;
        // Off unless a row says otherwise. It is set in the last row, where the same corpse must
        // not bring the LyingCorpse bit.
        bool corpseFeature = false;
    } cases[] = {
        {Ground, flags({F::FullGround})},
        {SlowGround, 0},
        {Border, flags({F::GroundBorder})},
        {HookSouthWall, flags({F::BottomItem, F::HookSouth, F::NotWalkable, F::NotPathable, F::BlocksMissiles})},
        {HookEastWall, flags({F::BottomItem, F::HookEast})},
        {TopThing, flags({F::TopItem})},
        {LensTop, flags({F::TopItem})},
        {FluidBottom, flags({F::BottomItem})},
        {ItemA, flags({F::CommonItem})},
        {Splash, flags({F::CommonItem})},
        {Elevated, flags({F::CommonItem, F::OversizedThing})},
        {IgnoreLookItem, flags({F::CommonItem, F::IgnoreLook})},
        {LargeBorder, with(large, {F::LargeGroundBorder})},
        {LargeItem, with(large, {F::CommonItem, F::LightSource})},
        {LargeCorpse, with(large, {F::CommonItem, F::LyingCorpse})},
        {LargeCorpse, with(large, {F::CommonItem}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The session outlives a row, so its features are cleared first; otherwise one row's
        // feature would change the flags of the next.
        session.profile.setFeatures({});
        if (c.corpseFeature)
            session.profile.set(Qmr::GameFeature::LyingCorpseNoTileFlag);
        const TilePtr tile = makeTile();
        tile->addThing(item(c.id), 255);
        EXPECT_EQ(tile->getFlags(), c.expected);
    }
    session.profile.setFeatures({});
}

// The first elevated item does not mark the tile elevated itself; what is folded in after it does.
TEST_F(TileTest, RemovingTheOnlyElevatedItemClearsElevatedAndOversized)
{
    const TilePtr tile = makeTile();
    const ItemPtr elevated = item(Elevated);
    tile->addThing(item(Ground), 255);
    tile->addThing(elevated, 255);
    EXPECT_FALSE(tile->hasFlag(TileFlag::Elevated));
    // ItemA has no elevation of its own and even lands below the elevated item, at index 1. What
    // counts is that it is folded in later, when the tile already has an elevation.
    tile->addThing(item(ItemA), 255);
    EXPECT_TRUE(tile->hasFlag(TileFlag::Elevated));
    EXPECT_TRUE(tile->hasFlag(TileFlag::OversizedThing));
    EXPECT_EQ(tile->getElevationCount(), 1);
    EXPECT_EQ(tile->getDrawElevation(), 8);
    // Asks whether the count reaches the given number: with one elevated item 1 is reached and 2
    // is not.
    EXPECT_TRUE(tile->hasElevation(1));
    EXPECT_FALSE(tile->hasElevation(2));

    ASSERT_TRUE(tile->removeThing(elevated));
    EXPECT_FALSE(tile->hasFlag(TileFlag::Elevated));
    EXPECT_FALSE(tile->hasFlag(TileFlag::OversizedThing));
    EXPECT_EQ(tile->getElevationCount(), 0);
    EXPECT_EQ(tile->getDrawElevation(), 0);
}

// Each elevated item adds 8 to the draw elevation, up to 24, while the count itself goes on.
TEST_F(TileTest, DrawElevationStopsAtTheMaximum)
{
    const TilePtr tile = makeTile();
    for (int i = 0; i < 4; ++i)
        tile->addThing(item(Elevated), 255);
    EXPECT_EQ(tile->getElevationCount(), 4);
    EXPECT_EQ(tile->getDrawElevation(), 24);
    tile->removeThing(tile->getThing(0));
    // Four items would give 32 but are held at 24. After one removal three are left, 3 x 8 = 24,
    // so the value has to be worked out again from the stack; taking 8 off the capped 24 would
    // give 16 too early.
    EXPECT_EQ(tile->getDrawElevation(), 24);
    tile->removeThing(tile->getThing(0));
    EXPECT_EQ(tile->getDrawElevation(), 16);
}

// Both values come from particular things in the stack and have defaults of 100 and 255 without
// them.
TEST_F(TileTest, GroundSpeedAndMinimapColour)
{
    const TilePtr tile = makeTile();
    EXPECT_EQ(tile->getGroundSpeed(), 100);
    EXPECT_EQ(tile->getMinimapColorByte(), 255);
    // Having a colour is not enough: this item changes neither the minimap colour nor the speed.
    tile->addThing(item(ColouredItem), 255);
    EXPECT_EQ(tile->getGroundSpeed(), 100);
    EXPECT_EQ(tile->getMinimapColorByte(), 255);

    const ItemPtr ground = item(Ground);
    tile->addThing(ground, 255);
    EXPECT_EQ(tile->getGroundSpeed(), 150);
    EXPECT_EQ(tile->getMinimapColorByte(), 12);
    // The top thing's colour, 40, wins over the 12 of the ground below it.
    tile->addThing(item(TopThing), 255);
    EXPECT_EQ(tile->getMinimapColorByte(), 40);

    const TilePtr still = makeTile();
    still->addThing(item(SlowGround), 255);
    // A ground with speed 0 reports 0; the default of 100 stands for a missing ground, not for a
    // zero.
    EXPECT_EQ(still->getGroundSpeed(), 0);
}

// The timer counts in milliseconds while the clock is set in microseconds, so 1000000 on the clock
// is one second.
TEST_F(TileTest, TimersAbove300sAreRefusedAndNeverGoBelowZero)
{
    g_clock.setMicros(1000000);
    const TilePtr tile = makeTile();
    {
        LogCapture log;
        // One millisecond over the limit. The call logs a warning and sets nothing at all, rather
        // than cutting the value down to 300000.
        tile->setTimer(300001, Color::red);
        EXPECT_EQ(log.take(), "WARNING: Max tile timer value is 300000 (300s)!\n");
    }
    EXPECT_EQ(tile->getTimerText(), nullptr);
    EXPECT_EQ(tile->getTimer(), 0);

    tile->setTimer(300000, Color::red);
    EXPECT_EQ(tile->getTimer(), 300000);
    // 100 seconds after the start at second 1, so 300000 - 100000 = 200000 is left.
    g_clock.setMicros(101000000);
    EXPECT_EQ(tile->getTimer(), 200000);
    // 400 seconds after the start, 100 seconds past the end: the answer is 0, not -100000.
    g_clock.setMicros(401000000);
    EXPECT_EQ(tile->getTimer(), 0);
    g_clock.setMicros(0);

    EXPECT_EQ(tile->getText(), "");
    tile->setText("hello", Color::green);
    EXPECT_EQ(tile->getText(), "hello");
}

// A clean without script events takes the stack away at once and leaves what removing the things
// one by one left: no stack index, no marked colour, no elevation, no highlight, an empty summary;
// a stack refilled afterwards has the summary of a fresh one.
TEST_F(TileTest, CleanWithoutScriptEventsLeavesWhatOneByOneLeft)
{
    const TilePtr tile = makeTile();
    // This list keeps the items alive after the tile lets go of them, so their colours can still
    // be read.
    const std::vector<ItemPtr> things = {item(Ground), item(Elevated), item(HookSouthWall), item(ItemA)};
    for (const ItemPtr& thing : things)
        tile->addThing(thing, 255);
    tile->select(TileSelectType::Filtered);
    // Highlight and elevation must be set beforehand, or finding them reset after the clean would
    // prove nothing.
    ASSERT_GE(tile->getHighlightIndex(), 0);
    ASSERT_EQ(tile->getDrawElevation(), 8);
    tile->clean();
    EXPECT_TRUE(tile->isEmpty());
    EXPECT_EQ(tile->getFlags(), 0u);
    EXPECT_EQ(tile->getElevationCount(), 0);
    EXPECT_EQ(tile->getDrawElevation(), 0);
    EXPECT_EQ(tile->getHighlightIndex(), -1);
    EXPECT_EQ(tile->getFirstCreatureIndex(), -1);
    for (const ItemPtr& thing : things)
        EXPECT_EQ(thing->getMarkedColor(), Color::white);

    const TilePtr fresh = makeTile();
    // Both tiles get the same items in the same order. Had the clean left the old elevation count
    // of 1 behind, the refilled tile would show 2 and a draw elevation of 16 instead of 8.
    for (const uint16_t id : {Ground, Elevated, ItemA}) {
        tile->addThing(item(id), 255);
        fresh->addThing(item(id), 255);
    }
    EXPECT_EQ(tile->getFlags(), fresh->getFlags());
    EXPECT_EQ(tile->getElevationCount(), fresh->getElevationCount());
    EXPECT_EQ(tile->getDrawElevation(), fresh->getDrawElevation());
    EXPECT_EQ(tile->getMinimapColorByte(), fresh->getMinimapColorByte());
}

// Cleaning empties the stack and its summary but keeps the overlays and the fill.
TEST_F(TileTest, CleanKeepsOverlaysAndFill)
{
    const TilePtr tile = makeTile();
    tile->addThing(item(Ground), 255);
    tile->addThing(item(HookSouthWall), 255);
    tile->setFill(Color::blue);
    tile->setText("mark", Color::white);
    tile->clean();
    EXPECT_TRUE(tile->isEmpty());
    EXPECT_EQ(tile->getFlags(), 0u);
    EXPECT_EQ(tile->getFill(), Color::blue);
    EXPECT_EQ(tile->getText(), "mark");
}

} // namespace
