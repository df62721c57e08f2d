/*
 * Exercises a widget's rectangle and what depends on it: size limits, pixel dimensions, derived
 * rectangles, anchors and the handover between layouts. The tests change widgets through their
 * setters and then compare two records, the layout calls kept in `calls` and the script events
 * read with `takeEvents`. Geometry events stay pending until `g_dispatcher.poll()`, so the order
 * of change, check and poll is itself under test. Records left by the setup are drained before the
 * step being checked, because the expected lists and strings are compared whole.
 */
#include "engine/core/Exception.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Texture.h"
#include "engine/html/HtmlNode.h"
#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIWidget.h"
#include "tests/engine/ui/WidgetEventFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reaches the fields the rectangle keeps in step.
struct ProbeWidget : UIWidget
{
    using UIWidget::m_heightDimension;
    using UIWidget::m_htmlNode;
    using UIWidget::m_imageTexture;
    using UIWidget::m_widthDimension;
};

// Both corners are inclusive, so a side measures x2 - x1 + 1: corners(70, 0, 99, 29) is 30 x 30,
// corners(5, 5, 4, 4) has size 0 and corners(5, 5, 2, 2) has size -2, which makes it invalid.
Rect corners(int x1, int y1, int x2, int y2)
{
    return Rect(Point(x1, y1), Point(x2, y2));
}

using WidgetGeometry = WidgetEventTest;

