/*
 * Checks the game's widget classes from the script side, first what they publish and then how they
 * behave when Lua code creates and calls them. The fixture prepares the event dispatcher, the
 * script API, the thing types and a texture limit before each test. The tests put their widgets
 * into the Lua global "made", which TearDown uses to destroy them while the script state still
 * exists. Results come back from eval as text, so the expectations compare strings.
 */
#include "engine/core/EventDispatcher.h"
#include "engine/graphics/Graphics.h"
#include "engine/ui/UiLuaBindings.h"
#include "game/map/Map.h"
#include "game/ui/UIGraph.h"
#include "game/ui/UIMinimap.h"
#include "game/ui/UIProgressRect.h"
#include "tests/game/script/GameScriptFixture.h"
#include "tests/game/script/GameScriptRegistration.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The game widget classes on top of the engine's widget classes, published after them as the program
// does (a class is registered after its base).
class GameWidgetLuaBindings : public GameScriptFixture
{
protected:
    // Repeats the steps of GameScriptFixture::SetUp instead of calling it, with the dispatcher put
    // in front and the texture limit behind. A step added to the base has to be added here too.
    void SetUp() override
    {
        // The dispatcher is a global that outlives a single test, so it is initialised only while
        // it has no buffers; later tests find it ready.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        LuaFixture::SetUp();
        gamescripttest::registerScriptApi();
        g_things.init();
        // The game view's map view sizes its frame buffer within the largest texture.
        g_graphics.setMaxTextureSize(4096);
    }
    // The order matters: widgets go first, then the queued events, then the graphics setting, and
    // the script state last.
    void TearDown() override
    {
        // A test that creates no widget leaves "made" unset, and the empty table then makes the
        // loop do nothing. The widgets are destroyed explicitly because collecting garbage frees
        // only what no global refers to any more.
        run("for _, w in ipairs(made or {}) do w:destroy() end made = nil collectgarbage()", 0);
        // Lets events that are already queued run before the base TearDown ends the thing types
        // and the script state they may use.
        g_dispatcher.poll();
        // Takes back the 4096 from SetUp, so that the limit does not carry over into other tests.
        g_graphics.setMaxTextureSize(-1);
        GameScriptFixture::TearDown();
    }
};

} // namespace

