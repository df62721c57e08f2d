/*
 * Drives the layout classes from Lua and checks the outcome from C++. A widget is first published
 * as a Lua global with setGlobal(), then run() executes a script that creates, attaches and
 * configures layouts, and eval() turns script values back into strings to compare. Globals a
 * script sets, such as "vertical" or "passes", stay available to the eval() and run() calls that
 * follow in the same test, so the order of the blocks matters.
 */
#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UIVerticalLayout.h"

#include "tests/engine/ui/LayoutFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LayoutLuaBindings : public LayoutFixture
{
protected:
    void run(const std::string& code)
    {
        // The loaded chunk is what safeCall() runs, with no arguments and no results kept.
        g_lua.loadBuffer(code, "@/test.lua");
        g_lua.safeCall(0, 0);
    }
    std::string eval(const std::string& expression)
    {
        // The value is read off the Lua stack as a string, so the tests wrap booleans, nil and
        // widgets' comparisons in tostring() first.
        g_lua.evaluateExpression(expression, "@/test.lua");
        return g_lua.popString();
    }
    void setGlobal(const char* name, const UIWidgetPtr& widget)
    {
        g_lua.pushObject(widget);
        g_lua.setGlobal(name);
    }
};

} // namespace

// Each class answers the predicates of its own class and of the classes it derives from.
TEST_F(LayoutLuaBindings, CreateMakesEachLayoutWithItsPredicates)
{
    auto widget = makeParent(Rect(0, 0, 100, 100));
    setGlobal("widget", widget);
    run(R"(
        function flags(layout)
            local text = ''
            for _, name in ipairs({'isUIAnchorLayout', 'isUIBoxLayout', 'isUIHorizontalLayout',
                                   'isUIVerticalLayout', 'isUIGridLayout'}) do
                text = text .. (layout[name](layout) and '1' or '0')
            end
            return text
        end
        made = {
            vertical = UIVerticalLayout.create(widget),
            horizontal = UIHorizontalLayout.create(widget, 'dropped'),
            grid = UIGridLayout.create(widget),
            anchor = UIAnchorLayout.create(widget),
        }
    )");
    struct Case
    {
        const char* name;
        const char* flags;
    };
    // The digits follow the name list in flags(): anchor, box, horizontal, vertical, grid. A
    // vertical layout is also a box layout, hence "01010", while the grid answers only its own
    // predicate, "00001".
    for (const Case c :
         {Case{"vertical", "01010"}, Case{"horizontal", "01100"}, Case{"grid", "00001"}, Case{"anchor", "10000"}}) {
        SCOPED_TRACE(c.name);
        const std::string layout = std::string("made.") + c.name;
        EXPECT_EQ(eval("flags(" + layout + ")"), c.flags);
        // Made for the widget, not attached to it.
        EXPECT_EQ(eval("tostring(" + layout + ":getParentWidget():getId() == widget:getId())"), "true");
        EXPECT_EQ(widget->getLayout(), nullptr);
    }
    // The parent argument is optional: without it the layout exists but has no parent widget.
    EXPECT_EQ(eval("tostring(UIVerticalLayout.create():getParentWidget())"), "nil");
    // The two base classes offer no create function, so scripts cannot make a bare one.
    EXPECT_EQ(eval("tostring(UIBoxLayout.create)"), "nil");
    EXPECT_EQ(eval("tostring(UILayout.create)"), "nil");
}

TEST_F(LayoutLuaBindings, ScriptsAttachAndDriveLayouts)
{
    auto widget = makeParent(Rect(0, 0, 100, 100));
    auto child = makeChild(widget, Rect(0, 0, 10, 10));
    setGlobal("widget", widget);
    setGlobal("child", child);
    run(R"(
        vertical = UIVerticalLayout.create(widget)
        widget:setLayout(vertical)
        vertical:setSpacing(3)
        vertical:setAlignBottom(true)
        vertical:disableUpdates()
        suspended = vertical:isUpdateDisabled()
        vertical:enableUpdates()
    )");
    ASSERT_NE(widget->getLayout(), nullptr);
    EXPECT_TRUE(widget->getLayout()->isUIVerticalLayout());
    EXPECT_EQ(eval("tostring(suspended)"), "true");
    EXPECT_EQ(eval("tostring(vertical:isAlignBottom())"), "true");
    // Nothing was polled and no update() was called, so the pass already ran within the script's
    // own calls.
    EXPECT_EQ(child->getRect().y2, 98);

    run(R"(
        grid = UIGridLayout.create(widget)
        grid:setNumColumns(3)
        grid:setCellSpacing(2)
        grid:setCellSize({width = 20, height = 8})
        grid:setNumLines(4)
        widget:setLayout(grid)
        grid:update()
    )");
    EXPECT_EQ(eval("grid:getNumColumns() .. ' ' .. grid:getNumLines() .. ' ' .. grid:getCellSpacing()"), "3 4 2");
    EXPECT_EQ(eval("grid:getCellSize().width .. 'x' .. grid:getCellSize().height"), "20x8");
    // The child takes the cell size given as a Lua table, replacing its former 10 by 10.
    EXPECT_EQ(child->getSize(), Size(20, 8));

    run(R"(
        anchors = UIAnchorLayout.create(widget)
        widget:setLayout(anchors)
        anchors:fill(child, 'parent')
    )");
    EXPECT_EQ(child->getRect(), Rect(0, 0, 100, 100));
    // Drops the fill anchors so that the size set by hand next is not governed by them.
    run("anchors:removeAnchors(child)");
    child->setRect(Rect(0, 0, 20, 20));
    run("anchors:centerIn(child, 'parent')");
    // Centring 20 in 100 leaves (100 - 20) / 2 = 40 on each side.
    EXPECT_EQ(child->getRect(), Rect(40, 40, 20, 20));
    run("anchors:setParent(nil)");
    EXPECT_EQ(eval("tostring(anchors:getParentWidget())"), "nil");
}

// "onLayoutUpdate" is raised on the parent widget after every pass.
TEST_F(LayoutLuaBindings, PassesRaiseOnLayoutUpdate)
{
    auto widget = std::make_shared<UIWidget>();
    widget->setRect(Rect(0, 0, 50, 50));
    setGlobal("widget", widget);
    run(R"(
        passes = 0
        function widget.onLayoutUpdate(self) passes = passes + 1 end
        layout = UIHorizontalLayout.create(widget)
        widget:setLayout(layout)
        layout:update()
        layout:updateLater()
    )");
    // Only update() has counted so far; the pass asked for by updateLater() waits for the poll
    // below.
    EXPECT_EQ(eval("tostring(passes)"), "1");
    g_dispatcher.poll();
    EXPECT_EQ(eval("tostring(passes)"), "2");
    widget->destroy();
}