// The maximum has the last word: a width of 10 under a minimum of 50 and a maximum of 40 ends at
// 40. The table feeds limits and then a rectangle; the second half changes the limits of a widget
// that already has one.
TEST_F(WidgetGeometry, SizeLimitsClampTheNewRectangle)
{
    struct Case
    {
        const char* name;
        // In both limits -1 leaves that axis unlimited.
        Size minSize;
        Size maxSize;
        Rect input;
        Rect expected;
    };
    // The two inputs of size -2 differ only in whether some limit is set. A maximum height alone
    // lifts both axes to 0, which puts the right edge at 5 + 0 - 1 = 4. A minimum of -5 bounds
    // nothing, yet it still switches the clamp on because it is not -1, so that case ends empty as
    // well instead of staying invalid.
    const Case cases[] = {
        {"the maximum wins over a larger minimum", {50, -1}, {40, -1}, Rect(0, 0, 10, 10), Rect(0, 0, 40, 10)},
        {"no limits keep an invalid rectangle", {-1, -1}, {-1, -1}, corners(5, 5, 2, 2), corners(5, 5, 2, 2)},
        {"any limit makes an invalid rectangle empty", {-1, -1}, {-1, 100}, corners(5, 5, 2, 2), corners(5, 5, 4, 4)},
        {"a negative minimum counts as none", {-5, -1}, {-1, -1}, corners(5, 5, 2, 2), corners(5, 5, 4, 4)},
        {"minimums raise the size", {20, 15}, {-1, -1}, Rect(3, 4, 10, 10), Rect(3, 4, 20, 15)},
        {"maximums lower the size", {-1, -1}, {30, 5}, Rect(3, 4, 50, 50), Rect(3, 4, 30, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr widget = make("w");
        // The limits go in before the rectangle, so that setRect itself has to clamp the input.
        widget->setMinSize(c.minSize);
        widget->setMaxSize(c.maxSize);
        widget->setRect(c.input);
        EXPECT_EQ(widget->getRect(), c.expected);
    }

    // The limit setters apply the new limit to the current rectangle at once.
    const UIWidgetPtr widget = make("limited");
    widget->setRect(Rect(0, 0, 100, 100));
    widget->setMaxWidth(40);
    EXPECT_EQ(widget->getRect(), Rect(0, 0, 40, 100));
    widget->setMinHeight(120);
    EXPECT_EQ(widget->getRect(), Rect(0, 0, 40, 120));
    widget->setMinWidth(60); // the maximum still wins
    EXPECT_EQ(widget->getRect(), Rect(0, 0, 40, 120));
    // Lifting the maximum does not bring the first width of 100 back. The clamp starts from the
    // current 40, and the minimum of 60, overruled until now, raises it to 60.
    widget->setMaxWidth(-1);
    EXPECT_EQ(widget->getRect(), Rect(0, 0, 60, 120));
    EXPECT_EQ(widget->getMinSize(), Size(60, 120));
    EXPECT_EQ(widget->getMaxSize(), Size(-1, -1));
}

// setRect writes the size into the width and height dimensions before or regardless of its test
// for an unchanged rectangle, but only into dimensions measured in pixels and only for widgets
// without an HTML node.
TEST_F(WidgetGeometry, PixelDimensionsFollowTheRectangleEvenWhenItStays)
{
    const auto widget = make<ProbeWidget>("w");
    widget->setRect(Rect(0, 0, 30, 20));
    EXPECT_EQ(widget->m_widthDimension.value, 30);
    EXPECT_EQ(widget->m_heightDimension.value, 20);

    // The fields are put out of step by hand. The same rectangle is then set again: setRect
    // returns false, the pixel width goes from 7 back to 30, and the height, now in Em, keeps its
    // 2.
    widget->m_widthDimension.value = 7;
    widget->m_heightDimension.unit = Unit::Em;
    widget->m_heightDimension.value = 2;
    EXPECT_FALSE(widget->setRect(Rect(0, 0, 30, 20)));
    EXPECT_EQ(widget->m_widthDimension.value, 30);
    EXPECT_EQ(widget->m_heightDimension.value, 2);

    // The HTML layout owns the dimensions of HTML widgets.
    widget->m_htmlNode = std::make_shared<HtmlNode>();
    // The rectangle is now 50 wide, but the width dimension stays at 30 because the widget has an
    // HTML node.
    widget->setRect(Rect(0, 0, 50, 60));
    EXPECT_EQ(widget->m_widthDimension.value, 30);
    widget->m_htmlNode = nullptr;
}

// Several setRect calls within one poll are reported as one step, from the rectangle before the
// first call to the one after the last. Sizes in between are never reported, and a chain that ends
// where it began reports nothing.
TEST_F(WidgetGeometry, ChangesOfOnePollJoinOneNotificationWithTheOldestRectangle)
{
    struct Case
    {
        const char* name;
        std::vector<Rect> steps;
        // The expected script events in the order they are raised, joined by spaces; empty when
        // none may come.
        const char* events;
    };
    // Argument order differs between events: onResize gets the old rectangle first, the others get
    // the new value first. onResize also comes for a move without a size change. In the last case
    // the width goes 100, 50, 120 and is reported as (120,100).
    const Case cases[] = {
        {"three changes back to the start", {Rect(0, 0, 50, 30), Rect(5, 5, 60, 60), Rect(0, 0, 100, 30)}, ""},
        {"the position alone",
         {Rect(10, 0, 100, 30)},
         "w.onResize({0,0,100,30},{10,0,100,30}) w.onGeometryChange({10,0,100,30},{0,0,100,30})"},
        {"the width alone, 100 to 120",
         {Rect(0, 0, 120, 30)},
         "w.onWidthChange(120,100) w.onResize({0,0,100,30},{0,0,120,30}) "
         "w.onGeometryChange({0,0,120,30},{0,0,100,30})"},
        {"two changes",
         {Rect(0, 0, 50, 30), Rect(0, 0, 120, 40)},
         "w.onWidthChange(120,100) w.onHeightChange(40,30) w.onResize({0,0,100,30},{0,0,120,40}) "
         "w.onGeometryChange({0,0,120,40},{0,0,100,30})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr widget = make("w");
        widget->setLayout(makeLayout("L"));
        widget->setRect(Rect(0, 0, 100, 30));
        // Delivers the notification of the first rectangle before the events are watched, so that
        // {0,0,100,30} becomes the old rectangle of the steps below.
        g_dispatcher.poll();
        watch("w", {"onWidthChange", "onHeightChange", "onResize", "onGeometryChange"});
        takeEvents();
        calls.clear();

        for (const Rect& step : c.steps)
            EXPECT_TRUE(widget->setRect(step));
        // Repeating the last step returns false and must not run the layout again, which is why
        // the number of updates equals the number of steps.
        EXPECT_FALSE(widget->setRect(c.steps.back()));
        // Each change updates the layout at once; the notification waits for the end of the poll.
        EXPECT_EQ(calls, std::vector<std::string>(c.steps.size(), "update L"));
        EXPECT_EQ(takeEvents(), "");
        g_dispatcher.poll();
        EXPECT_EQ(takeEvents(), c.events);
    }
}

// Widgets whose class record lacks the geometry events settle those a change raises with one
// look-up; handlers the class or the metatable gains later are still found on the next widget.
TEST_F(WidgetGeometry, GeometryEventsAClassLacksAreSettledPerRaisedEvent)
{
    // The first widget's change fills the class record the ordinary way.
    const UIWidgetPtr first = make("first");
    // The size goes from 0 to 10 on both axes, so all four geometry events are raised and looked
    // up for the class.
    first->setRect(Rect(0, 0, 10, 10));
    g_dispatcher.poll();

    // Only the position: the size events are not raised, so they stay unknown.
    const UIWidgetPtr moved = make("moved");
    // A new widget is empty, so a rectangle of size 0 x 0 at (5, 5) changes only the position.
    moved->setRect(Rect(5, 5, 0, 0));
    g_dispatcher.poll();
    // A state of 0 means looked up and found missing, -1 means not looked up yet. The two size
    // events must stay at -1, or the handler added to the class further down would not be found
    // for this widget.
    EXPECT_EQ(moved->getHandlerState("onResize"), 0);
    EXPECT_EQ(moved->getHandlerState("onGeometryChange"), 0);
    EXPECT_EQ(moved->getHandlerState("onWidthChange"), -1);
    EXPECT_EQ(moved->getHandlerState("onHeightChange"), -1);

    // A field table without event names is no reason to look up.
    const UIWidgetPtr sized = make("sized");
    run("sized.payload = 1", 0);
    sized->setRect(Rect(0, 0, 4, 6));
    g_dispatcher.poll();
    for (const char* event : {"onResize", "onGeometryChange", "onWidthChange", "onHeightChange"})
        EXPECT_EQ(sized->getHandlerState(event), 0) << event;

    // The class gains a size handler: the moved widget's first width change finds it, once.
    run("function UIWidget:onWidthChange(new, old) record(self:getId() .. '.onWidthChange', new, old) end", 0);
    // Only the width changes, 0 to 30, so this is the first time the widget needs onWidthChange.
    moved->setRect(Rect(5, 5, 30, 0));
    g_dispatcher.poll();
    EXPECT_EQ(takeEvents(), "moved.onWidthChange(30,0)");

    // A replaced class metatable read is asked, though the record says the class lacks the name.
    run("local old = UIWidget_mt.__index "
        "UIWidget_mt.__index = function(object, key) "
        "  if key == 'onResize' then return function(self, o, n) record('onResize', o, n) end end "
        "  if type(old) == 'function' then return old(object, key) end return old[key] end",
        0);
    const UIWidgetPtr late = make("late");
    // Both sides change, but nothing handles onHeightChange, so just two events are recorded. The
    // onResize entry has no widget id because the handler returned by the replaced read does not
    // record one.
    late->setRect(Rect(1, 2, 3, 4));
    g_dispatcher.poll();
    EXPECT_EQ(takeEvents(), "late.onWidthChange(3,0) onResize({0,0,0,0},{1,2,3,4})");
}

// A geometry change asks for a hover update only if the pointer is involved, and it does so when
// the notification is delivered, not inside setRect.
TEST_F(WidgetGeometry, AChangeUnderTheMouseAsksForOneDeferredHoverUpdate)
{
    // The window's pointer has not moved in this process: it is at (0, 0).
    const UIWidgetPtr widget = make("w");
    // Drops a request left by earlier work, which would otherwise be taken for one of this
    // widget's.
    UIManagerTestPeer::takeHoverRequest();
    // Neither the empty old rectangle nor the new one, which starts at (10, 10), holds the pointer
    // at (0, 0).
    widget->setRect(Rect(10, 10, 20, 20));
    g_dispatcher.poll();
    EXPECT_FALSE(UIManagerTestPeer::takeHoverRequest());
    widget->setRect(Rect(0, 0, 20, 20));
    widget->setRect(Rect(0, 0, 30, 20));
    // The request comes with the one notification of the poll.
    EXPECT_FALSE(UIManagerTestPeer::takeHoverRequest());
    g_dispatcher.poll();
    EXPECT_TRUE(UIManagerTestPeer::takeHoverRequest());
}

// move changes the rectangle at once but leaves the layout update to the poll, unlike setRect,
// which updates the layout directly. Its notification starts from an empty rectangle, so width and
// height are reported as changed from 0 although only the position moved.
TEST_F(WidgetGeometry, MovesLandAtOnceAndNotifyOnceFromTheEmptyRectangle)
{
    const UIWidgetPtr widget = make("w");
    widget->setLayout(makeLayout("L"));
    widget->setRect(Rect(0, 0, 20, 10));
    g_dispatcher.poll();
    watch("w", {"onWidthChange", "onHeightChange", "onResize", "onGeometryChange"});
    calls.clear();

    // The last step ends at (15, 5), the position the single notification must carry.
    for (int step = 1; step <= 5; ++step) {
        widget->move(step * 3, step);
        EXPECT_EQ(widget->getRect(), Rect(step * 3, step, 20, 10));
    }
    widget->move(15, 5); // already there
    EXPECT_EQ(calls, std::vector<std::string>{});
    g_dispatcher.poll();
    // Five moves and one repeated position give one layout update.
    EXPECT_EQ(calls, std::vector<std::string>{"update L"});
    EXPECT_EQ(takeEvents(), "w.onWidthChange(20,0) w.onHeightChange(10,0) w.onResize({0,0,0,0},{15,5,20,10}) "
                            "w.onGeometryChange({15,5,20,10},{0,0,0,0})");
    EXPECT_EQ(widget->getRect(), Rect(15, 5, 20, 10));

    // The forwarding setters move or resize through the same steps.
    widget->setMaxSize(Size(8, -1));
    widget->setX(1);
    widget->setY(2);
    EXPECT_EQ(widget->getRect(), Rect(1, 2, 8, 10));
    widget->setPosition(Point(4, 4));
    // The maximum width of 8 still holds, so 30 x 12 becomes 8 x 12.
    widget->resize(30, 12);
    EXPECT_EQ(widget->getRect(), Rect(4, 4, 8, 12));
    widget->setMaxSize(Size(-1, -1));
    widget->setSize(Size(9, 9));
    EXPECT_EQ(widget->getRect(), Rect(4, 4, 9, 9));
    // Work deferred by the moves runs here, after later size changes, and must not put an older
    // rectangle back.
    g_dispatcher.poll();
    EXPECT_EQ(widget->getRect(), Rect(4, 4, 9, 9));
}

// Binding shifts the child and keeps its size, even when it cannot fit.
TEST_F(WidgetGeometry, BindingKeepsAWidgetInsideItsParentsPaddingRectangle)
{
    struct Case
    {
        const char* name;
        int padding;
        Rect child;
        Rect expected;
    };
    // In a parent spanning 0 to 99, a right edge at 119 is 20 too far, so the left edge goes from
    // 90 to 70. A child 150 wide is aligned left and still sticks out on the right. With paddings
    // of 5 the area ends at 94, so a child spanning 90 to 109 moves up by 15 to 75.
    const Case cases[] = {
        {"sticking out on the right", 0, corners(90, 0, 119, 29), corners(70, 0, 99, 29)},
        {"wider than the parent", 0, Rect(20, 10, 150, 20), Rect(0, 10, 150, 20)},
        {"above and left of the parent", 0, Rect(-10, -20, 30, 30), Rect(0, 0, 30, 30)},
        {"below, with paddings", 5, Rect(10, 90, 20, 20), Rect(10, 75, 20, 20)},
        {"inside", 0, Rect(10, 10, 20, 20), Rect(10, 10, 20, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr parent = make("parent");
        const UIWidgetPtr child = make("child");
        parent->addChild(child);
        parent->setRect(Rect(0, 0, 100, 100));
        parent->setPadding(c.padding);
        child->setRect(c.child);
        child->bindRectToParent();
        EXPECT_EQ(child->getRect(), c.expected);
    }

    // A parent without a rectangle holds its child nowhere.
    const UIWidgetPtr parent = make("empty");
    const UIWidgetPtr child = make("child");
    parent->addChild(child);
    child->setRect(Rect(500, 500, 10, 10));
    child->bindRectToParent();
    EXPECT_EQ(child->getRect(), Rect(500, 500, 10, 10));
}

// Every side gets its own padding and margin, 1 to 8, so that two swapped sides would show in the
// result.
TEST_F(WidgetGeometry, DerivedRectangles)
{
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect(10, 10, 100, 100));
    parent->setPaddingTop(1);
    parent->setPaddingRight(2);
    parent->setPaddingBottom(3);
    parent->setPaddingLeft(4);
    parent->setMarginTop(5);
    parent->setMarginRight(6);
    parent->setMarginBottom(7);
    parent->setMarginLeft(8);
    // The parent spans 10 to 109 on both axes. Paddings move the edges inwards, 10 + 4 = 14 on the
    // left and 109 - 2 = 107 on the right; margins move them outwards, 10 - 8 = 2 and 109 + 6 =
    // 115.
    EXPECT_EQ(parent->getPaddingRect(), corners(14, 11, 107, 106));
    EXPECT_EQ(parent->getMarginRect(), corners(2, 5, 115, 116));

    // Without visible children with a rectangle, the children rectangle is the padding rectangle.
    EXPECT_EQ(parent->getChildrenRect(), parent->getPaddingRect());
    const UIWidgetPtr hidden = make("hidden");
    const UIWidgetPtr unplaced = make("unplaced");
    parent->addChild(hidden);
    parent->addChild(unplaced);
    // Large enough to change the result if hidden children were counted.
    hidden->setRect(Rect(0, 0, 500, 500));
    hidden->hide();
    EXPECT_EQ(parent->getChildrenRect(), parent->getPaddingRect());

    // The union of the children's margin rectangles, at least as large as the padding rectangle.
    const UIWidgetPtr a = make("a");
    const UIWidgetPtr b = make("b");
    parent->addChild(a);
    parent->addChild(b);
    a->setRect(Rect(20, 30, 10, 10));
    a->setMargin(2);
    b->setRect(Rect(40, 0, 300, 10));
    // With its margin, a spans (18, 28) to (31, 41), and b spans (40, 0) to (339, 9), so the union
    // is (18, 0) to (339, 41). Its height of 42 is below the padding rectangle's 96 and grows to
    // 96 from the union's own top, giving a bottom of 95. The width of 322 is already enough.
    EXPECT_EQ(parent->getChildrenRect(), corners(18, 0, 339, 95));
}

// Two layouts tell whose update a setter asks for: the phantom and draggable flags ask for none, a
// fixed size concerns the parent's layout, and the virtual offset concerns the widget's own.
TEST_F(WidgetGeometry, FlagSettersAndTheVirtualOffset)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr child = make("child");
    parent->addChild(child);
    parent->setLayout(makeLayout("P"));
    child->setLayout(makeLayout("C"));
    calls.clear();

    child->setPhantom(true);
    child->setDraggable(true);
    EXPECT_TRUE(child->isPhantom());
    EXPECT_TRUE(child->isDraggable());
    EXPECT_EQ(calls, std::vector<std::string>{});

    child->setFixedSize(true);
    EXPECT_TRUE(child->isFixedSize());
    EXPECT_EQ(calls, std::vector<std::string>{"update P"});

    calls.clear();
    child->setVirtualOffset(Point(3, -4));
    EXPECT_EQ(child->getVirtualOffset(), Point(3, -4));
    EXPECT_EQ(calls, std::vector<std::string>{"update C"});
}

TEST_F(WidgetGeometry, TheImageTextureSizeIsZeroWithoutATexture)
{
    const auto widget = make<ProbeWidget>("w");
    EXPECT_EQ(widget->getImageTextureWidth(), 0);
    EXPECT_EQ(widget->getImageTextureHeight(), 0);
    // Without a graphics device the largest texture side is what the test allows.
    g_graphics.setMaxTextureSize(64);
    // Four bytes for each of the 7 x 5 pixels. The sides differ so that a swapped width and height
    // would be noticed.
    const std::vector<uint8_t> pixels(7 * 5 * 4, 255);
    widget->m_imageTexture =
        std::make_shared<Texture>(std::make_shared<Image>(Size(7, 5), 4, pixels.data()), false, false);
    EXPECT_EQ(widget->getImageTextureWidth(), 7);
    EXPECT_EQ(widget->getImageTextureHeight(), 5);
    // The limit is global, so it is put back for the tests that follow.
    g_graphics.setMaxTextureSize(-1);
}

using WidgetAnchors = WidgetEventTest;

// A widget's anchors live in its parent's layout, and the calls on the child are checked by
// reading that layout's group for it.
TEST_F(WidgetAnchors, AnchorCallsGoToTheParentsAnchorLayout)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr child = make("child");
    parent->addChild(child);
    const auto layout = makeLayout("A");
    parent->setLayout(layout);
    ASSERT_TRUE(child->hasAnchoredLayout());
    EXPECT_EQ(child->getAnchoredLayout(), layout);
    // The layout set on the parent serves its children; the parent itself has no parent to ask.
    EXPECT_FALSE(parent->hasAnchoredLayout());

    // Each string reads as own edge, target id, target edge. The first call below shows 3 for Left
    // and 4 for Right, and the later removal shows 1 for Top.
    const auto group = [&layout](const UIWidgetPtr& widget) { return layout->anchorsOf(widget); };
    using Strings = std::vector<std::string>;
    child->addAnchor(Fw::AnchorEdge::Left, "parent", Fw::AnchorEdge::Right);
    EXPECT_EQ(group(child), Strings{"3 parent 4"});
    // Removing an edge the group lacks adds nothing.
    child->removeAnchor(Fw::AnchorEdge::Top);
    EXPECT_EQ(group(child), Strings{"3 parent 4"});
    child->centerIn("other");
    EXPECT_EQ(group(child), (Strings{"3 parent 4", "6 other 6", "5 other 5"}));
    child->fill("parent");
    // fill replaces the target of the existing Left anchor in place, from 4 to 3, and appends the
    // three edges still missing. The centre anchors from centerIn stay.
    EXPECT_EQ(group(child),
              (Strings{"3 parent 3", "6 other 6", "5 other 5", "4 parent 4", "1 parent 1", "2 parent 2"}));
    child->removeAnchor(Fw::AnchorEdge::Top);
    // Removing an anchor blanks its entry and keeps its place in the list, so Top is still found
    // at index 4. Only breakAnchors drops the whole group.
    EXPECT_EQ(group(child)[4], "1 none 0");
    child->breakAnchors();
    EXPECT_EQ(layout->getAnchorGroup(child), nullptr);

    // A destroyed widget forwards nothing.
    const UIWidgetPtr gone = make("gone");
    parent->addChild(gone);
    gone->destroy();
    gone->addAnchor(Fw::AnchorEdge::Left, "parent", Fw::AnchorEdge::Left);
    gone->fill("parent");
    EXPECT_EQ(layout->getAnchorGroup(gone), nullptr);
}

TEST_F(WidgetAnchors, WithoutAnAnchorLayoutEachCallLogsOneErrorNamingTheWidget)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr child = make("child");
    const UIWidgetPtr orphan = make("orphan");
    parent->addChild(child);
    parent->setLayout(makeBoxLayout());
    EXPECT_EQ(child->getAnchoredLayout(), nullptr);

    // Capturing starts after the setup, so the counts cover only the calls below.
    LogCapture capture;
    child->addAnchor(Fw::AnchorEdge::Left, "parent", Fw::AnchorEdge::Left);
    child->centerIn("parent");
    child->fill("parent");
    child->breakAnchors();
    orphan->removeAnchor(Fw::AnchorEdge::Left);
    const std::string output = capture.take();

    const std::string childError = "ERROR: cannot add anchors to widget 'child': the parent doesn't use anchors layout";
    const std::string orphanError =
        "ERROR: cannot add anchors to widget 'orphan': the parent doesn't use anchors layout";
    // The child's four calls yield three errors, so one of them passes without a message. The
    // wording speaks of adding even when the orphan removes an anchor.
    EXPECT_EQ(countOccurrences(output, childError), 3u) << output;
    EXPECT_EQ(countOccurrences(output, orphanError), 1u) << output;
    // The total rules out further errors with another text.
    EXPECT_EQ(countOccurrences(output, "ERROR: "), 4u) << output;
}

TEST_F(WidgetAnchors, TheAnchorGroupIsReadFromTheAnchorLayout)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr child = make("child");
    parent->addChild(child);

    // No anchor layout: nothing to read, even when another layout kept the anchors.
    const auto anchors = makeLayout("A");
    // Written straight into a layout that is not attached to the parent, so the child must not
    // find it.
    anchors->addAnchor(child, Fw::AnchorEdge::Left, "parent", Fw::AnchorEdge::Right);
    parent->setLayout(makeBoxLayout());
    EXPECT_TRUE(child->getAnchorsGroup().empty());
    EXPECT_TRUE(child->getAnchors().empty());
    EXPECT_EQ(child->getAnchorType(Fw::AnchorEdge::Left), Fw::AnchorEdge::None);

    parent->setLayout(anchors);
    anchors->addAnchor(child, Fw::AnchorEdge::Left, "parent", Fw::AnchorEdge::Right);
    anchors->addAnchor(child, Fw::AnchorEdge::Top, "parent", Fw::AnchorEdge::Bottom);
    // Left was given to this layout twice, before and after it was attached, and still counts
    // once.
    ASSERT_EQ(child->getAnchorsGroup().size(), 2u);
    EXPECT_EQ(child->getAnchorsGroup(), anchors->getAnchorGroup(child)->getAnchors());
    // getAnchors lists the child's own anchored edges, while getAnchorType gives the edge at the
    // other end, or None for an edge without an anchor.
    EXPECT_EQ(child->getAnchors(), (std::vector<Fw::AnchorEdge>{Fw::AnchorEdge::Left, Fw::AnchorEdge::Top}));
    EXPECT_EQ(child->getAnchorType(Fw::AnchorEdge::Left), Fw::AnchorEdge::Right);
    EXPECT_EQ(child->getAnchorType(Fw::AnchorEdge::Top), Fw::AnchorEdge::Bottom);
    EXPECT_EQ(child->getAnchorType(Fw::AnchorEdge::Right), Fw::AnchorEdge::None);
}

