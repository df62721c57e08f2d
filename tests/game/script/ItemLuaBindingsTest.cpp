#include "game/script/LuaRegistration.h"

#include "engine/script/LuaValueCasts.h"
#include "game/world/Item.h"
#include "tests/game/script/ItemCatalogueScriptFixture.h"
#include "tests/game/world/ItemCatalogue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace itemcatalogue;

// The game API on a fresh script state over an item catalogue of a plain item (100) and coins (101).
class ItemLuaBindings : public ItemCatalogueScriptFixture
{
protected:
    void SetUp() override
    {
        ItemCatalogueScriptFixture::SetUp();
        load(m_dir, {item({}), item({Stackable, WearOut}, 4, 2)});
    }
};

TEST_F(ItemLuaBindings, ScriptsCreateItemsAndCallTheirMethods)
{
    EXPECT_EQ(eval("Item.create(101):getId()"), "101");
    EXPECT_EQ(eval("Item.create(5000):getId()"), "0");
    run("coins = Item.create(101) coins:setCount(30) coins:setTooltip('gold') coins:setTier(2)", 0);
    EXPECT_EQ(eval("coins:getCount() .. ' ' .. coins:getCountOrSubType() .. ' ' .. coins:getTooltip() .. ' ' .. "
                   "coins:getTier()"),
              "30 30 gold 2");
    EXPECT_EQ(eval("tostring(coins:isStackable()) .. tostring(coins:hasWearOut())"), "truetrue");
    // The Thing methods reach the item's own operations through the base class.
    EXPECT_EQ(eval("tostring(coins:isItem()) .. ' ' .. Thing.getId(coins) .. ' ' .. tostring(coins:hasWearout())"),
              "true 101 true");
    // The count picked the pattern on the native side as well.
    g_lua.getGlobal("coins");
    const ItemPtr coins = g_lua.polymorphicPop<ItemPtr>();
    ASSERT_NE(coins, nullptr);
    EXPECT_EQ(coins->getXPattern(), 2);
    EXPECT_EQ(coins->getYPattern(), 1);

    // The clone starts with a field table of its own, empty.
    run("coins.note = 'mine' copy = coins:clone() copy.other = 'theirs'", 0);
    EXPECT_EQ(eval("tostring(copy ~= coins) .. ' ' .. copy:getCount() .. ' ' .. copy:getTooltip()"), "true 30 gold");
    EXPECT_EQ(eval("tostring(copy.note) .. ' ' .. tostring(coins.other) .. ' ' .. coins.note"), "nil nil mine");
    EXPECT_EQ(eval("Item.create(100):getCount() .. ' ' .. Item.create(100):getSubType()"), "1 0");
    EXPECT_EQ(eval("type(Item.create(100):getMarketData())"), "table");
}

// A receiver that is not an item is refused with the binder's warning and the default result.
TEST_F(ItemLuaBindings, AReceiverOfAnotherClassIsSkipped)
{
    LogCapture log;
    EXPECT_EQ(eval("Item.getCount(ThingType.create())"), "0");
    EXPECT_EQ(eval("Item.getId(ThingType.create())"), "0");
    EXPECT_EQ(
        countOccurrences(log.take(), "Lua warning: member function call skipped because the passed object is nil"), 2u);
}

} // namespace
