#include "game/ui/UIItem.h"

#include "game/world/Item.h"
#include "tests/game/ui/ItemWidgetFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class UIItemWidget : public ItemWidgets<TextureFilesTest>
{
protected:
    void SetUp() override
    {
        ItemWidgets<TextureFilesTest>::SetUp();
        loadItems();
        item = make<UIItem>(Rect(0, 0, 40, 40));
        setGlobal("w", item);
        run("changes = 0 w.onItemChange = function(self) changes = changes + 1 end");
    }
    int changes() { return std::stoi(eval("changes")); }

    std::shared_ptr<UIItem> item;
};

} // namespace

TEST_F(UIItemWidget, NewWidgetIsDraggableAndEmpty)
{
    EXPECT_TRUE(item->isDraggable());
    EXPECT_TRUE(item->isItemVisible());
    EXPECT_FALSE(item->isVirtual());
    EXPECT_EQ(item->getItem(), nullptr);
    EXPECT_EQ(eval("w:getItemId()") + eval("w:getItemCount()") + eval("w:getItemSubType()") +
                  eval("w:getItemCountOrSubType()") + eval("w:getItem()"),
              "0000nil");

    // Setting 0 on an empty widget still tells the script, once.
    run("w:setItemId(0)");
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(item->getItem(), nullptr);
    // A count without an item changes nothing but is still announced.
    run("w:setItemCount(5) w:setItemSubType(3)");
    EXPECT_EQ(changes(), 3);
    EXPECT_EQ(item->getItem(), nullptr);
}

TEST_F(UIItemWidget, IdsCountsAndSubtypes)
{
    run("w:setItemId(101) w:setItemCount(25)");
    EXPECT_EQ(changes(), 2);
    EXPECT_EQ(eval("w:getItemId()"), "101");
    EXPECT_EQ(eval("w:getItemCount()"), "25");
    EXPECT_EQ(eval("w:getItemCountOrSubType()"), "25");
    // Version 860 answers 1 for the subtype of a thing that is neither splash nor fluid.
    EXPECT_EQ(eval("w:getItemSubType()"), "1");

    // The same item object takes the new id.
    const ItemPtr held = item->getItem();
    run("w:setItemId(100)");
    EXPECT_EQ(item->getItem(), held);
    EXPECT_EQ(eval("w:getItemCount()"), "1");

    run("w:clearItem()");
    EXPECT_EQ(item->getItem(), nullptr);
    EXPECT_EQ(changes(), 4);
}

// An id beyond the catalogue leaves the item at 0; the widget keeps its own number, and its
// drawing puts the number back on a shared item that was given another id.
TEST_F(UIItemWidget, OutOfCatalogueIdBecomesZeroOnTheItem)
{
    item->setItemId(500);
    ASSERT_NE(item->getItem(), nullptr);
    EXPECT_EQ(item->getItemId(), 0);

    const ItemPtr shared = Item::create(101);
    item->setItem(shared);
    EXPECT_EQ(item->getItemId(), 101);
    item->setItemId(102);
    shared->setId(100);
    UIItem::syncItems();
    EXPECT_EQ(shared->getId(), 102u);
    // A widget colour reaches the shared item in the same update.
    item->setColor(Color(255, 0, 0));
    UIItem::syncItems();
    EXPECT_EQ(shared->getColor(), Color(255, 0, 0));
    // A hidden item is left alone.
    item->setItemVisible(false);
    item->setColor(Color(0, 255, 0));
    UIItem::syncItems();
    EXPECT_EQ(shared->getColor(), Color(255, 0, 0));
}

TEST_F(UIItemWidget, ScriptFlagsAndSetItem)
{
    run("w:setVirtual(true) w:setItemVisible(false) w:setShowCount(false)");
    EXPECT_EQ(eval("w:isVirtual()") + eval("w:isItemVisible()"), "truefalse");
    run("local it = Item.create(101) it:setCount(7) w:setItem(it)");
    EXPECT_EQ(eval("w:getItemCount()"), "7");
    EXPECT_EQ(eval("w:getItem():getId()"), "101");
    run("w:setItem(nil)");
    EXPECT_EQ(eval("w:getItem()"), "nil");
    EXPECT_EQ(changes(), 2);
}

TEST_F(UIItemWidget, CountTexts)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {2, "2"}, {999, "999"}, {1000, "1k"}, {1500, "1.5k"}, {12345, "12.345k"}, {65535, "65.535k"}};
    for (const auto& [count, text] : cases) {
        SCOPED_TRACE(count);
        EXPECT_EQ(UIItem::countText(count), text);
    }
}

// The item keys are read before the widget's own; a value of the wrong type stops the node there.
TEST_F(UIItemWidget, UiFileAndStyleKeys)
{
    const UIWidgetPtr made = g_ui.loadUIFromString(
        "UIItem\n  id: slot\n  item-id: 101\n  item-count: 30\n  virtual: true\n  always-show-count: false\n", nullptr);
    ASSERT_NE(made, nullptr);
    m_made.push_back(made);
    const auto loaded = std::dynamic_pointer_cast<UIItem>(made);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getId(), "slot");
    EXPECT_EQ(loaded->getItemId(), 101);
    EXPECT_EQ(loaded->getItemCount(), 30);
    EXPECT_TRUE(loaded->isVirtual());
    newWarnings();

    const UIWidgetPtr bad =
        g_ui.loadUIFromString("UIItem\n  id: bad\n  item-visible: maybe\n  virtual: true\n", nullptr);
    ASSERT_NE(bad, nullptr);
    m_made.push_back(bad);
    const auto badItem = std::dynamic_pointer_cast<UIItem>(bad);
    EXPECT_FALSE(badItem->isVirtual());
    const auto warnings = newWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("failed to apply style to widget 'bad': "), std::string::npos) << warnings[0];
}
