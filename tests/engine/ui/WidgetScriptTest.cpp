/*
 * Drives widgets from Lua to check the boundary between scripts and the native class: lifetime,
 * the published names, and how arguments and results are converted. The fixture's run() executes a
 * chunk and eval() returns an expression's value as text, so results pass between chunks in script
 * globals. The lifetime tests rely on a count of living widgets, which is only meaningful after
 * queued events were polled and the collector ran, in that order. Globals keep a widget reachable
 * from one chunk to the next, whereas locals are given up when their chunk ends.
 */
#include "engine/ui/UIWidget.h"

#include "tests/engine/ui/WidgetFixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using WidgetScript = WidgetTest;

// Trees that scripts build, re-parent, empty and destroy leave no widget behind once the
// collector ran: removal and destruction break the parent-child cycles.
TEST_F(WidgetScript, TreesBuiltAndDestroyedByScriptsLeaveNothingAlive)
{
    // Sixteen widgets are made: one root, three panels and four items in each. Inserting at index
    // 1 puts each new item in front, so a panel reads item4, item3, item2, item1, and item4 of the
    // second panel is the one moved to the first panel and back to index 2. That leaves item3 in
    // front, to become the loose one. Panel 3 hangs under panel 1 by then, so destroying panel 1's
    // children covers its items as well.
    run(R"(
        local root = CountedWidget.create()
        root:setId('root')
        local panels = {}
        for i = 1, 3 do
            local panel = CountedWidget.create()
            panel:setId('panel' .. i)
            root:addChild(panel)
            panels[i] = panel
            for j = 1, 4 do
                local item = CountedWidget.create()
                item:setId('item' .. j)
                panel:insertChild(1, item)
            end
        end
        -- Re-parent a subtree, then move a child back and forth.
        panels[3]:setParent(panels[1])
        local moved = panels[2]:getChildByIndex(1)
        panels[1]:addChild(moved)
        panels[2]:insertChild(2, moved)
        panels[1]:focusChild(panels[3], 2)
        panels[1]:lockChild(panels[3])
        panels[2]:getChildByIndex(-1):grabMouse()
        -- A removed child, emptied and destroyed children, then the whole tree.
        local loose = panels[2]:getChildByIndex(1)
        panels[2]:removeChild(loose)
        panels[2]:removeChildren()
        panels[1]:destroyChildren()
        root:destroy()
        loose:destroy()
    )");
    EXPECT_GT(CountedWidget::s_alive, 0); // the last script values still hold some
    // The script let a child grab the mouse. Giving the receiver role to the root widget makes
    // sure the count below does not depend on the manager still referring to that child.
    g_ui.setMouseReceiver(g_ui.getRootWidget());
    // Work queued by the script runs first, so whatever it refers to is released before the
    // collector looks for unreachable widgets.
    poll();
    g_lua.collectGarbage();
    EXPECT_EQ(CountedWidget::s_alive, 0);
}

// A removed leaf is freed once scripts drop it; a removed subtree holds itself (child and parent
// own each other), and a widget that has held children its layout (they own each other too),
// until it is destroyed.
TEST_F(WidgetScript, RemovedWidgetsAreFreedOnceNothingOwnsThem)
{
    // parent and child are globals and outlive this chunk, while leaf is a local. Once the chunk
    // ends, nothing but its former parent could own the leaf, and that link was cut by
    // removeChild.
    run(R"(
        parent = CountedWidget.create()
        child = CountedWidget.create()
        parent:addChild(child)
        child:addChild(CountedWidget.create())
        local leaf = CountedWidget.create()
        parent:addChild(leaf)
        parent:removeChild(leaf)
    )");
    poll();
    g_lua.collectGarbage();
    // Parent, child and grandchild remain; the leaf, the fourth widget made, is gone.
    EXPECT_EQ(CountedWidget::s_alive, 3);

    // Removing the child before the parent is destroyed keeps its subtree out of that destruction.
    // Dropping the global alone would not free the parent, since it has held children.
    run("parent:removeChild(child) parent:destroy() parent = nil");
    poll();
    g_lua.collectGarbage();
    // Child and grandchild survive: the global still names the child, and the two own each other.
    EXPECT_EQ(CountedWidget::s_alive, 2);

    // Destroying breaks the ownership between child and grandchild, and clearing the global drops
    // the script's reference. Both are needed for the count to reach zero.
    run("child:destroy() child = nil");
    poll();
    g_lua.collectGarbage();
    EXPECT_EQ(CountedWidget::s_alive, 0);
}

