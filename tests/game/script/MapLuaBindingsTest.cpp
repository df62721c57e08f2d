/*
 * Drives g_map through its script table: tiles and things, settings, spectators and sight, and the
 * two path searches. Scripts store positions, items and results in Lua globals, which later lines
 * of the same test read back, so the order of the run and eval calls matters. The map and both
 * dispatchers are global objects that outlive a test, which is why the fixture empties the map,
 * resets the settings the tests change and polls the queues before the script state goes away.
 */
#include "game/script/LuaRegistration.h"

#include "engine/core/EventDispatcher.h"
#include "game/map/Map.h"
#include "game/world/Monster.h"
#include "tests/game/script/ItemCatalogueScriptFixture.h"
#include "tests/game/world/ItemCatalogue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace itemcatalogue;

// The game API on a fresh script state over an item catalogue of two plain items (100, 101) and
// g_map with the default game setup, emptied again after each test.
class MapLuaBindings : public ItemCatalogueScriptFixture
{
protected:
    void SetUp() override
    {
        ItemCatalogueScriptFixture::SetUp();
        // The dispatchers are shared by the whole test process, so they are initialised only when
        // no earlier test has done it.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        load(m_dir, {item({}), item({})});
        g_map.init();
    }
    void TearDown() override
    {
        g_map.clean();
        g_map.setCentralPosition(Position());
        g_map.setFloatingEffect(true);
        // Runs the events still queued by the test while the script state exists, so that none is
        // left to fire in a later test.
        g_dispatcher.poll();
        g_textDispatcher.poll();
        ItemCatalogueScriptFixture::TearDown();
    }
};

TEST_F(MapLuaBindings, TheMapFunctionsCarryTheirScriptNames)
{
    EXPECT_EQ(functionsOf("g_map"),
              "addAnimatedText addStaticText addThing beginGhostMode clean cleanTexts cleanTile colorizeThing "
              "createTile endGhostMode findEveryPath findItemsById findPath "
              "getCentralPosition getCreatureById getMinimapColor getSize getSpectators getSpectatorsByPattern "
              "getSpectatorsInRange getSpectatorsInRangeEx getThing getTile getTiles isDrawingFloatingEffects "
              "isLookPossible isSightClear removeCreatureById removeThing removeThingByPos removeThingColor "
              "setCentralPosition "
              "setFloatingEffect setHeight setWidth");
}

