/*
 * Checks how positions, outfits, lights and races are converted between C++ values and Lua tables.
 * One direction pushes a value and compares the table as sorted text; the other evaluates a table
 * expression and pops it as the C++ type. Which outfit keys cross depends on the session's feature
 * switches, which the tests set through the profile in the fixture. A value that is not a table is
 * refused with an exception and stays on the stack, so the tests pop it themselves.
 */
#include "game/script/GameLuaValues.h"

#include "engine/script/LuaException.h"
#include "engine/script/LuaValueCasts.h"
#include "game/assets/Light.h"
#include "game/assets/Outfit.h"
#include "game/base/Position.h"
#include "game/assets/RaceType.h"
#include "tests/game/base/TestProfile.h"
#include "game/assets/ThingType.h"
#include "game/session/Client.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/script/GameScriptRegistration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Qmr::GameFeature;

// Each test gets a fresh script state with the game API registered, and its own profile, so
// switches set in one test are not carried over by the fixture.
class GameLuaValues : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        gamescripttest::registerScriptApi();
    }
    void TearDown() override
    {
        LuaFixture::TearDown();
    }

    // The table on top of the stack as "key=value" pairs in key order, popped.
    static std::string popTable()
    {
        // Storing the table as a global takes it off the stack, which lets callers check for an
        // empty stack afterwards. Nested tables would print as addresses, so this suits flat
        // tables only.
        g_lua.setGlobal("pushed");
        return luaText("(function() local keys = {} for k in pairs(pushed) do keys[#keys + 1] = k end "
                       "table.sort(keys) local out = {} for _, k in ipairs(keys) do "
                       "out[#out + 1] = k .. '=' .. tostring(pushed[k]) end return table.concat(out, ' ') end)()");
    }

    static std::string luaText(const std::string& expression)
    {
        g_lua.evaluateExpression(expression, "@/test.lua");
        return g_lua.popString();
    }

    // Evaluates a table expression and reads it as T, which pops it.
    template<typename T> static T read(const std::string& expression)
    {
        g_lua.evaluateExpression(expression, "@/test.lua");
        return g_lua.polymorphicPop<T>();
    }

    // The feature switches the test sets.
    TestProfile m_profile;
};