// functionsOf walks the class table itself, so inherited functions do not appear. The expected
// names are in Lua's sort order and not in registration order; capitals sort before small letters,
// which puts isLimitVisibleRangeEnabled ahead of isLimitedVisibleDimension.
TEST_F(GameWidgetLuaBindings, ClassesPublishTheirFunctions)
{
    EXPECT_EQ(functionsOf("UIMap"),
              "clearTiles create drawSelf followCreature getCameraPosition getFloorViewMode getFollowingCreature "
              "getMaxZoomIn getMaxZoomOut getMinimumAmbientLight getNextShader getPosition getShader "
              "getSightSpectators getSpectators getTile getVisibleDimension getZoom isDrawingHealthBars "
              "isDrawingLights isDrawingManaBar isDrawingNames isInRange isKeepAspectRatioEnabled "
              "isLimitVisibleRangeEnabled isLimitedVisibleDimension isSwitchingShader lockVisibleFloor movePixels "
              "setAntiAliasingMode setCameraPosition setCrosshairTexture setDrawHealthBars setDrawHighlightTarget "
              "setDrawLights setDrawManaBar setDrawNames setDrawViewportEdge setFloorFading setFloorViewMode "
              "setKeepAspectRatio setLimitVisibleDimension setLimitVisibleRange setMaxZoomIn setMaxZoomOut "
              "setMinimumAmbientLight setShader setShadowFloorIntensity setVisibleDimension setZoom "
              "unlockVisibleFloor zoomIn zoomOut");
    EXPECT_EQ(functionsOf("UIMinimap"),
              "anchorPosition centerInPosition create fillPosition floorDown floorUp getCameraPosition getMaxZoom "
              "getMinZoom getScale getTilePoint getTilePosition getTileRect getZoom setCameraPosition setMaxZoom "
              "setMixZoom setZoom zoomIn zoomOut");
    EXPECT_EQ(functionsOf("UIProgressRect"),
              "create getDuration getPercent getTimeElapsed setDuration setPercent showProgress showTime start stop");
    EXPECT_EQ(functionsOf("UIGraph"),
              "addValue clear create createGraph getGraphsCount setCapacity setGraphVisible setInfoLineColor "
              "setInfoText setLineColor setLineWidth setShowInfo setShowLabels setTextBackground setTitle");
    EXPECT_EQ(functionsOf("UIItem"),
              "clearItem create getItem getItemCount getItemCountOrSubType getItemId getItemSubType isItemVisible "
              "isVirtual setItem setItemCount setItemId setItemSubType setItemVisible setShowCount setVirtual");
    EXPECT_EQ(functionsOf("UIEffect"),
              "clearEffect create getEffect getEffectId isEffectVisible isVirtual setEffect setEffectId "
              "setEffectVisible setVirtual");
    EXPECT_EQ(functionsOf("UIMissile"),
              "clearMissile create getDirection getMissile getMissileId isMissileVisible isVirtual setDirection "
              "setMissile setMissileId setMissileVisible setVirtual");
    EXPECT_EQ(functionsOf("UISprite"), "clearSprite create getSpriteId hasSprite setSpriteColor setSpriteId");
    EXPECT_EQ(functionsOf("UICreature"),
              "create getCreature getCreatureSize getDirection isCentered setCenter setCreature setCreatureSize "
              "setDirection setOutfit");
    EXPECT_EQ(eval("UICreature.__baseName"), "UIWidget");
    EXPECT_EQ(functionsOf("UIMapAnchorLayout"), "");
    EXPECT_EQ(eval("UIMapAnchorLayout.__baseName"), "UIAnchorLayout");
    // UICreature and UIMapAnchorLayout are checked above; the trace names the class when one of
    // these fails.
    for (const char* name : {"UIItem", "UIEffect", "UIMissile", "UISprite", "UIMap", "UIMinimap", "UIProgressRect",
                             "UIGraph"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(eval(std::string(name) + ".__baseName"), "UIWidget");
    }
}

// "create" ignores its arguments; the widgets answer the base class's methods too.
TEST_F(GameWidgetLuaBindings, ScriptsDriveTheWidgets)
{
    run(R"(
        minimap = UIMinimap.create('ignored', 5)
        progress = UIProgressRect.create(1)
        graph = UIGraph.create({})
        made = { minimap, progress, graph }
        minimap:setId('map')
        minimap:setRect({ x = 0, y = 0, width = 200, height = 200 })
    )",
        0);
    EXPECT_EQ(eval("minimap:getId()"), "map");
    EXPECT_EQ(eval("minimap:getClassName()"), "UIMinimap");
    // The lower zoom limit is set under the name setMixZoom only; an unknown method reads as nil.
    EXPECT_EQ(eval("tostring(minimap.setMinZoom)"), "nil");
    run("minimap:setMixZoom(-3)", 0);
    EXPECT_EQ(eval("minimap:getMinZoom()"), "-3");
    // With the lower limit at -3, zooming out one step succeeds and -4 is refused, so the scale is
    // still the 0.5 of that one step.
    EXPECT_EQ(eval("tostring(minimap:zoomOut()) .. tostring(minimap:setZoom(-4)) .. minimap:getScale()"),
              "truefalse0.5");
    EXPECT_EQ(eval("tostring(minimap:getCameraPosition())"), "nil");
    // The view has no camera position until one is set, so this comes before the coordinate
    // checks.
    run("minimap:setCameraPosition({ x = 1000, y = 1000, z = 7 }) minimap:setZoom(1)", 0);
    EXPECT_EQ(eval("(function() local p = minimap:getTilePoint({ x = 1000, y = 1000, z = 7 }) "
                   "return p.x .. ',' .. p.y end)()"),
              "99,99");
    // The numbers fit two pixels per tile: tile 951 starts at pixel 0, so tile 1000 starts at
    // (1000 - 951) * 2 = 98 and has its middle at 99, as above.
    EXPECT_EQ(eval("(function() local p = minimap:getTilePosition({ x = 0, y = 0 }) "
                   "return p.x .. ',' .. p.y .. ',' .. p.z end)()"),
              "951,951,7");
    // 64 pixels from 68 reach to 131, and the middle in whole pixels is again 99.
    EXPECT_EQ(eval("(function() local r = minimap:getTileRect({ x = 1000, y = 1000, z = 7 }) "
                   "return r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height end)()"),
              "68,68,64,64");
    // The floor is read after the move, so going up from 7 gives 6.
    EXPECT_EQ(eval("tostring(minimap:floorUp()) .. minimap:getCameraPosition().z"), "true6");

    // Out-of-range input: 150 percent is cut to 100.
    run("progress:setPercent(150) progress:setDuration(0) progress:showTime(false)", 0);
    EXPECT_EQ(eval("progress:getPercent() .. ' ' .. progress:getDuration() .. ' ' .. progress:getTimeElapsed()"),
              "100 0 0");

    EXPECT_EQ(eval("graph:createGraph()"), "1");
    run("graph:addValue(1, 5, false) graph:setLineColor(1, '#FF0000') graph:setTitle('damage')", 0);
    EXPECT_EQ(eval("graph:getGraphsCount()"), "1");
    // Clearing removes the graphs themselves and not just their values, so the count falls to 0.
    run("graph:clear()", 0);
    EXPECT_EQ(eval("graph:getGraphsCount()"), "0");
}