using WidgetLayouts = WidgetEventTest;

// Children added before any layout exists are handed to the first one when it is set. On a change
// each child leaves the old layout and joins the new one before the next child moves.
TEST_F(WidgetLayouts, ANewLayoutTakesTheChildrenOverFromTheOldOne)
{
    const UIWidgetPtr parent = make("parent");
    parent->addChild(make("c1"));
    parent->addChild(make("c2"));
    const auto oldLayout = makeLayout("old");
    const auto newLayout = makeLayout("new");
    parent->setLayout(oldLayout);
    EXPECT_EQ(oldLayout->getParentWidget(), parent);
    // "held" marks a call made while the layout's updates were disabled.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"add old c1 held", "add old c2 held"}));
    EXPECT_FALSE(oldLayout->isUpdateDisabled());

    parent->setLayout(newLayout);
    EXPECT_EQ(parent->getLayout(), newLayout);
    EXPECT_EQ(newLayout->getParentWidget(), parent);
    // The new layout is not run here; both hold their updates while the children move.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"remove old c1 held", "add new c1 held", "remove old c2 held",
                                                     "add new c2 held"}));
    EXPECT_EQ(oldLayout->getParentWidget(), nullptr);
    // The hold taken for the handover must be lifted on both layouts, or later update requests
    // would be ignored.
    EXPECT_FALSE(oldLayout->isUpdateDisabled());
    EXPECT_FALSE(newLayout->isUpdateDisabled());

    // Setting the same layout again would detach it from its widget; it changes nothing.
    parent->setLayout(newLayout);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(parent->getLayout(), newLayout);
    EXPECT_EQ(newLayout->getParentWidget(), parent);
}

