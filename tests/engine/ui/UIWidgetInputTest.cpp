/*
 * Checks which script events a widget raises for mouse, key and geometry input, and which widgets
 * of a tree take part. The tests call the widget's methods directly, with no window or real input
 * behind them. The fixture logs the watched events as text, and takeEvents hands over the log and
 * empties it, so a check covers what happened since the previous one. Events have to be watched
 * before the input is sent, and a scripted answer set beforehand decides what a handler returns.
 * Time comes from setMillis, while deferred work runs when the dispatcher is polled.
 */
#include "engine/html/HtmlNode.h"
#include "engine/ui/UIWidget.h"
#include "tests/engine/ui/WidgetEventFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

// Differs from a plain widget only in owning an HTML node, which is enough to let the mouse search
// go on to the siblings beneath it.
struct HtmlWidget : UIWidget
{
    HtmlWidget() { m_htmlNode = std::make_shared<HtmlNode>(); }
};

// Joins the ids front to back with single spaces, so one string comparison checks both the members
// of the list and their order. An empty list gives an empty string.
std::string names(const std::deque<UIWidgetPtr>& widgets)
{
    std::string text;
    for (const UIWidgetPtr& widget : widgets)
        text += (text.empty() ? "" : " ") + widget->getId();
    return text;
}

using WidgetInput = WidgetEventTest;

