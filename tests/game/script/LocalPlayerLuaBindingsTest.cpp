/*
 * Pins down the script side of the local player: first the exact set of functions its class table
 * holds, then the answers a script gets from a player that C++ makes and hands over as a global.
 * The fixture puts a typing icon and a one-item catalogue into the mounted work directory before
 * the tests run. Its TearDown drops the loaded textures before the base fixture unmounts that
 * directory.
 */
#include "game/script/LuaRegistration.h"

#include "engine/graphics/Graphics.h"
#include "engine/graphics/TextureManager.h"
#include "game/world/LocalPlayer.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/game/script/ItemCatalogueScriptFixture.h"
#include "tests/game/world/ItemCatalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace itemcatalogue;

// The game API on a fresh script state over a catalogue of one item, with the typing icon in the
// work directory.
class LocalPlayerLuaBindings : public ItemCatalogueScriptFixture
{
protected:
    void SetUp() override
    {
        ItemCatalogueScriptFixture::SetUp();
        g_graphics.setMaxTextureSize(4096);
        m_dir.write("images/game/console/typing.png", png_files::writeWithLibpng({}, 1));
        load(m_dir, {item({})});
    }
    void TearDown() override
    {
        // The texture cache is global and outlives the test, so it is emptied here to keep an
        // image from this test's directory out of the next one.
        g_textures.clearCache();
        g_graphics.setMaxTextureSize(-1);
        ItemCatalogueScriptFixture::TearDown();
    }
};

TEST_F(LocalPlayerLuaBindings, LocalPlayerClassHoldsTheScriptMethods)
{
    // The comparison is with the whole list in alphabetical order, so adding, renaming or dropping
    // a binding means editing this string too.
    EXPECT_EQ(functionsOf("LocalPlayer"),
              "autoWalk canWalk getBaseMagicLevel getBlessings getExperience getFreeCapacity getHealth "
              "getInventoryCount getInventoryItem getLevel getLevelPercent getMagicLevel getMagicLevelPercent getMana "
              "getManaShield getMaxHealth getMaxMana getMaxManaShield getOfflineTrainingTime getRegenerationTime "
              "getResourceBalance getSkillBaseLevel getSkillLevel getSkillLevelPercent getSoul getStamina getStates "
              "getStoreExpBoostTime getTotalCapacity getTotalMoney getVocation hasEquippedItemId hasSight "
              "isAutoWalking isKnown isPreWalking isPremium isServerWalking isWalkLocked lockWalk preWalk "
              "setExperience setFreeCapacity setHealth setInventoryItem setKnown setLevel setMagicLevel setMana "
              "setManaShield setResourceBalance setSkill setSoul setStamina setStates setTotalCapacity stopAutoWalk "
              "unlockWalk");
}

// The player answers its own, the creature's and the thing's methods; "getVocation" is the player's
// vocation, not the creature's byte.
TEST_F(LocalPlayerLuaBindings, ScriptsReachThePlayerThroughItsClassChain)
{
    const auto player = std::make_shared<LocalPlayer>();
    player->setVocation(4);
    // The qualified call stores 9 in the creature's part while the player's own vocation stays 4.
    // With two different values, the 4 read back below shows which getter the script reached.
    player->Creature::setVocation(9);
    player->setPosition(Position(100, 100, 7));
    g_lua.pushObject(player);
    g_lua.setGlobal("player");
    run("player:setHealth(30, 60) player:setSkill(16, 5, 50) player:setResourceBalance(1, 12)", 0);
    EXPECT_EQ(eval("tostring(player:getHealth()) .. '/' .. player:getMaxHealth()"), "30/60");
    EXPECT_EQ(eval("tostring(player:getSkillLevelPercent(16))"), "50");
    EXPECT_EQ(eval("tostring(player:getTotalMoney())"), "12");
    EXPECT_EQ(eval("tostring(player:getVocation())"), "4");
    EXPECT_EQ(eval("tostring(player:isLocalPlayer()) .. tostring(player:isPlayer()) .. tostring(player:isDead())"),
              "truetruefalse");
    // The destination is the square the player already stands on, and the walk still answers true.
    EXPECT_EQ(eval("tostring(player:autoWalk(player:getPosition(), false))"), "true");
}

} // namespace