TEST_F(WidgetScript, TheClassPublishesItsMembersUnderTheirScriptNames)
{
    // Names are separated by single spaces across adjacent string literals, so each literal except
    // the last must end in a space. Without it two names would join into one that the class does
    // not have, and the lookup would give "nil". A binding that is renamed or removed has to be
    // changed here as well.
    const std::string names =
        "create addChild insertChild removeChild removeChildByIndex focusChild focusNextChild focusPreviousChild "
        "lowerChild raiseChild moveChildToIndex reorderChildren lockChild unlockChild updateParentLayout updateLayout "
        "lock unlock focus lower raise grabMouse ungrabMouse grabKeyboard ungrabKeyboard destroy destroyChildren "
        "removeChildren hideChildren showChildren setId setWidgetId setParent setEnabled setDisabled setVisible "
        "setDisplay getDisplay setConditionIf setOn setChecked setFocusable setClipping setLastFocusReason "
        "setAutoFocusPolicy setAutoRepeatDelay isVisible isEffectivelyVisible isChildLocked hasChild getChildIndex "
        "getChildById getChildByIndex rotate hide show disable enable isActive isEnabled isDisabled isFocused "
        "isHovered isChildHovered isPressed isFirst isMiddle isLast isAlternate isChecked isOn isDragging isHidden "
        "isExplicitlyEnabled isExplicitlyVisible isFocusable isPhantom isDraggable isFixedSize isClipping "
        "isDestroyed isFirstOnStyle isTextWrap hasChildren containsMarginPoint containsPaddingPoint containsPoint "
        "intersects intersectsMargin intersectsPadding getId getSource getParent getFocusedChild getHoveredChild "
        "getChildren getReverseChildren getFirstChild getLastChild getChildCount getLastFocusReason "
        "getAutoFocusPolicy getAutoRepeatDelay getVirtualOffset getLastClickPosition setWidth setHeight setColor "
        "setBackgroundColor setBackgroundOffsetX setBackgroundOffsetY setBackgroundOffset setBackgroundWidth "
        "setBackgroundHeight setBackgroundSize setBackgroundRect setIconColor setIconOffsetX setIconOffsetY "
        "setIconOffset setIconWidth setIconHeight setIconSize setIconRect setIconClip setIconAlign setBorderWidth "
        "setBorderWidthTop setBorderWidthRight setBorderWidthBottom setBorderWidthLeft setBorderColor "
        "setBorderColorTop setBorderColorRight setBorderColorBottom setBorderColorLeft setMargin "
        "setMarginHorizontal setMarginVertical setMarginTop setMarginRight setMarginBottom setMarginLeft setPadding "
        "setPaddingHorizontal setPaddingVertical setPaddingTop setPaddingRight setPaddingBottom setPaddingLeft "
        "setOpacity setRotation setTop setBottom setRight setLeft getX getY getPosition getCenter getWidth "
        "getHeight getSize getRect getMinWidth getMaxWidth getMinHeight getMaxHeight getMinSize getMaxSize getColor "
        "getBackgroundColor getBackgroundOffsetX getBackgroundOffsetY getBackgroundOffset getBackgroundWidth "
        "getBackgroundHeight getBackgroundSize getBackgroundRect getIconColor getIconOffsetX getIconOffsetY "
        "getIconOffset getIconWidth getIconHeight getIconSize getIconRect getIconClip getIconAlign "
        "getBorderTopColor getBorderRightColor getBorderBottomColor getBorderLeftColor getBorderTopWidth "
        "getBorderRightWidth getBorderBottomWidth getBorderLeftWidth getImageSource getMarginTop getMarginRight "
        "getMarginBottom getMarginLeft getPaddingTop getPaddingRight getPaddingBottom getPaddingLeft getOpacity "
        "getRotation setImageClip setImageOffsetX setImageOffsetY setImageOffset setImageWidth setImageHeight "
        "setImageSize setImageRect setImageColor setImageFixedRatio setImageRepeated setImageSmooth "
        "setImageAutoResize setImageBorderTop setImageBorderRight setImageBorderBottom setImageBorderLeft "
        "setImageBorder getImageClip getImageOffsetX getImageOffsetY getImageOffset getImageWidth getImageHeight "
        "getImageSize getImageRect getImageColor isImageFixedRatio isImageSmooth isImageAutoResize "
        "getImageBorderTop getImageBorderRight getImageBorderBottom getImageBorderLeft setTextAlign setTextOffset "
        "setTextWrap setTextAutoResize setTextVerticalAutoResize setTextHorizontalAutoResize getText getDrawText "
        "getTextAlign getTextOffset getTextSize hasShader getNextWidget getPrevWidget isOnHtml getHtmlId "
        "setBackgroundDrawOrder setImageDrawOrder setIconDrawOrder setTextDrawOrder setBorderDrawOrder";
    std::istringstream stream(names);
    // Extraction splits at whitespace and ends the loop when the text runs out. The trace adds the
    // name to a failure message, as the compared values alone would only say "nil" and "function".
    for (std::string name; stream >> name;) {
        SCOPED_TRACE(name);
        EXPECT_EQ(eval("type(UIWidget." + name + ")"), "function");
    }
    // Native names that scripts reach under other names, or not at all.
    for (const char* hidden : {"setResultConditionIf", "configureBorderImage", "internalDestroy",
                               "updateChildrenIndexStates", "recursiveFocus"}) {
        SCOPED_TRACE(hidden);
        // A missing field reads as nil in Lua, so this proves the native name was not published.
        EXPECT_EQ(eval(std::string("type(UIWidget.") + hidden + ")"), "nil");
    }

    // setWidgetId and setId write the same id, seen by reading it between the two calls.
    // setConditionIf is the script-side name for the condition that hides and restores the
    // display.
    run("w = UIWidget.create() w:setWidgetId('a') first = w:getId() w:setId('b')\n"
        "w:setDisplay(4) w:setConditionIf(false) hidden = w:isExplicitlyVisible() w:setConditionIf(true)");
    EXPECT_EQ(eval("first"), "a");
    EXPECT_EQ(eval("w:getId()"), "b");
    EXPECT_EQ(eval("tostring(hidden)"), "false");
    // Enumerators cross to scripts as plain numbers. The value is 4 again although the false
    // condition hid the widget in between.
    EXPECT_EQ(eval("w:getDisplay()"), "4");
    EXPECT_EQ(eval("w:getClassName()"), "UIWidget");
    // The name is that of the object's own class, even though its methods are inherited.
    EXPECT_EQ(eval("CountedWidget.create():getClassName()"), "CountedWidget");
    // addChild is found through the base class, because the lookup on a derived class falls back
    // to UIWidget.
    EXPECT_EQ(eval("type(CountedWidget.create().addChild)"), "function");

    // Trailing arguments that scripts leave out take their defaults.
    run("p = UIWidget.create() x = UIWidget.create() y = UIWidget.create() p:addChild(x) p:addChild(y)\n"
        "p:focusChild(x, 0) p:focusNextChild(1) hovered = p:isHovered()");
    EXPECT_EQ(eval("p:getFocusedChild() == y and tostring(hovered)"), "false");
    // The reason is the 1 given to focusNextChild, not the 0 with which x was focused before, so
    // the focus did move on to y.
    EXPECT_EQ(eval("y:getLastFocusReason()"), "1");
    // Parent and children own each other, so the tree is destroyed explicitly and not left to the
    // collector.
    run("p:destroy()");
}