TEST_F(GameLuaValues, PositionsBecomeTablesAndTheInvalidOneNil)
{
    // The return value counts the pushed Lua values. It is 1 for the invalid position too, because
    // nil takes a stack slot.
    EXPECT_EQ(push_luavalue(Position()), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    // One below the invalid position's z of 255 is enough to make it an ordinary table again.
    EXPECT_EQ(push_luavalue(Position(65535, 65535, 254)), 1);
    EXPECT_EQ(popTable(), "x=65535 y=65535 z=254");
    push_luavalue(Position(-5, 7, 0));
    EXPECT_EQ(popTable(), "x=-5 y=7 z=0");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(GameLuaValues, PositionTablesReadAsIntegersWithMissingKeysZero)
{
    struct Case
    {
        const char* table;
        Position position;
    };
    // Numeric strings are converted, and values that are not numbers read as 0. Numbers too large
    // keep their low bits: z = 300 becomes 300 - 256 = 44, and x = 4294967301 is 2^32 + 5 and
    // becomes 5. The last row spells out the invalid position, which therefore can be read from a
    // table although it is pushed as nil.
    const Case cases[] = {
        {"{x = '100', y = 50.0}", {100, 50, 0}},         {"{}", {0, 0, 0}},
        {"{x = 1, y = 2, z = 300}", {1, 2, 44}},         {"{x = 4294967301, y = true, z = 'deep'}", {5, 0, 0}},
        {"{x = 65535, y = 65535, z = 255}", Position()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(read<Position>(c.table), c.position);
        EXPECT_EQ(g_lua.stackSize(), 0);
    }

    // A bare number is no table. The message has to name both the wanted type and the type found.
    g_lua.pushInteger(3);
    try {
        g_lua.polymorphicPop<Position>();
        ADD_FAILURE() << "no exception";
    } catch (const LuaBadValueCastException& e) {
        EXPECT_NE(std::string(e.what()).find("Position"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("number"), std::string::npos) << e.what();
    }
    // The refused value stays on the stack.
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
}

TEST_F(GameLuaValues, OutfitTablesCarryTheFeatureKeysOfTheSession)
{
    Outfit outfit;
    outfit.setType(128);
    outfit.setAuxType(7);
    outfit.setHead(1);
    outfit.setBody(2);
    outfit.setLegs(3);
    outfit.setFeet(4);
    outfit.setAddons(3);
    outfit.setMount(300);
    outfit.setFamiliar(301);
    outfit.setWings(5);
    outfit.setEffect(6);
    outfit.setAura(8);
    outfit.setShader("glow");
    outfit.setCategory(ThingCategory::Creature);

    // No feature is on yet, so the fields set above for addons, mount, familiar, wings, effect,
    // aura and shader stay out of the table. The category is left out in every case.
    push_luavalue(outfit);
    EXPECT_EQ(popTable(), "auxType=7 body=2 feet=4 head=1 legs=3 type=128");

    struct Case
    {
        GameFeature feature;
        const char* table;
    };
    const Case cases[] = {
        {GameFeature::OutfitAddonsByte, "addons=3 auxType=7 body=2 feet=4 head=1 legs=3 type=128"},
        {GameFeature::OutfitMount, "auxType=7 body=2 feet=4 head=1 legs=3 mount=300 type=128"},
        {GameFeature::Familiars, "auxType=7 body=2 familiar=301 feet=4 head=1 legs=3 type=128"},
        {GameFeature::OutfitExtras,
         "auras=8 auxType=7 body=2 effects=6 feet=4 head=1 legs=3 shaders=glow type=128 wings=5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Setting the features replaces the earlier set: the mount row no longer has the addons of
        // the row before it.
        m_profile.setFeatures({c.feature});
        push_luavalue(outfit);
        EXPECT_EQ(popTable(), c.table);
    }
}

TEST_F(GameLuaValues, OutfitTablesReadOnlyTheKeysOfTheSessionsFeatures)
{
    // Every key is present, whatever the features, and some values are too large for their fields:
    // auxType 70000 is cut to 16 bits, giving 4464, and feet 300 to 8 bits, giving 44.
    const std::string full = "{type = 128, auxType = 70000, head = 132, body = 19, legs = 0, feet = 300, "
                             "addons = 3, mount = 9, familiar = 10, wings = 11, effects = 12, auras = 13, "
                             "shaders = 'glow'}";
    const Outfit plain = read<Outfit>(full);
    EXPECT_EQ(plain.getType(), 128);
    EXPECT_EQ(plain.getAuxType(), 70000 & 0xFFFF);
    EXPECT_EQ(plain.getHead(), 132);
    EXPECT_EQ(plain.getFeet(), 300 & 0xFF);
    EXPECT_EQ(plain.getHeadColor(), Outfit::getColor(132));
    EXPECT_EQ(plain.getBodyColor(), Outfit::getColor(19));
    // The colour follows the cut value 44, not the 300 written in the table.
    EXPECT_EQ(plain.getFeetColor(), Outfit::getColor(44));
    // With the features off, these keys are ignored even though the table has them, and the fields
    // keep their defaults.
    EXPECT_EQ(plain.getAddons(), 0);
    EXPECT_EQ(plain.getMount(), 0);
    EXPECT_EQ(plain.getFamiliar(), 0);
    EXPECT_EQ(plain.getWings(), 0);
    EXPECT_EQ(plain.getShader(), "");
    // Tables have no key for the category, so a caller that needs one has to set it after reading.
    EXPECT_EQ(plain.getCategory(), ThingCategory::Invalid);

    m_profile.setFeatures({GameFeature::OutfitAddonsByte, GameFeature::OutfitMount, GameFeature::Familiars,
                          GameFeature::OutfitExtras});
    const Outfit featured = read<Outfit>(full);
    EXPECT_EQ(featured.getAddons(), 3);
    EXPECT_EQ(featured.getMount(), 9);
    EXPECT_EQ(featured.getFamiliar(), 10);
    EXPECT_EQ(featured.getWings(), 11);
    EXPECT_EQ(featured.getEffect(), 12);
    EXPECT_EQ(featured.getAura(), 13);
    EXPECT_EQ(featured.getShader(), "glow");
    // The features set above are still on, so "shaders" is read: a number becomes its text, while
    // a table has no text and gives an empty name.
    EXPECT_EQ(read<Outfit>("{shaders = 42}").getShader(), "42");
    EXPECT_EQ(read<Outfit>("{shaders = {}}").getShader(), "");

    const Outfit least = read<Outfit>("{type = 128, head = 0}");
    EXPECT_EQ(least.getType(), 128);
    EXPECT_EQ(least.getHead(), 0);
    EXPECT_EQ(least.getHeadColor(), Color());
    EXPECT_EQ(least.getShader(), "");
    EXPECT_EQ(g_lua.stackSize(), 0);

    g_lua.pushString("outfit");
    EXPECT_THROW(g_lua.polymorphicPop<Outfit>(), LuaBadValueCastException);
    g_lua.pop();
}

TEST_F(GameLuaValues, LightTablesHoldColourAndIntensity)
{
    push_luavalue(Light());
    EXPECT_EQ(popTable(), "color=215 intensity=0");
    // The constructor takes the intensity first and the colour second, so 7 is the intensity and
    // 300 & 0xFF = 44 the colour.
    push_luavalue(Light(7, 300 & 0xFF));
    EXPECT_EQ(popTable(), "color=44 intensity=7");

    // The keys of an empty table read as 0, over the empty light's colour 215.
    EXPECT_EQ(read<Light>("{}"), Light(0, 0));
    // Colour 300 is cut to 44 and the string '5' is read as a number, as with positions.
    EXPECT_EQ(read<Light>("{color = 300, intensity = '5'}"), Light(5, 44));
    g_lua.pushNil();
    EXPECT_THROW(g_lua.polymorphicPop<Light>(), LuaBadValueCastException);
    g_lua.pop();
}

} // namespace

namespace {

TEST_F(GameLuaValues, RaceTablesNestTheirOutfitTable)
{
    RaceType race;
    // This id is above 2147483647, the largest signed 32-bit number, so it would turn negative if
    // it crossed as a signed int.
    race.raceId = 4000000000u;
    // The zero byte in the middle shows that the name crosses with its length; read as a C string
    // it would end after "R".
    race.name = std::string("R\0t", 3);
    race.outfit.setType(21);
    race.outfit.setAddons(2);
    race.boss = true;
    // The nested outfit obeys the same switches as one pushed alone; without this one, "addons"
    // would be missing from it.
    m_profile.setFeatures({GameFeature::OutfitAddonsByte});
    EXPECT_EQ(push_luavalue(race), 1);
    g_lua.setGlobal("pushed");
    EXPECT_EQ(luaText("string.format('%d %d %s %d %d', pushed.raceId, #pushed.name, tostring(pushed.boss), "
                      "pushed.outfit.type, pushed.outfit.addons)"),
              "4000000000 3 true 21 2");

    // The empty race of an unknown id carries an outfit table as well; no races give an empty list.
    EXPECT_EQ(luaText("(function() local r = g_things.getRaceData(99) return type(r.outfit) .. r.raceId .. "
                      "tostring(r.boss) .. '[' .. r.name .. ']' .. type(g_things.getRacesByName('')) .. "
                      "#g_things.getRacesByName('') end)()"),
              "table0false[]table0");
}

} // namespace