TEST_F(MapLuaBindings, ScriptsKeepTilesAndThingsOnTheMap)
{
    // Two positions that get no tile: one with x at 65535, and one on floor 16, for which
    // createTile answers nil instead of raising an error.
    EXPECT_EQ(eval("tostring(g_map.getTile({x = 65535, y = 10, z = 7}))"), "nil");
    EXPECT_EQ(eval("tostring(g_map.createTile({x = 5, y = 5, z = 16}))"), "nil");
    run("made = g_map.createTile({x = 5, y = 5, z = 7})", 0);
    // A surplus argument is ignored.
    EXPECT_EQ(eval("tostring(g_map.getTile({x = 5, y = 5, z = 7}, 7) == made)"), "true");
    // The argument -1 counts the tiles of all floors and 7 those of one floor. The single tile is
    // the one made above, so the refused call for floor 16 left nothing behind, and asking for
    // floor 16 gives an empty list, not an error.
    EXPECT_EQ(eval("#g_map.getTiles(-1) .. ' ' .. #g_map.getTiles(7) .. ' ' .. #g_map.getTiles(16)"), "1 1 0");

    // Items a and b share the id 100 and the square, while c has the id 101 and lies 30 squares
    // away.
    run("here = {x = 10, y = 10, z = 7} a = Item.create(100) b = Item.create(100) c = Item.create(101) "
        "g_map.addThing(a, here, -1) g_map.addThing(b, here, -1) g_map.addThing(c, {x = 40, y = 10, z = 7}, 255)",
        0);
    // The item added last, b, comes first in the stack and a moves to index 1. Index 2 is
    // therefore one past the end and gives nil.
    EXPECT_EQ(eval("tostring(g_map.getThing(here, 0) == b) .. ' ' .. tostring(g_map.getThing(here, 2))"), "true nil");
    // The result is a table from position to item. Both a and b have the id 100, yet there is one
    // entry, since they share a square, and it holds b, the upper one. The loop sits in a function
    // called on the spot because eval is given an expression.
    EXPECT_EQ(eval("(function() local n, found = 0, nil for position, item in pairs(g_map.findItemsById(100, 5)) "
                   "do n = n + 1 found = position.x .. ',' .. position.y .. ',' .. position.z .. ' ' .. "
                   "tostring(item == b) end return n .. ' ' .. found end)()"),
              "1 10,10,7 true");
    // Lua evaluates these calls from left to right. Indexes 2 and -1 remove nothing, the first
    // removal of a succeeds, and the second fails because a has already left the map.
    EXPECT_EQ(eval("tostring(g_map.removeThingByPos(here, 2)) .. ' ' .. tostring(g_map.removeThingByPos(here, -1)) "
                   ".. ' ' .. tostring(g_map.removeThing(a)) .. ' ' .. tostring(g_map.removeThing(a))"),
              "false false true false");

    // Item b still lies here, so cleaning drops the tile together with its content, and the square
    // then reads as nil. The tile at 5,5,7 and the one under c remain until the full clean below.
    run("g_map.cleanTile(here)", 0);
    EXPECT_EQ(eval("tostring(g_map.getTile(here))"), "nil");
    run("g_map.clean()", 0);
    EXPECT_EQ(eval("#g_map.getTiles(-1)"), "0");
}

TEST_F(MapLuaBindings, ScriptsReadAndSetTheMapsSettings)
{
    run("g_map.setCentralPosition({x = 100, y = 200, z = 7}) g_map.setWidth(300) g_map.setHeight(20) "
        "g_map.setFloatingEffect(false)",
        0);
    EXPECT_EQ(eval("(function() local c = g_map.getCentralPosition() return c.x .. ',' .. c.y .. ',' .. c.z end)()"),
              "100,200,7");
    EXPECT_EQ(eval("(function() local s = g_map.getSize() return s.width .. 'x' .. s.height end)()"), "300x20");
    EXPECT_EQ(eval("tostring(g_map.isDrawingFloatingEffects())"), "false");
    // Nothing was placed on this square, and 255 is the answer for it.
    EXPECT_EQ(eval("g_map.getMinimapColor({x = 1, y = 1, z = 7})"), "255");
}

