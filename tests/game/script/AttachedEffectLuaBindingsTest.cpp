/*
 * Drives attached effects from Lua and checks the result on the C++ side, and the other way round.
 * Scripts create effects directly or register templates and fetch copies by id; tests then take
 * the script's object out of a global and inspect it. The registry is shared by the whole program
 * and is emptied after each test. Failures show up in two ways: a refused lookup or registration
 * logs an error and answers nil, while an argument of the wrong type fails the call.
 */
#include "game/script/LuaRegistration.h"

#include "engine/script/LuaEvents.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/world/AttachedEffect.h"
#include "game/world/AttachedEffectManager.h"
#include "tests/game/script/GameScriptFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The attached effects through a real script state with the game API registered, over a catalogue
// of three plain effect types.
class AttachedEffectLuaBindings : public GameScriptFixture
{
protected:
    void SetUp() override
    {
        GameScriptFixture::SetUp();
        std::vector<ThingTypePtr>& effects = g_things.thingTypes(ThingCategory::Effect);
        // Appends ids 1 and 2 behind the entry the list already has, so an id equals its place in
        // the list and 3 is the first one that does not exist.
        for (uint16_t id = 1; id < 3; ++id) {
            auto type = std::make_shared<ThingType>();
            type->setId(id);
            type->setCategory(ThingCategory::Effect);
            type->setNull(false);
            effects.push_back(type);
        }
    }
    void TearDown() override
    {
        // Templates can carry script fields, so they are dropped before the base fixture takes
        // down what it set up.
        g_attachedEffects.clear();
        GameScriptFixture::TearDown();
    }

    // Fetches a script global as an effect. The value is pushed on the Lua stack and popped again,
    // so the stack stays balanced; an object of another class gives null.
    static AttachedEffectPtr global(const std::string& name)
    {
        g_lua.getGlobal(name);
        return std::dynamic_pointer_cast<AttachedEffect>(g_lua.popObject());
    }
};

// The names are compared as one sorted text, so a function added, renamed or lost on either table
// fails the test.
TEST_F(AttachedEffectLuaBindings, TheClassAndTheRegistryCarryTheirScriptNames)
{
    EXPECT_EQ(functionsOf("g_attachedEffects"), "clear getById registerByImage registerByThing remove");
    EXPECT_EQ(functionsOf("AttachedEffect"),
              "attachEffect canDrawOnUI clone create getDirection getDuration getId getSpeed isPermanent move "
              "setBounce setCanDrawOnUI setDirOffset setDirection setDisableWalkAnimation setDrawOrder setDuration "
              "setFade setHideOwner setLight setLoop setOffset setOnTop setOnTopByDir setOpacity setPermanent "
              "setPulse setShader setSize setSpeed setTransform");
}

// Sets nearly everything from one script, with some values out of range on purpose, and reads them
// back from either side.
TEST_F(AttachedEffectLuaBindings, CreateAndTheSettingsReachTheEffect)
{
    run("e = AttachedEffect.create(2, 2)\n"
        "e:setSpeed(3.0) e:setOpacity(0.5) e:setDirection(9) e:setDuration(700) e:setPermanent(true)\n"
        "e:setCanDrawOnUI(false) e:setHideOwner(true) e:setLoop(3) e:setSize({width = 4, height = 6})\n"
        "e:setOffset(-3, 4) e:setDirOffset(1, 5, 6, true) e:setBounce(1, 2, 3) e:setDrawOrder(4)\n"
        "e:attachEffect(AttachedEffect.create(1, 2))\n"
        "e:move({x = 10, y = 10, z = 7}, {x = 11, y = 10, z = 7})",
        0);
    const AttachedEffectPtr effect = global("e");
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->getThingId(), 2);
    // Speed is capped: 3.0 comes back as 2.55, and the digits are what the nearest float looks
    // like when printed by Lua.
    EXPECT_EQ(eval("e:getSpeed()"), "2.5499999523163");
    EXPECT_FLOAT_EQ(effect->getOpacity(), 0.5f);
    // Direction 9 is beyond the last one and becomes 7.
    EXPECT_EQ(eval("e:getDirection()"), "7");
    EXPECT_EQ(eval("e:getDuration()"), "700");
    EXPECT_EQ(eval("tostring(e:isPermanent()) .. tostring(e:canDrawOnUI())"), "truefalse");
    EXPECT_TRUE(effect->isHidedOwner());
    EXPECT_EQ(effect->getLoop(), 3);
    EXPECT_EQ(effect->getSize(), Size(4, 6));
    // setOffset reaches all directions and setDirOffset then replaces the one for direction 1,
    // East. North therefore still shows (-3, 4), and swapping the two calls would lose the East
    // values.
    EXPECT_EQ(effect->getDirControl(Qmr::Direction::North).offset, Point(-3, 4));
    EXPECT_EQ(effect->getDirControl(Qmr::Direction::East).offset, Point(5, 6));
    EXPECT_TRUE(effect->getDirControl(Qmr::Direction::East).onTop);
    EXPECT_EQ(effect->getBounceRecord().speed, 3);
    // Script values count from 0, so 4 is the fifth order.
    EXPECT_EQ(effect->getDrawOrder(), DrawOrder::Fifth);
    ASSERT_EQ(effect->getEffects().size(), 1u);
    EXPECT_EQ(effect->getEffects()[0]->getThingId(), 1);
    // One tile to the east is 32 pixels in x and none in y.
    EXPECT_EQ(effect->getMoveOffset(), Point(32, 0));

    // Capturing begins here, so the log holds just the messages of the two failing calls below.
    LogCapture log;
    EXPECT_EQ(eval("tostring(AttachedEffect.create(3, 2))"), "nil");
    run("e:setOnTopByDir(8, true)", 0);
    EXPECT_EQ(log.take(), "ERROR: AttachedEffectManager::getInstance(3, 2): invalid thing with id or category.\n"
                          "ERROR: AttachedEffect::setOnTopByDir(8): invalid direction.\n");
}