// A left press within 200 ms of the remembered one, the limit included, raises onDoubleClick
// first. If that is not handled, the same press goes on to onMousePress; if it is handled,
// onMousePress is skipped.
TEST_F(WidgetInput, DoubleClicksOnTheDrivenClock)
{
    struct Press
    {
        int64_t millis;
        Fw::MouseButton button;
    };
    struct Case
    {
        const char* name;
        const char* doubleClickAnswer;
        std::vector<Press> presses;
        const char* events;
    };
    const Fw::MouseButton left = Fw::MouseButton::Left;
    const Fw::MouseButton right = Fw::MouseButton::Right;
    // In the first case the press at 1250 is only 100 ms after the second but 250 ms after the
    // first, so it is a plain press: an unhandled double click does not start a new interval. When
    // handled, 1190 is still 190 ms from the first press and counts again, while 1300 is too late.
    // A right press in between leaves the left button's interval alone.
    const Case cases[] = {
        {"150 ms apart, not handled, then a third press 100 ms later",
         "false",
         {{1000, left}, {1150, left}, {1250, left}},
         "w.onMousePress((5,6),1) w.onDoubleClick((5,6)) w.onMousePress((5,6),1) w.onMousePress((5,6),1)"},
        {"250 ms apart", "false", {{1000, left}, {1250, left}}, "w.onMousePress((5,6),1) w.onMousePress((5,6),1)"},
        {"200 ms apart still counts",
         "false",
         {{1000, left}, {1200, left}},
         "w.onMousePress((5,6),1) w.onDoubleClick((5,6)) w.onMousePress((5,6),1)"},
        {"a right press between",
         "false",
         {{1000, left}, {1100, right}, {1150, left}},
         "w.onMousePress((5,6),1) w.onMousePress((5,6),2) w.onDoubleClick((5,6)) w.onMousePress((5,6),1)"},
        // A handled double click keeps the timer of the first click running.
        {"handled",
         "true",
         {{1000, left}, {1150, left}, {1190, left}, {1300, left}},
         "w.onMousePress((5,6),1) w.onDoubleClick((5,6)) w.onDoubleClick((5,6)) w.onMousePress((5,6),1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new widget per case keeps the click time of the previous case out of this one, since
        // the clock is set back to 1000 each time.
        const UIWidgetPtr widget = make("w");
        watch("w", {"onMousePress", "onDoubleClick"});
        answer("w.onDoubleClick", c.doubleClickAnswer);
        for (const Press& press : c.presses) {
            setMillis(press.millis);
            widget->onMousePress(Point(5, 6), press.button);
        }
        EXPECT_EQ(takeEvents(), c.events);
    }
}

// The return value of onMousePress is the script's answer, and false when no handler exists. Only
// left presses move the recorded click position.
TEST_F(WidgetInput, PressesAnswerWithTheScriptsResultAndRecordTheClickPosition)
{
    const UIWidgetPtr widget = make("w");
    EXPECT_FALSE(widget->onMousePress(Point(1, 1), Fw::MouseButton::Left)); // no handler
    watch("w", {"onMousePress", "onDoubleClick"});
    answer("w.onMousePress", "true");
    setMillis(1000);
    EXPECT_TRUE(widget->onMousePress(Point(3, 4), Fw::MouseButton::Left));
    EXPECT_EQ(widget->getLastClickPosition(), Point(3, 4));
    // Still within 200 ms of the left press, so the next left press at the same time counts as a
    // double click. No answer is set for onDoubleClick, so that press also runs the normal path
    // and records (9,9).
    setMillis(1100);
    widget->onMousePress(Point(7, 8), Fw::MouseButton::Right);
    EXPECT_EQ(widget->getLastClickPosition(), Point(3, 4));
    widget->onMousePress(Point(9, 9), Fw::MouseButton::Left); // the double click's second press
    EXPECT_EQ(widget->getLastClickPosition(), Point(9, 9));
}

// Enums reach the script as numbers, such as 3 for the middle button and 2 for wheel down, and a
// null widget arrives as nil. onDragEnter has no answer set and returns false, while onDrop
// returns the scripted true.
TEST_F(WidgetInput, NotificationsPassTheirArgumentsInTheScriptsOrder)
{
    const UIWidgetPtr widget = make("w");
    const UIWidgetPtr other = make("other");
    watch("w", {"onLayoutUpdate", "onHoverChange", "onDragEnter", "onDragLeave", "onDragMove", "onDrop", "onKeyText",
                "onKeyDown", "onKeyPress", "onKeyUp", "onMouseRelease", "onMouseMove", "onMouseWheel", "onClick"});
    answer("w.onDrop", "true");
    widget->onLayoutUpdate();
    widget->onHoverChange(true);
    EXPECT_FALSE(widget->onDragEnter(Point(1, 2)));
    widget->onDragLeave(nullptr, Point(3, 4));
    widget->onDragMove(Point(5, 6), Point(-1, 1));
    EXPECT_TRUE(widget->onDrop(other, Point(7, 8)));
    widget->onKeyText("é");
    widget->onKeyDown(65, 2);
    widget->onKeyPress(66, 1, 30);
    widget->onKeyUp(67, 0);
    widget->onMouseRelease(Point(1, 1), Fw::MouseButton::Middle);
    widget->onMouseMove(Point(2, 2), Point(1, 0));
    widget->onMouseWheel(Point(3, 3), Fw::MouseWheelDirection::Down);
    widget->onClick(Point(4, 4));
    EXPECT_EQ(takeEvents(), "w.onLayoutUpdate() w.onHoverChange(true) w.onDragEnter((1,2)) w.onDragLeave(nil,(3,4)) "
                            "w.onDragMove((5,6),(-1,1)) w.onDrop(other,(7,8)) w.onKeyText(é) w.onKeyDown(65,2) "
                            "w.onKeyPress(66,1,30) w.onKeyUp(67,0) w.onMouseRelease((1,1),3) "
                            "w.onMouseMove((2,2),(1,0)) w.onMouseWheel((3,3),2) w.onClick((4,4))");
}

// root { a { a1 }, b }: a and a1 hold the focus, b does not.
class WidgetKeys : public WidgetEventTest
{
protected:
    void SetUp() override
    {
        WidgetEventTest::SetUp();
        root = make("root");
        a = make("a");
        a1 = make("a1");
        b = make("b");
        root->addChild(a);
        root->addChild(b);
        a->addChild(a1);
        // Focus is set per parent, so both links are needed: root to a, then a to a1. With either
        // one missing, keys sent to root would not get down to a1.
        root->focusChild(a, Fw::FocusReason::Programmatic);
        a->focusChild(a1, Fw::FocusReason::Programmatic);
        ASSERT_TRUE(a1->isFocused());
        ASSERT_FALSE(b->isFocused());
        for (const char* name : {"root", "a", "a1", "b"})
            watch(name, {"onKeyText", "onKeyDown", "onKeyPress", "onKeyUp"});
    }

    UIWidgetPtr root, a, a1, b;
};

// An unhandled key visits a1, a and root in that order and returns false. The unfocused b never
// shows up in the log.
TEST_F(WidgetKeys, KeysReachTheDeepestFocusedWidgetFirstAndBubbleUp)
{
    EXPECT_FALSE(root->propagateOnKeyDown(10, 2));
    EXPECT_EQ(takeEvents(), "a1.onKeyDown(10,2) a.onKeyDown(10,2) root.onKeyDown(10,2)");
    EXPECT_FALSE(root->propagateOnKeyText("x"));
    EXPECT_EQ(takeEvents(), "a1.onKeyText(x) a.onKeyText(x) root.onKeyText(x)");

    // A true answer ends the bubbling: root gets no onKeyUp, and the call returns true.
    answer("a.onKeyUp", "true");
    EXPECT_TRUE(root->propagateOnKeyUp(11, 0));
    EXPECT_EQ(takeEvents(), "a1.onKeyUp(11,0) a.onKeyUp(11,0)");
}

TEST_F(WidgetKeys, EachWidgetFiltersKeyRepeatsByItsOwnDelay)
{
    struct Case
    {
        int autoRepeatTicks;
        const char* events;
    };
    // The log brackets the default delay: 300 ticks are dropped and 500 pass, so it lies above 300
    // and is no more than 500. Zero ticks pass although they are below the delay.
    const Case cases[] = {
        {300, ""},
        {0, "a1.onKeyPress(12,0,0) a.onKeyPress(12,0,0) root.onKeyPress(12,0,0)"},
        {600, "a1.onKeyPress(12,0,600) a.onKeyPress(12,0,600) root.onKeyPress(12,0,600)"},
        {500, "a1.onKeyPress(12,0,500) a.onKeyPress(12,0,500) root.onKeyPress(12,0,500)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoRepeatTicks);
        EXPECT_FALSE(root->propagateOnKeyPress(12, 0, c.autoRepeatTicks));
        EXPECT_EQ(takeEvents(), c.events);
    }
    // Only a now accepts 300 ticks. The filter in a1 does not stop the key from moving on to a,
    // and root still drops it by its own delay.
    a->setAutoRepeatDelay(200);
    root->propagateOnKeyPress(12, 0, 300);
    EXPECT_EQ(takeEvents(), "a.onKeyPress(12,0,300)");
}

TEST_F(WidgetKeys, ADisabledOrInvisibleFocusedChildLeavesTheChain)
{
    // The flags alone, so that the focus stays where it is.
    a1->setProp(PropEnabled, false);
    ASSERT_TRUE(a1->isFocused());
    root->propagateOnKeyDown(13, 0);
    EXPECT_EQ(takeEvents(), "a.onKeyDown(13,0) root.onKeyDown(13,0)");
    // Hiding a cuts off its whole branch, so root alone is left to receive the key.
    a->setProp(PropVisible, false);
    root->propagateOnKeyDown(13, 0);
    EXPECT_EQ(takeEvents(), "root.onKeyDown(13,0)");
}

// Both children cover the point, and top was added last, so it lies above sibling. The parent
// comes after its children in every result.
TEST_F(WidgetInput, MouseCollectionListsTheWidgetsUnderThePointTopMostFirst)
{
    const Point point(15, 15);
    struct Case
    {
        const char* name;
        bool phantomTop;
        bool draggableTop;
        bool htmlTop;
        const char* expected;
    };
    const Case cases[] = {
        {"a normal top-most child hides its siblings", false, false, false, "top parent"},
        {"a phantom child lets the search go on beneath it", true, false, false, "top sibling parent"},
        {"a draggable phantom child does not", true, true, false, "top parent"},
        {"an HTML child lets it go on too", false, false, true, "top sibling parent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr parent = make("parent");
        const UIWidgetPtr sibling = make("sibling");
        const UIWidgetPtr top = c.htmlTop ? make<HtmlWidget>("top") : make("top");
        parent->addChild(sibling);
        parent->addChild(top);
        parent->setRect(Rect(0, 0, 100, 100));
        sibling->setRect(Rect(10, 10, 20, 20));
        top->setRect(Rect(10, 10, 20, 20));
        top->setPhantom(c.phantomTop);
        top->setDraggable(c.draggableTop);
        std::deque<UIWidgetPtr> list;
        parent->propagateOnMouseEvent(point, list, false);
        EXPECT_EQ(names(list), c.expected);
    }
}

TEST_F(WidgetInput, MouseCollectionRespectsClippingAndTheContainsPointSwitch)
{
    // root { clipper { stickingOut }, disabled }
    const UIWidgetPtr root = make("root");
    const UIWidgetPtr clipper = make("clipper");
    const UIWidgetPtr stickingOut = make("stickingOut");
    const UIWidgetPtr disabled = make("disabled");
    root->addChild(clipper);
    root->addChild(disabled);
    clipper->addChild(stickingOut);
    root->setRect(Rect(0, 0, 100, 100));
    clipper->setRect(Rect(0, 0, 50, 50));
    stickingOut->setRect(Rect(40, 40, 30, 30));
    // Covers (60,60), the point used below, so its absence from those lists shows that a disabled
    // widget is skipped.
    disabled->setRect(Rect(60, 60, 10, 10));
    disabled->setProp(PropEnabled, false);

    // Uses a fresh list per call, so that no result carries widgets over from an earlier point.
    const auto collect = [&](const Point& point, bool containsPoint) {
        std::deque<UIWidgetPtr> list;
        root->propagateOnMouseEvent(point, list, containsPoint);
        return names(list);
    };
    EXPECT_EQ(collect(Point(45, 45), false), "stickingOut clipper root");
    // Outside the clipping widget's padding rectangle nothing of its subtree is listed.
    clipper->setClipping(true);
    EXPECT_EQ(collect(Point(60, 60), false), "root");
    clipper->setClipping(false);
    // The clipper ends at 49 and does not hold the point, yet its child, which spans 40 to 69, is
    // found: without clipping, a child is searched even outside its parent.
    EXPECT_EQ(collect(Point(60, 60), false), "stickingOut root");
    // The root is listed whatever the point with the switch off, only when it holds it with the switch on.
    EXPECT_EQ(collect(Point(500, 500), false), "root");
    EXPECT_EQ(collect(Point(500, 500), true), "");
    // Rectangles include their last pixel: 100 wide from 0 ends at 99, so this is the last point
    // inside root.
    EXPECT_EQ(collect(Point(99, 99), true), "root");
}

TEST_F(WidgetInput, AGeometryChangeBindsTheFreeChildrenAndRewrapsOnASizeChange)
{
    const auto parent = make<TextLayoutRecorder>("parent");
    parent->calls = &calls;
    const UIWidgetPtr loose = make("loose");
    const UIWidgetPtr anchored = make("anchored");
    const UIWidgetPtr hidden = make("hidden");
    for (const UIWidgetPtr& child : {loose, anchored, hidden})
        parent->addChild(child);
    const auto layout = makeLayout("A");
    parent->setLayout(layout);
    // A group without anchors: the child counts as anchored and stays where it is put.
    layout->addAnchor(anchored, Fw::AnchorEdge::Left, "none", Fw::AnchorEdge::None);
    parent->setRect(Rect(0, 0, 100, 100));
    // All three span 70 to 89, which fits the parent's 100 but not the later 80, so the resize
    // alone decides who moves.
    for (const UIWidgetPtr& child : {loose, anchored, hidden})
        child->setRect(Rect(70, 70, 20, 20));
    hidden->hide();
    parent->setTextWrap(true);
    // Runs the work queued by the setup before recording starts, so the counts below belong to the
    // resize only.
    g_dispatcher.poll();
    watch("parent", {"onGeometryChange"});
    calls.clear();

    parent->setRect(Rect(0, 0, 80, 80));
    g_dispatcher.poll();
    // The free child is pushed back until it fits: 80 - 20 = 60 on both axes. The anchored and the
    // hidden child keep 70, though they now stick out.
    EXPECT_EQ(loose->getRect(), Rect(60, 60, 20, 20));
    EXPECT_EQ(anchored->getRect(), Rect(70, 70, 20, 20));
    EXPECT_EQ(hidden->getRect(), Rect(70, 70, 20, 20));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "updateText parent"), 1);
    // The new rectangle comes first, then the old one.
    EXPECT_EQ(takeEvents(), "parent.onGeometryChange({0,0,80,80},{0,0,100,100})");

    // A move keeps the size: the text is not wrapped again.
    calls.clear();
    parent->setRect(Rect(5, 5, 80, 80));
    g_dispatcher.poll();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "updateText parent"), 0);
    EXPECT_EQ(takeEvents(), "parent.onGeometryChange({5,5,80,80},{0,0,80,80})");
}

