/*
 * Checks how creatures behave when scripts create them, receive them from C++ and call their
 * methods. The fixture supplies the typing icon and three outfit types before any creature is
 * made. Most tests keep a creature in the Lua global "c"; where a test needs state that it does
 * not set by script, it pops the same object into C++, changes it there and reads the change back
 * through Lua.
 */
#include "game/script/LuaRegistration.h"

#include "engine/graphics/Graphics.h"
#include "engine/graphics/TextureManager.h"
#include "engine/script/LuaValueCasts.h"
#include "game/assets/ThingType.h"
#include "game/world/Creature.h"
#include "game/world/Monster.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/game/script/ItemCatalogueScriptFixture.h"
#include "tests/game/world/ItemCatalogue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace itemcatalogue;

// The game API on a fresh script state over a catalogue of outfits 1..3 and two items, with the
// typing icon in the work directory.
class CreatureLuaBindings : public ItemCatalogueScriptFixture
{
protected:
    void SetUp() override
    {
        ItemCatalogueScriptFixture::SetUp();
        // Textures take their image's size only within the largest side the graphics allow.
        g_graphics.setMaxTextureSize(4096);
        // The icon has to be in the work directory before the first creature is made, because
        // creatures load it from there.
        m_dir.write("images/game/console/typing.png", png_files::writeWithLibpng({}, 1));
        load(m_dir, {item({}), item({})});
        // The catalogue just loaded describes only items, so the outfit types are put together by
        // hand. The outfit test below uses types 2 and 3.
        auto& outfits = g_things.thingTypes(ThingCategory::Creature);
        for (uint16_t id = 1; id <= 3; ++id) {
            auto type = std::make_shared<ThingType>();
            type->setId(id);
            type->setCategory(ThingCategory::Creature);
            type->setNull(false);
            outfits.push_back(type);
        }
    }
    void TearDown() override
    {
        // The texture cache and the size limit are globals; both are put back so that the next
        // test does not inherit this one's icon or limit.
        g_textures.clearCache();
        g_graphics.setMaxTextureSize(-1);
        ItemCatalogueScriptFixture::TearDown();
    }
};

TEST_F(CreatureLuaBindings, CreatureClassHoldsTheScriptMethods)
{
    EXPECT_EQ(functionsOf("Creature"),
              "canBeSeen canShoot clearNameColorOverride clearText create getBaseSpeed getDirection getEmblem "
              "getHealthPercent getIcon getIcons getId getManaPercent getMasterId getName getOutfit getShield getSkull getSpeed "
              "getStaticSquareColor getStepDuration getStepProgress getStepTicksLeft getText getTimedSquareColor getType "
              "getTyping getVocation getWalkTicksElapsed getWidgetInformation hideStaticSquare isCovered isDead "
              "isDisabledWalkAnimation isFullHealth isInvisible isRemoved isStaticSquareVisible "
              "isTimedSquareVisible isWalking jump sendTyping setBounce setDirection setDisableWalkAnimation "
              "setDrawOutfitColor setEmblem setEmblemTexture setIconTexture setIconsTexture setManaPercent "
              "setMountShader setNameColorOverride setOutfit setShieldTexture setSkullTexture setStaticWalking setText "
              "setTypeTexture setTyping setTypingIconTexture setVocation setWidgetInformation showStaticSquare");
    // The three kinds add no functions of their own. What scripts call on them is found through
    // their base classes, as the monster further down shows.
    for (const char* kind : {"Player", "Npc", "Monster"})
        EXPECT_EQ(functionsOf(kind), "") << kind;
}