// The light setter reads a light table: missing keys read 0, anything but a table fails the call.
TEST_F(AttachedEffectLuaBindings, TheLightSetterTakesALightTable)
{
    run("e = AttachedEffect.create(1, 2) e:setLight({color = 40, intensity = 3})", 0);
    const AttachedEffectPtr effect = global("e");
    ASSERT_TRUE(effect);
    // Light takes the intensity first and the colour second, the other way round than the script
    // table above is written.
    EXPECT_EQ(effect->getLight(), Light(3, 40));
    run("e:setLight({})", 0);
    EXPECT_EQ(effect->getLight(), Light(0, 0));
    run("e:setLight({color = 300, intensity = 2})", 0);
    // The colour is kept in one byte and wraps: 300 - 256 = 44. Unlike the speed, it is not
    // capped.
    EXPECT_EQ(effect->getLight(), Light(2, 44));
    const std::string error = errorOf("e:setLight(5)");
    EXPECT_EQ(error.rfind("C++ call failed: ", 0), 0u) << error;
    EXPECT_NE(error.find("Light"), std::string::npos) << error;
    // The failed call left the light from before as it was.
    EXPECT_EQ(effect->getLight(), Light(2, 44));
}

// Registers a template, fetches copies and then removes the template, checking at each step what
// scripts still hold.
TEST_F(AttachedEffectLuaBindings, TheRegistryHandsOutCopiesAndNamesItsFailures)
{
    LogCapture log;
    // The second registration under id 5 is refused and the first template stays. Its duration is
    // set before the copies are made, so they carry it.
    run("t = g_attachedEffects.registerByThing(5, 'spark', 1, 2) t:setDuration(300)\n"
        "again = g_attachedEffects.registerByThing(5, 'other', 1, 2)\n"
        "a = g_attachedEffects.getById(5) b = g_attachedEffects.getById(5)\n"
        "missing = g_attachedEffects.getById(6)",
        0);
    EXPECT_EQ(log.take(), "ERROR: AttachedEffectManager::registerByThing(5, other): has already been registered.\n"
                          "ERROR: AttachedEffectManager::getById(6): not found.\n");
    EXPECT_EQ(eval("tostring(again) .. tostring(missing)"), "nilnil");
    // Reads as true, 300 and 5 joined together: the copies are separate objects, with the duration
    // and id of the template.
    EXPECT_EQ(eval("tostring(a ~= t and a ~= b) .. a:getDuration() .. a:getId()"), "true3005");

    run("g_attachedEffects.remove(5)", 0);
    EXPECT_EQ(eval("tostring(g_attachedEffects.getById(5))"), "nil");
    // The copy lives on without the registry entry and keeps its own duration.
    EXPECT_EQ(eval("a:getDuration()"), "300");
    run("g_attachedEffects.registerByThing(8, 'x', 1, 2) g_attachedEffects.clear()", 0);
    EXPECT_EQ(g_attachedEffects.size(), 0u);
}

// Copies carry the template's fields and handlers, each in a table of its own, and keep them once
// the template is gone.
TEST_F(AttachedEffectLuaBindings, CopiesKeepTheTemplatesScriptFieldsAfterItIsRemoved)
{
    run("t = g_attachedEffects.registerByThing(3, 'ring', 1, 2)\n"
        "t.power = 7\n"
        "seen = 0\n"
        "function t.onAttach(self, owner) seen = seen + self.power + owner end\n"
        "a = g_attachedEffects.getById(3) b = g_attachedEffects.getById(3)",
        0);
    // A weak pointer watches the template without keeping it alive; a shared one would make the
    // expiry check below fail.
    std::weak_ptr<AttachedEffect> tpl = global("t");
    ASSERT_FALSE(tpl.expired());
    // The registry and the global t hold the template, so both let go first. The object behind t
    // is released by the garbage collector, and the second pass frees what the first one could
    // only finalize.
    run("g_attachedEffects.remove(3) t = nil collectgarbage() collectgarbage()", 0);
    EXPECT_TRUE(tpl.expired());

    run("a.power = 9", 0);
    EXPECT_EQ(eval("b.power"), "7");
    const AttachedEffectPtr a = global("a");
    const AttachedEffectPtr b = global("b");
    ASSERT_TRUE(a && b);
    a->callLuaField("onAttach", 100);
    b->callLuaField("onAttach", 1000);
    // Each copy reads its own power: 9 + 100 = 109 for a and 7 + 1000 = 1007 for b, together 1116.
    // The owner is a plain number here so that it can be added up.
    EXPECT_EQ(eval("seen"), "1116");
    // A copy of a copy carries the copy's own fields.
    run("c = a:clone()", 0);
    EXPECT_EQ(eval("c.power"), "9");
}

} // namespace
