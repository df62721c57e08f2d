/*
 * Checks the script side of the client's singletons, global functions and thing types. Most tests
 * evaluate a Lua expression and compare its text, often several values joined into one string.
 * Nothing is loaded into the catalogue, so lookups show their fallback answers and errors, and a
 * thing type built in C++ is handed to Lua where a filled record is needed. Bad input is met in
 * different ways, which the tests keep apart: a fallback with a logged message, or a call that
 * fails with an error text.
 */
#include "game/session/Client.h"

#include "engine/script/LuaValueCasts.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/script/GameLuaValues.h"
#include "tests/game/script/GameScriptFixture.h"
#include "tests/game/script/GameScriptNames.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using ClientLuaBindings = GameScriptFixture;

// The singletons of this half and the global functions, checked against the one list of the
// published names.
TEST_F(ClientLuaBindings, SingletonsAndGlobalsCarryTheirScriptNames)
{
    for (const char* table : {"g_things", "g_sprites", "g_spriteAppearances", "g_gameConfig", "g_client"}) {
        SCOPED_TRACE(table);
        const auto& singletons = gamescriptnames::singletons();
        const auto listed = std::find_if(singletons.begin(), singletons.end(),
                                         [&](const gamescriptnames::Table& entry) { return entry.name == table; });
        // Stops the test if the table is not in the list, since the next line reads through the
        // iterator.
        ASSERT_NE(listed, singletons.end());
        std::vector<std::string> names = gamescriptnames::split(listed->functions);
        // The list may be in any order, but the names read from the script state come sorted.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(functionsOf(table), fmt::format("{}", fmt::join(names, " ")));
    }
    // Joined from three answers: not loaded, signature 0 and 0 sprites.
    EXPECT_EQ(eval("tostring(g_sprites.isLoaded()) .. g_sprites.getSprSignature() .. g_sprites.getSpritesCount()"),
              "false00");
    for (const std::string& global : gamescriptnames::globals())
        EXPECT_EQ(eval("type(" + global + ")"), "function") << global;
    EXPECT_EQ(eval("g_gameConfig.getSpriteSize(1, 2)"), "32");
    EXPECT_EQ(eval("g_gameConfig.getShieldBlinkTicks()"), "500");
    EXPECT_EQ(eval("g_gameConfig.getWidgetTextFontName()"), "verdana-11px-antialised");
    EXPECT_EQ(eval("tostring(g_things.isDatLoaded())"), "false");
}

// Positions arrive as tables with x, y and z, and colours go back as tables with r, g, b and a.
TEST_F(ClientLuaBindings, GlobalFunctionsTakePositionTablesAndIndices)
{
    // One step right and one up, as y grows downwards, is the diagonal direction 4.
    EXPECT_EQ(eval("getDirectionFromPos({x = 100, y = 100, z = 7}, {x = 101, y = 99, z = 7})"), "4");
    EXPECT_EQ(eval("getDirectionFromPos({x = 100, y = 100, z = 7}, {x = 100, y = 100, z = 6})"), "1");
    // With the same x and y there is no angle to give, so the answer is -1, whatever the floors
    // are.
    EXPECT_EQ(eval("getAngleFromPos({x = 100, y = 100, z = 7}, {x = 100, y = 100, z = 6})"), "-1");
    // Numeric text and floats are accepted as coordinates, and z may be left out. Angle 0 points
    // along growing x.
    EXPECT_EQ(eval("getAngleFromPos({x = '100', y = 100.0}, {x = 101, y = 100})"), "0");
    EXPECT_EQ(eval("(function() local c = getOutfitColor(132) return c.r .. ' ' .. c.g .. ' ' .. c.b .. ' ' .. c.a "
                   "end)()"),
              "127 0 0 255");
    // An index as large as 500 still gets a colour and does not fail the call.
    EXPECT_EQ(eval("getOutfitColor(500).g"), "255");
    EXPECT_EQ(errorOf("getDirectionFromPos(5, {x = 1, y = 1})").rfind("C++ call failed: ", 0), 0u);
    EXPECT_NE(errorOf("getDirectionFromPos(5, {x = 1, y = 1})").find("Position"), std::string::npos);
}

TEST_F(ClientLuaBindings, CatalogueLookupsAnswerTypesAndTheirErrors)
{
    EXPECT_EQ(eval("tostring(g_things.getThingType(0, 0):getId())"), "0");
    {
        LogCapture log;
        // Id 1 does not exist, so the very same object is handed out as for id 0, not a new empty
        // one.
        EXPECT_EQ(eval("tostring(g_things.getThingType(1, 0) == g_things.getThingType(0, 0))"), "true");
        EXPECT_EQ(log.take(), "ERROR: invalid thing type client id 1 in category 0\n");
    }
    // The category already has one entry although no data was loaded.
    EXPECT_EQ(eval("#g_things.getThingTypes(3)"), "1");
    EXPECT_EQ(errorOf("g_things.getThingTypes(4)"), "C++ call failed: invalid thing type category 4");
    EXPECT_EQ(errorOf("g_things.findThingTypeByAttr(0, 9)"), "C++ call failed: invalid thing type category 9");
    // An attribute that no type has gives an empty list, not nil or an error.
    EXPECT_EQ(eval("#g_things.findThingTypeByAttr(255, 0)"), "0");
}

