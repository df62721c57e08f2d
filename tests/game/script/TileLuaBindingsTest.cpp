/*
 * Tests the script class of a map tile: its function names, then a tile that C++ builds and pushes
 * as a global without placing it on the map. Values set by the script are read back from the C++
 * object, which shows that both sides hold the same tile. No item catalogue is loaded, so the
 * things put on the tile are items of id 0.
 */
#include "game/map/Tile.h"

#include "engine/core/EventDispatcher.h"
#include "game/session/Client.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/script/GameScriptRegistration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class TileLuaBindings : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        // Overlays schedule their listing in the game map view on the logic dispatcher.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        gamescripttest::registerScriptApi();
    }
};

TEST_F(TileLuaBindings, TheTileClassCarriesItsScriptNames)
{
    EXPECT_EQ(eval("(function() local names = {} for k, v in pairs(Tile) do if type(v) == 'function' then "
                   "names[#names + 1] = k end end table.sort(names) return table.concat(names, ' ') end)()"),
              "addThing canShoot clean getCreatures getGround getItems getPosition getText getThing getThingCount "
              "getThingStackPos getThings getTimer getTopCreature getTopLookThing getTopMoveThing getTopMultiUseThing getTopThing "
              "getTopUseThing hasCreatures hasElevation isClickable isCompletelyCovered isCovered isEmpty "
              "isFullGround isFullyOpaque isLookPossible isPathable isSelected isWalkable removeThing select "
              "setFill setText setTimer unselect");
}

TEST_F(TileLuaBindings, ScriptsReachATileHandedToThem)
{
    const auto tile = std::make_shared<Tile>(Position(100, 200, 7));
    g_lua.pushObject(tile);
    g_lua.setGlobal("tile");
    EXPECT_EQ(eval("tile:getPosition().y .. ' ' .. tile:getThingCount() .. ' ' .. tostring(tile:isEmpty())"),
              "200 0 true");
    // Colours are given by name and converted on the way in, and the 2 passed to select arrives as
    // the Unfiltered selection type.
    run("tile:setFill('red') tile:setText('hi', 'red') tile:setTimer(2000, 'green') tile:select(2)");
    EXPECT_EQ(tile->getFill(), Color::red);
    EXPECT_EQ(tile->getText(), "hi");
    EXPECT_EQ(tile->getTimer(), 2000);
    EXPECT_EQ(eval("tile:getText() .. ' ' .. tile:getTimer()"), "hi 2000");
    EXPECT_EQ(tile->getSelectType(), TileSelectType::Unfiltered);
    EXPECT_EQ(eval("tostring(tile:isSelected()) .. tostring(tile:getThing(0))"), "truenil");
    // The tile holds nothing at this point, and an empty tile is not walkable.
    EXPECT_EQ(eval("tostring(tile:isWalkable(false))"), "false");
    run("tile:addThing(Item.create(0), 255) tile:addThing(Item.create(0), -1)");
    // Both stack arguments, 255 and -1, are accepted, and the two items land at indexes 0 and 1.
    EXPECT_EQ(eval("#tile:getThings() .. ' ' .. #tile:getItems() .. ' ' .. tile:getThingStackPos(tile:getThing(1))"),
              "2 2 1");
    // The removal on the left runs before the count on the right, so one of the two items is left.
    EXPECT_EQ(eval("tostring(tile:removeThing(tile:getTopThing())) .. tile:getThingCount()"), "true1");
}

} // namespace