// The spectator lists reach scripts as lists of creatures, the direction of a pattern as an integer,
// and the pattern errors as log lines.
TEST_F(MapLuaBindings, ScriptsAskForSpectatorsAndSight)
{
    // Monster 7 stands at x = 100, the centre used below, and monster 8 one square east at x =
    // 101. The expected lists follow from these two places.
    for (uint32_t id : {7u, 8u}) {
        LogCapture log; // the typing icon is not in the work directory
        const auto creature = std::make_shared<Monster>();
        creature->setId(id);
        g_map.addThing(creature, Position(100 + int(id) - 7, 100, 7), -1);
    }
    run("here = {x = 100, y = 100, z = 7} g_map.setCentralPosition(here) "
        "function ids(list) local text = '' for _, c in ipairs(list) do text = text .. c:getId() .. ' ' end "
        "return text end",
        0);
    EXPECT_EQ(eval("ids(g_map.getSpectators(here, false))"), "7 8 ");
    // With both ranges 0 just the centre square counts, which leaves monster 7. The four ranges of
    // the next call reach one square further in x, to 101, and bring in monster 8.
    EXPECT_EQ(eval("ids(g_map.getSpectatorsInRange(here, true, 0, 0))"), "7 ");
    EXPECT_EQ(eval("ids(g_map.getSpectatorsInRangeEx(here, false, 0, 1, 0, 0))"), "7 8 ");
    // The pattern is one row of three squares with the middle one on the centre. Its single 1
    // covers x = 101, so monster 8 is found and monster 7 on the centre is left out.
    EXPECT_EQ(eval("ids(g_map.getSpectatorsByPattern(here, '--1', 1))"), "8 ");
    {
        LogCapture log;
        // A row of two has no middle square to lay on the centre, so the list is empty and the
        // error names the size.
        EXPECT_EQ(eval("#g_map.getSpectatorsByPattern(here, '11', 1)"), "0");
        EXPECT_EQ(log.take(), "ERROR: Invalid pattern for getSpectatorsByPattern, width and height should be odd "
                              "(height: 1 width: 2)\n");
    }

    EXPECT_EQ(eval("tostring(g_map.isLookPossible(here)) .. ' ' .. "
                   "tostring(g_map.isLookPossible({x = 1, y = 1, z = 7}))"),
              "true false");
    // The item lies directly above the centre on floor 6 and blocks the view between the two
    // floors. The view along floor 7 to x = 104 stays clear.
    run("g_map.addThing(Item.create(100), {x = 100, y = 100, z = 6}, -1)", 0);
    EXPECT_EQ(eval("tostring(g_map.isSightClear(here, {x = 100, y = 100, z = 6})) .. ' ' .. "
                   "tostring(g_map.isSightClear(here, {x = 104, y = 100, z = 7}))"),
              "false true");
}

// "findPath" answers two results, the steps first; "findEveryPath" a table of four-value lists keyed
// by position text; a letter in a position option fails the calling script with the cast error. The
// minimap holds nothing here, so the squares are unseen.
TEST_F(MapLuaBindings, ScriptsFindPaths)
{
    run("from = {x = 100, y = 100, z = 7} to = {x = 103, y = 100, z = 7}", 0);
    // Three squares east give three steps of direction 1, and the second result, 0, stands for a
    // path found.
    EXPECT_EQ(eval("(function() local path, result = g_map.findPath(from, to, 100, 1) "
                   "return #path .. ' ' .. table.concat(path, ',') .. ' ' .. result end)()"),
              "3 1,1,1 0");
    EXPECT_EQ(eval("(function() local only = g_map.findPath(from, to, 100, 1) return #only end)()"), "3");
    // A search from a square to itself still returns both results, hence the count 2. With 0 as
    // the third argument the same three-step route is not found, and the second result is 3.
    EXPECT_EQ(
        eval("select('#', g_map.findPath(from, from, 100, 0)) .. ' ' .. select(2, g_map.findPath(from, to, 0, 1))"),
        "2 3");

    // A range of 1 takes in the start and its eight neighbours, 3 x 3 = 9 entries.
    run("area = g_map.findEveryPath(from, 1, {allowUnseen = '1'})", 0);
    EXPECT_EQ(eval("(function() local n = 0 for _ in pairs(area) do n = n + 1 end return n end)()"), "9");
    // The last value is the key of the square before this one, so a script can walk back from
    // 101,101,7 to the start. The start has no such square: its text is empty, which leaves the
    // trailing space in the next expectation, and its direction is -1.
    EXPECT_EQ(eval("table.concat(area['101,101,7'], ' ')"), "300 1 5 100,100,7");
    EXPECT_EQ(eval("table.concat(area['100,100,7'], ' ')"), "0 0 -1 ");
    // The type names in this message are those of libstdc++, so the expected text is tied to that
    // standard library.
    EXPECT_EQ(errorOf("g_map.findEveryPath(from, 1, {destination = '1,2,a'})"),
              "C++ call failed: failed to cast value of type 'std::__cxx11::basic_string<char, "
              "std::char_traits<char>, std::allocator<char> >' to type 'int'");
}

} // namespace