// A new record shows its unset values: size -1, no phases or sprites, and category 4, which the
// catalogue lookups refuse.
TEST_F(ClientLuaBindings, ThingTypeCreateGivesAFreshEmptyRecord)
{
    // The arguments have no effect on the record; its width is still unset.
    EXPECT_EQ(eval("ThingType.create(1, 'x'):getWidth()"), "-1");
    EXPECT_EQ(eval("tostring(ThingType.create() ~= ThingType.create())"), "true");
    EXPECT_EQ(eval("ThingType.create():getCategory()"), "4");
    EXPECT_EQ(eval("ThingType.create():getAnimationPhases()"), "0");
    EXPECT_EQ(eval("(function() local l = ThingType.create():getLight() return l.color .. ' ' .. l.intensity end)()"),
              "215 0");
    EXPECT_EQ(eval("ThingType.create():getMeanPrice()"), "0");
    EXPECT_EQ(eval("#ThingType.create():getSprites()"), "0");
    EXPECT_EQ(eval("(function() local s = ThingType.create():getSize() return s.width .. 'x' .. s.height end)()"),
              "-1x-1");
    // Counts the functions of the class table, so adding or dropping a binding changes the number.
    EXPECT_EQ(eval("(function() local n = 0 for k, v in pairs(ThingType) do if type(v) == 'function' then n = n + 1 "
                   "end end return n end)()"),
              "77");
}

// Fills a record in C++, reads it through Lua, and finally writes to it from Lua and looks at it
// in C++.
TEST_F(ClientLuaBindings, ThingTypeMethodsReadTheRecord)
{
    auto type = std::make_shared<ThingType>();
    type->setId(3043);
    type->setFlags((uint64_t(1) << 9) | (uint64_t(1) << 43));
    type->setLight(Light(3, 100));
    type->setMarketData(MarketData{"gold", 5, 10, 2, 3031, 3032});
    type->setNpcSaleData({NPCData{"Al", "Town", 1, 2, 3, ""}, NPCData{"Bo", "Port", 4, 5, 6, "quest"}});
    // The same shared object goes to Lua under the name t and stays in hand here, so a change on
    // one side is seen on the other.
    push_luavalue(type);
    g_lua.setGlobal("t");

    // The numbers scripts pass are not bit positions: bit 9 is set above, yet attribute 9 answers
    // false while 254 and 37 answer true.
    EXPECT_EQ(eval("tostring(t:hasAttribute(254)) .. tostring(t:hasAttribute(9)) .. tostring(t:hasAttribute(37))"),
              "truefalsetrue");
    EXPECT_EQ(eval("tostring(t:isChargeable()) .. tostring(t:isTopEffect()) .. tostring(t:isGround())"),
              "truetruefalse");
    // Not taken from the sale data above, whose prices run from 1 to 5.
    EXPECT_EQ(eval("t:getMeanPrice()"), "10000");
    // The keys are counted too, so the light table must hold colour and intensity and nothing
    // else.
    EXPECT_EQ(eval("(function() local l = t:getLight() local n = 0 for _ in pairs(l) do n = n + 1 end "
                   "return l.color .. ' ' .. l.intensity .. ' ' .. n end)()"),
              "100 3 2");
    EXPECT_EQ(eval("(function() local m = t:getMarketData() return m.name .. m.category .. ' ' .. m.requiredLevel "
                   ".. ' ' .. m.restrictVocation .. ' ' .. m.showAs .. ' ' .. m.tradeAs end)()"),
              "gold5 10 2 3031 3032");
    EXPECT_EQ(eval("(function() local out = {} for i, n in ipairs(t:getNpcSaleData()) do out[i] = n.name .. '@' .. "
                   "n.location .. ':' .. n.salePrice .. '/' .. n.buyPrice .. '/' .. n.currencyObjectTypeId .. '/' .. "
                   "n.currencyQuestFlagDisplayName end return table.concat(out, ' ') end)()"),
              "Al@Town:1/2/3/ Bo@Port:4/5/6/quest");
    // Without sale data scripts still get a table, so they can loop over it without a nil check.
    EXPECT_EQ(eval("type(ThingType.create():getNpcSaleData())"), "table");

    run("t:setPathable(false)", 0);
    EXPECT_TRUE(type->isNotPathable());

    // A receiver that is no thing type.
    EXPECT_EQ(errorOf("ThingType.getLight(5)").rfind("C++ call failed: ", 0), 0u);
    EXPECT_NE(errorOf("ThingType.getLight(5)").find("std::shared_ptr<ThingType>"), std::string::npos);
    LogCapture log;
    // A nil receiver is milder than the wrong type above: the call is skipped with a warning and
    // the answer is a default light, with the same colour 215 as an empty record.
    EXPECT_EQ(eval("ThingType.getLight(nil).color"), "215");
    EXPECT_EQ(log.take(), "WARNING: Lua warning: member function call skipped because the passed object is nil\n");
}

} // namespace