// "create" ignores its arguments; a creature answers the Thing methods with its own operations.
TEST_F(CreatureLuaBindings, ScriptsCreateCreaturesThatAnswerAsThings)
{
    run("c = Creature.create(1, 2, 3) d = Creature.create()", 0);
    // A creature nobody has filled in reads 101 percent health, outside the 0 to 100 range of real
    // values, and type 255. It also counts as removed, having never been placed on a map.
    EXPECT_EQ(eval("tostring(c ~= d) .. ' ' .. tostring(c:isCreature()) .. ' ' .. tostring(c:isItem()) .. ' ' .. "
                   "c:getHealthPercent() .. ' ' .. c:getType() .. ' ' .. tostring(c:isRemoved())"),
              "true true false 101 255 true");
    // Popping the global gives C++ the very object the script holds, so the id set here is visible
    // to the next expression.
    g_lua.getGlobal("c");
    const CreaturePtr creature = g_lua.polymorphicPop<CreaturePtr>();
    ASSERT_NE(creature, nullptr);
    creature->setId(77);
    // The id reads the same through the creature's own method and through the function taken from
    // the "Thing" table.
    EXPECT_EQ(eval("c:getId() .. ' ' .. Thing.getId(c)"), "77 77");

    // A monster made in C++ needs no script "create": pushing it is enough for it to answer the
    // thing and creature methods.
    const auto monster = std::make_shared<Monster>();
    g_lua.pushObject(monster);
    g_lua.setGlobal("m");
    EXPECT_EQ(eval("tostring(m:isMonster()) .. ' ' .. tostring(m:isCreature()) .. ' ' .. m:getDirection()"),
              "true true 2");
}

// The static text is made on first use: no text reads "", a set text stays, clearing empties it.
TEST_F(CreatureLuaBindings, TheStaticTextIsMadeOnFirstUse)
{
    run("c = Creature.create()", 0);
    EXPECT_EQ(eval("'[' .. c:getText() .. ']'"), "[]");
    run("c:setText('hello', '#ff0000')", 0);
    EXPECT_EQ(eval("c:getText()"), "hello");
    run("c:clearText()", 0);
    EXPECT_EQ(eval("'[' .. c:getText() .. ']'"), "[]");
}

// The outfit crosses as its table both ways and reaches "onOutfitChange" as two tables.
TEST_F(CreatureLuaBindings, OutfitsCrossAsTablesAndReachTheEvent)
{
    // The callback appends one entry per call, so "seen" records how often the event fired as well
    // as what it received. The second argument of setOutfit decides whether it fires.
    run("c = Creature.create() seen = ''"
        " c.onOutfitChange = function(self, new, old) seen = seen .. new.type .. '/' .. new.head .. ' from ' .. "
        "old.type .. ' ' end"
        " c:setOutfit({type = 2, head = 7}, true) c:setOutfit({type = 3}, false)",
        0);
    // Only the first call reports, with type 2 and head 7 replacing type 0. Had the second fired
    // too, "3/0 from 2 " would follow.
    EXPECT_EQ(eval("seen"), "2/7 from 0 ");
    // The silent call still changed the outfit; auxType was missing from its table and reads as 0.
    EXPECT_EQ(eval("c:getOutfit().type .. ' ' .. c:getOutfit().auxType"), "3 0");
}

TEST_F(CreatureLuaBindings, IconsAreTablesOfThreeIntegers)
{
    run("c = Creature.create()", 0);
    EXPECT_EQ(eval("#c:getIcons()"), "0");
    g_lua.getGlobal("c");
    const CreaturePtr creature = g_lua.polymorphicPop<CreaturePtr>();
    // The icons are written straight into the render data, since no script method is used to set
    // them here. The values 255 and 65535 show that large numbers cross without turning negative
    // or being cut.
    creature->iconRenderData().icons = {{3, 1, 500}, {255, 2, 65535}};
    // The loop joins each icon's integers with commas and the icons with spaces, so both the order
    // of the icons and the order inside each one are checked.
    EXPECT_EQ(eval("(function() local out = {} for _, icon in ipairs(c:getIcons()) do out[#out + 1] = "
                   "table.concat(icon, ',') end return table.concat(out, ' ') end)()"),
              "3,1,500 255,2,65535");
}

TEST_F(CreatureLuaBindings, AnItemAsReceiverIsSkipped)
{
    // The capture starts before the calls so that it holds both warnings. An item is no creature,
    // so the receiver counts as nil: each call is skipped and answers its result type's default, 0
    // or false.
    LogCapture log;
    EXPECT_EQ(eval("Creature.getSpeed(Item.create(100))"), "0");
    EXPECT_EQ(eval("tostring(Creature.isWalking(Item.create(100)))"), "false");
    EXPECT_EQ(
        countOccurrences(log.take(), "Lua warning: member function call skipped because the passed object is nil"), 2u);
}

} // namespace