// The refusal has to come before anything is detached: afterwards the layout, its parent link and
// its children are as before.
TEST_F(WidgetLayouts, ANilLayoutIsRefusedAndTheWidgetKeepsItsLayout)
{
    const UIWidgetPtr widget = make("w");
    const UILayoutPtr layout = makeLayout("L");
    widget->setLayout(layout);
    takeCalls();
    try {
        widget->setLayout(nullptr);
        // Reached only if setLayout returns normally, which fails the test.
        FAIL() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "attempt to set a nil layout to a widget");
    }
    EXPECT_EQ(widget->getLayout(), layout);
    EXPECT_EQ(layout->getParentWidget(), widget);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
}

// The suspension lasts until the next poll, which lifts it and runs the layout once, however many
// requests came in between.
TEST_F(WidgetLayouts, UpdatesDisabledTemporarilyCollapseIntoOneAtTheEndOfThePoll)
{
    const UIWidgetPtr widget = make("w");
    widget->disableUpdateTemporarily(); // without a layout: nothing
    const auto layout = makeLayout("L");
    widget->setLayout(layout);
    takeCalls();

    widget->disableUpdateTemporarily();
    // The second call must not add another hold, since the poll lifts just one and the layout
    // would stay disabled.
    widget->disableUpdateTemporarily();
    EXPECT_TRUE(layout->isUpdateDisabled());
    // Requests meanwhile run nothing.
    widget->updateLayout();
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
    g_dispatcher.poll();
    // One suspension, lifted once: the layout takes requests again.
    EXPECT_FALSE(layout->isUpdateDisabled());
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"update L"}));

    // The next poll may suspend again.
    widget->disableUpdateTemporarily();
    // Shows that the poll also cleared the mark of a pending suspension; if it stayed set, this
    // call would be taken for a repeat and do nothing.
    EXPECT_TRUE(layout->isUpdateDisabled());
    g_dispatcher.poll();
    EXPECT_FALSE(layout->isUpdateDisabled());
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"update L"}));
}

} // namespace