// The game view: "create" ignores its argument, and sizes, positions and lists cross as script values.
TEST_F(GameWidgetLuaBindings, ScriptsDriveTheGameView)
{
    // The map's aware range bounds the view's dimension; its text clean-ups go to the text dispatcher.
    if (g_textDispatcher.bufferCount() == 0)
        g_textDispatcher.init();
    g_map.init();
    run("map = UIMap.create('x') made = { map } map:setId('view')", 0);
    EXPECT_EQ(eval("map:getClassName() .. ' ' .. map:getId() .. ' ' .. tostring(map:getParent())"), "UIMap view nil");
    // Zooming in lowers the number, here from 11 to 9; the operands are evaluated from left to
    // right, so the last one sees the new zoom.
    EXPECT_EQ(eval("map:getZoom() .. ' ' .. tostring(map:zoomIn()) .. ' ' .. map:getZoom()"), "11 true 9");
    const std::string dimension = "(function() local d = map:getVisibleDimension() return d.width .. 'x' .. d.height end)()";
    EXPECT_EQ(eval(dimension), "13x9");
    run("map:setVisibleDimension({ width = 11, height = 7 })", 0);
    EXPECT_EQ(eval(dimension), "11x7");
    // The false does not mean that the call was refused, since the zoom is 5 afterwards. The
    // minimap differs: there a false went with an unchanged zoom.
    EXPECT_EQ(eval("tostring(map:setZoom(5)) .. ' ' .. map:getZoom()"), "false 5");
    EXPECT_EQ(eval("tostring(map:getCameraPosition()) .. ' ' .. tostring(map:getShader())"), "nil nil");
    run("map:setCameraPosition({ x = 100, y = 101, z = 7 }) map:setFloorViewMode(2)", 0);
    EXPECT_EQ(eval("map:getCameraPosition().y .. ' ' .. map:getFloorViewMode() .. ' ' .. #map:getSpectators(true)"),
              "101 2 0");
    EXPECT_EQ(eval("tostring(map:isSwitchingShader()) .. ' ' .. tostring(map:isKeepAspectRatioEnabled())"),
              "false true");
}