TEST_F(WidgetInput, AVisibilityChangeBindsTheWidgetUnlessItIsAnchored)
{
    const auto parent = make<TextLayoutRecorder>("parent");
    parent->calls = &calls;
    const UIWidgetPtr loose = make("loose");
    const UIWidgetPtr anchored = make("anchored");
    parent->addChild(loose);
    parent->addChild(anchored);
    const auto layout = makeLayout("A");
    parent->setLayout(layout);
    // A group without anchors: the child counts as anchored and stays where it is put.
    layout->addAnchor(anchored, Fw::AnchorEdge::Left, "none", Fw::AnchorEdge::None);
    parent->setRect(Rect(0, 0, 100, 100));
    // Spans 90 to 119, which is 20 past the parent's right edge at 99, so binding has to move it
    // to 100 - 30 = 70.
    loose->setRect(Rect(90, 0, 30, 30));
    anchored->setRect(Rect(90, 0, 30, 30));
    watch("loose", {"onVisibilityChange"});
    watch("anchored", {"onVisibilityChange"});

    // Calls the handlers directly, so binding and event are tested without changing the visibility
    // itself.
    loose->onVisibilityChange(true);
    anchored->onVisibilityChange(false);
    EXPECT_EQ(loose->getRect(), Rect(70, 0, 30, 30));
    EXPECT_EQ(anchored->getRect(), Rect(90, 0, 30, 30));
    EXPECT_EQ(takeEvents(), "loose.onVisibilityChange(true) anchored.onVisibilityChange(false)");
}

} // namespace
