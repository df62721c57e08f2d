/*
 * Checks what scripts can read from an open container. SetUp builds the container in C++,
 * registers it in the global map under id 2 and publishes the same object as "bag"; the tests then
 * evaluate Lua expressions on it and compare the resulting text. The map entry has to exist before
 * an item can be asked for its window, and TearDown removes it again.
 */
#include "game/script/LuaRegistration.h"

#include "game/map/Map.h"
#include "game/world/Container.h"
#include "game/world/Item.h"
#include "tests/game/script/ItemCatalogueScriptFixture.h"
#include "tests/game/world/ItemCatalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace itemcatalogue;

// The game API on a fresh script state over a catalogue of one plain item (100), with an open
// container of three items handed to the script as "bag".
class ContainerLuaBindings : public ItemCatalogueScriptFixture
{
protected:
    void SetUp() override
    {
        ItemCatalogueScriptFixture::SetUp();
        load(m_dir, {item({})});
        // The one open container, id 2.
        const auto open = std::make_shared<Container>(2, 8, "backpack", Item::create(100), true, false, true, 20, 8);
        for (int i = 0; i < 3; ++i)
            open->appendItem(Item::create(100));
        open->updateItemsPositions();
        g_map.setContainer(2, open);
        g_lua.pushObject(open);
        g_lua.setGlobal("bag");
    }
    void TearDown() override
    {
        // The map is a global that outlives the fixture, so the container is taken out here,
        // before the base closes the script state.
        g_map.clearContainers();
        ItemCatalogueScriptFixture::TearDown();
    }
};

TEST_F(ContainerLuaBindings, TheContainerClassCarriesItsScriptNames)
{
    EXPECT_EQ(functionsOf("Container"),
              "getCapacity getContainerItem getFirstIndex getId getItem getItems getItemsCount getName "
              "getSize getSlotPosition hasPages hasParent isClosed isUnlocked");
}

TEST_F(ContainerLuaBindings, ScriptsReadAnOpenContainer)
{
    // The size 20 is the number given to the constructor and is independent of the 3 items
    // actually held.
    EXPECT_EQ(eval("bag:getId() .. ' ' .. bag:getCapacity() .. ' ' .. bag:getName() .. ' ' .. bag:getSize() .. ' ' "
                   ".. bag:getFirstIndex() .. ' ' .. bag:getItemsCount() .. ' ' .. #bag:getItems()"),
              "2 8 backpack 20 8 3 3");
    EXPECT_EQ(eval("tostring(bag:hasParent()) .. tostring(bag:isUnlocked()) .. tostring(bag:hasPages()) .. "
                   "tostring(bag:isClosed())"),
              "truefalsetruefalse");
    // getItem counts slots from 0 while the Lua list counts from 1: getItem(2) is getItems()[3],
    // and getItem(3) is already past the last item.
    EXPECT_EQ(eval("bag:getContainerItem():getId() .. ' ' .. tostring(bag:getItem(3)) .. ' ' .. "
                   "tostring(bag:getItem(2) == bag:getItems()[3])"),
              "100 nil true");
    // The slot asked for comes back as z, and it may be empty: slot 5 has a position although only
    // slots 0 to 2 are filled.
    EXPECT_EQ(eval("(function() local p = bag:getSlotPosition(5) return p.x .. ',' .. p.y .. ',' .. p.z end)()"),
              "65535,66,5");
    // An item in a container slot finds its window; others find none.
    EXPECT_EQ(eval("bag:getItem(1):getParentContainer():getName() .. ' ' .. bag:getItem(1):getStackPos()"),
              "backpack 1");
    EXPECT_EQ(eval("tostring(Item.create(100):getParentContainer())"), "nil");
}

} // namespace