TEST_F(WidgetScript, ScriptsSeeTreeValuesInTheirShapes)
{
    // Both child lists are taken before the reordering, so the checks can tell a snapshot from a
    // live view. The point is passed as a table with x and y fields, and the list of widgets as a
    // plain array.
    run("parent = UIWidget.create() a = UIWidget.create() b = UIWidget.create()\n"
        "a:setId('a') b:setId('b') parent:addChild(a) parent:addChild(b)\n"
        "kids = parent:getChildren() back = parent:getReverseChildren()\n"
        "parent:reorderChildren({b, a})\n"
        "parent:setOpacity(3) parent:setBackgroundOffset({x = 5, y = 7})");
    // The text joins the count 2, the first id "a" and the first id of the reversed list "b". It
    // still shows the old order after reorderChildren, so the tables are copies made at the time
    // of the call.
    EXPECT_EQ(eval("#kids .. kids[1]:getId() .. back[1]:getId()"), "2ab");
    // After the reordering b leads and a is at 2, as child indexes count from 1 in scripts.
    EXPECT_EQ(eval("parent:getFirstChild():getId() .. a:getChildIndex()"), "b2");
    // The 3 was clamped to 1 on the way in, as it is for native callers.
    EXPECT_EQ(eval("parent:getOpacity()"), "1");
    // The offset moved the empty background rectangle, so x is 5 and the width is still 0.
    EXPECT_EQ(eval("parent:getBackgroundRect().x .. ',' .. parent:getBackgroundRect().width"), "5,0");
    // Adding and reordering children gave none of them the focus, and a null widget arrives in
    // scripts as nil.
    EXPECT_EQ(eval("tostring(parent:getFocusedChild())"), "nil");
    run("parent:destroy()");
}

} // namespace
