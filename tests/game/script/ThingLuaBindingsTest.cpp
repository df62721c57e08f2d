/*
 * Checks what scripts can ask of the two classes at the bottom of the thing hierarchy,
 * AttachableObject and Thing, mostly by way of items from a small catalogue. The tests cover the
 * function lists, marks, position and attached effects of an item, the agreement between a thing
 * and its type, and calls with a nil receiver. The dispatcher is initialised once per process and
 * polled after each test, before the base fixture tears down.
 */
#include "game/script/LuaRegistration.h"

#include "engine/core/EventDispatcher.h"
#include "game/world/Item.h"
#include "tests/game/script/ItemCatalogueScriptFixture.h"
#include "tests/game/world/ItemCatalogue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace itemcatalogue;

// The game API on a fresh script state over an item catalogue of a plain item (100), a stackable
// one that wears out (101) and one whose expiry stops (102); the items stand for every thing.
class ThingLuaBindings : public ItemCatalogueScriptFixture
{
protected:
    void SetUp() override
    {
        ItemCatalogueScriptFixture::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        load(m_dir, {item({}), item({Stackable, WearOut}), item({ExpireStop})});
    }
    void TearDown() override
    {
        g_dispatcher.poll();
        ItemCatalogueScriptFixture::TearDown();
    }
};

TEST_F(ThingLuaBindings, ClassesCarryTheirMethodsAlongTheBaseChain)
{
    EXPECT_EQ(functionsOf("AttachableObject"),
              "attachEffect attachParticleEffect attachWidget clearAttachedEffects clearAttachedParticlesEffect "
              "detachEffect detachEffectById detachParticleEffectByName detachWidget detachWidgetById "
              "getAttachedEffectById getAttachedEffects getAttachedWidgetById getAttachedWidgets");
    // Each table lists its own functions alone: attachEffect and the like appear above but not
    // here, and a thing reaches them through its base class.
    EXPECT_EQ(functionsOf("Thing"),
              "canAnimate getClassification getDefaultAction getExactSize getId getMarketData getMeanPrice "
              "getNpcSaleData getParentContainer getPosition getScaleFactor getStackPos getStackPriority getTile "
              "hasExpireStop "
              "hasWearout isAmmo isContainer isCreature isEffect isForceUse isFullGround isGround "
              "isGroundBorder isHighlighted isHookSouth isIgnoreLook isItem isLocalPlayer isLyingCorpse "
              "isMarked isMarketable isMissile isMonster isMultiUse isNotMoveable isNpc isOnBottom isOnTop "
              "isPickupable isPlayer isRotateable isStackable isTopEffect isTranslucent isUnwrapable isUsable "
              "isWrapable setAnimate setHighlight setId setMarked setPosition setScaleFactor setShader");
}

TEST_F(ThingLuaBindings, AnItemAnswersTheThingAndAttachableMethods)
{
    // An x of 65535 marks a place off the map, and there z serves as the stack position. That is
    // why getStackPos gives 3 below, y comes back as 64 + 2 = 66, and getTile finds no tile.
    run("coin = Item.create(101)\n"
        "coin:setMarked('red') coin:setHighlight('#00ff00')\n"
        "coin:setPosition({x = 65535, y = 64 + 2, z = 3})\n"
        "effect = AttachedEffect.create(100, 0) coin:attachEffect(effect)",
        0);
    EXPECT_EQ(eval("tostring(coin:isMarked()) .. tostring(coin:isHighlighted())"), "truetrue");
    EXPECT_EQ(eval("coin:getStackPos() .. ' ' .. coin:getPosition().y .. ' ' .. coin:getStackPriority()"), "3 66 5");
    EXPECT_EQ(eval("tostring(coin:isItem()) .. tostring(coin:isCreature()) .. tostring(coin:isStackable())"),
              "truefalsetrue");
    EXPECT_EQ(eval("tostring(coin:hasWearout()) .. tostring(Item.create(100):hasWearout())"), "truefalse");
    EXPECT_EQ(eval("tostring(coin:getTile())"), "nil");
    // The effect is found under id 0, not under the 100 it was created with.
    EXPECT_EQ(eval("#coin:getAttachedEffects() .. tostring(coin:getAttachedEffectById(0) == effect)"), "1true");
    // The left call runs first and already takes the effect off, so the second attempt finds
    // nothing to detach and answers false.
    EXPECT_EQ(eval("tostring(coin:detachEffectById(0)) .. tostring(coin:detachEffect(effect))"), "truefalse");
    EXPECT_EQ(eval("#coin:getAttachedWidgets()"), "0");
}

// A thing's expire-stop and wear-out questions are its type's, and false for a thing of no type.
TEST_F(ThingLuaBindings, ExpireStopAndWearOutAnswerAsTheThingsType)
{
    // The four answers are the thing's expire-stop and wear-out, then the same two from its type,
    // so the first pair must equal the second. Item 101, for example, wears out but has no
    // expire-stop, giving false true twice.
    const struct
    {
        const char* thing;
        const char* answers;
    } cases[] = {
        {"Item.create(100)", "false false false false"},
        {"Item.create(101)", "false true false true"},
        {"Item.create(102)", "true false true false"},
        {"Effect.create()", "false false false false"},
    };
    for (const auto& c : cases) {
        // All cases share the expectation below, so the trace tells which thing failed.
        SCOPED_TRACE(c.thing);
        // The type is looked up by id and category: 2 for an effect, 0 for the items. The script
        // names differ in one letter, hasWearout on a thing and hasWearOut on a type.
        EXPECT_EQ(eval(std::string("(function() local thing = ") + c.thing +
                       " local type = g_things.getThingType(thing:getId(), thing:isEffect() and 2 or 0) "
                       "return tostring(thing:hasExpireStop()) .. ' ' .. tostring(thing:hasWearout()) .. ' ' .. "
                       "tostring(type:hasExpireStop()) .. ' ' .. tostring(type:hasWearOut()) end)()"),
                  c.answers);
    }
}

TEST_F(ThingLuaBindings, ANilReceiverIsSkippedWithAWarning)
{
    LogCapture log;
    // A skipped call yields the default of its result type, false for a truth value and 0 for a
    // number, so the script goes on. The two calls here and the one below make the three warnings
    // counted at the end.
    EXPECT_EQ(eval("tostring(Thing.isMarked(nil)) .. Thing.getStackPos(nil)"), "false0");
    EXPECT_EQ(eval("tostring(AttachableObject.detachEffectById(nil, 1))"), "false");
    EXPECT_EQ(
        countOccurrences(log.take(), "Lua warning: member function call skipped because the passed object is nil"), 3u);
}

} // namespace
