/*
 * Checks a single widget's own values: the ids handed out at construction, the defaults, how
 * setters store, clamp or move what they are given, and the point, rectangle and script-source
 * queries. Most tests set a value and read it back through a getter. Those concerned with side
 * effects use the fixture's recorder instead: takeCalls() returns what was recorded and empties
 * the list, so it is also called after setup to drop the noise before the step under test. The id
 * test depends on process-wide order, so its two widgets are made in a global test environment
 * that runs ahead of the tests.
 */
#include "engine/ui/UIWidget.h"

#include "tests/engine/ui/WidgetFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// The ids of the first two widgets the process constructs, taken before any test runs.
std::string g_firstId;
std::string g_secondId;

class FirstWidgets : public ::testing::Environment
{
public:
    // The ids are copied into globals because both widgets are local to this function. The
    // expected "widget1" and "widget2" hold only while nothing else in the process constructs a
    // widget earlier, be it a static initializer or another environment set up before this one.
    void SetUp() override
    {
        const auto first = std::make_shared<CountedWidget>();
        const auto second = std::make_shared<UIWidget>();
        g_firstId = first->getId();
        g_secondId = second->getId();
    }
};

// Registration happens during static initialization, ahead of the test run, and the pointer exists
// only to give that call a place to run. GoogleTest takes ownership of the environment and deletes
// it, so it must not be deleted here.
const auto* const g_firstWidgets = ::testing::AddGlobalTestEnvironment(new FirstWidgets);

using WidgetObject = WidgetTest;

// The counter is shared by every widget class and starts at 1.
TEST_F(WidgetObject, IdsCountFromOneAcrossClasses)
{
    EXPECT_EQ(g_firstId, "widget1");
    EXPECT_EQ(g_secondId, "widget2");
    const auto a = std::make_shared<UIWidget>();
    const auto b = std::make_shared<CountedWidget>();
    // substr(6) skips the six letters of "widget" and leaves the number. Only the difference of
    // one is checked, since the absolute count depends on which tests ran earlier.
    EXPECT_EQ(std::stoi(b->getId().substr(6)), std::stoi(a->getId().substr(6)) + 1);
}

// No setter runs here, so each getter reports what construction alone leaves behind. A changed
// default in the widget has to be changed here too.
TEST_F(WidgetObject, DefaultsAfterConstruction)
{
    const auto widget = std::make_shared<UIWidget>();
    EXPECT_EQ(widget->getRect(), Rect());
    // Corners are inclusive, so a width is x2 - x1 + 1. The default rectangle starts at 0 and ends
    // at -1, which makes it 0 wide and not 1.
    EXPECT_EQ(widget->getRect().x2, -1);
    EXPECT_EQ(widget->getMinSize(), Size(-1, -1));
    EXPECT_EQ(widget->getMaxSize(), Size(-1, -1));
    EXPECT_EQ(widget->getChildIndex(), -1);
    EXPECT_EQ(widget->getParent(), nullptr);
    EXPECT_EQ(widget->getStates(), 0u);
    EXPECT_TRUE(widget->isExplicitlyEnabled());
    EXPECT_TRUE(widget->isExplicitlyVisible());
    EXPECT_TRUE(widget->isFocusable());
    EXPECT_TRUE(widget->isFirstOnStyle());
    EXPECT_FALSE(widget->isDestroyed());
    EXPECT_FALSE(widget->isClipping());
    EXPECT_EQ(widget->getDisplay(), DisplayType::Inline);
    EXPECT_EQ(widget->getLastFocusReason(), Fw::FocusReason::Programmatic);
    EXPECT_EQ(widget->getAutoFocusPolicy(), Fw::AutoFocusPolicy::Last);
    EXPECT_EQ(widget->getAutoRepeatDelay(), 500);
    EXPECT_EQ(widget->getColor().rgba(), Color::white.rgba());
    EXPECT_EQ(widget->getBackgroundColor().rgba(), Color::alpha.rgba());
    EXPECT_EQ(widget->getBorderTopColor().rgba(), Color::black.rgba());
    EXPECT_EQ(widget->getBorderLeftColor().rgba(), Color::black.rgba());
    EXPECT_EQ(widget->getTextAlign(), Fw::AlignmentFlag::Center);
    EXPECT_EQ(widget->getTextSize(), Size(-1, -1));
    EXPECT_EQ(widget->getOpacity(), 1.0f);
    EXPECT_EQ(widget->getOffsetTop().unit, Unit::Auto);
    EXPECT_EQ(widget->getOffsetLeft().resolved, -1);
    EXPECT_EQ(widget->getHtmlInsertPosition(), -1);
    EXPECT_FALSE(widget->hasShader());
}

// Out-of-range input is not rejected: opacity is held to 0..1, draw orders stop at 4, and the
// repeat delay wraps. Each clamp is paired with an in-range value that must come through
// unchanged.
TEST_F(WidgetObject, ClampsOfOpacityDrawOrdersAndRepeatDelay)
{
    const auto widget = std::make_shared<UIWidget>();
    widget->setOpacity(-0.5f);
    EXPECT_EQ(widget->getOpacity(), 0.0f);
    widget->setOpacity(2.0f);
    EXPECT_EQ(widget->getOpacity(), 1.0f);
    widget->setOpacity(0.25f);
    EXPECT_EQ(widget->getOpacity(), 0.25f);

    widget->setBackgroundDrawOrder(9);
    EXPECT_EQ(widget->getBackgroundDrawOrder(), 4);
    widget->setBackgroundDrawOrder(3);
    EXPECT_EQ(widget->getBackgroundDrawOrder(), 3);
    // The large value must end at the same limit as 9 did for the background, not at some wrapped
    // remainder.
    widget->setTextDrawOrder(200);
    EXPECT_EQ(widget->getTextDrawOrder(), 4);

    // The delay keeps only the low 16 bits: 70000 - 65536 = 4464. Unlike the draw orders it is not
    // capped at a maximum.
    widget->setAutoRepeatDelay(70000);
    EXPECT_EQ(widget->getAutoRepeatDelay(), 4464);
}

// Setting a whole offset moves the rectangle and keeps its size, setting one coordinate moves just
// that edge and so changes the size, and setting a size keeps the top left corner. Background,
// image and icon rectangles are each tried.
TEST_F(WidgetObject, RectangleSettersMoveOrResizeAsTheirNamesSay)
{
    const auto widget = std::make_shared<UIWidget>();
    widget->setBackgroundOffset(Point(5, 7));
    EXPECT_EQ(widget->getBackgroundRect(), Rect(Point(5, 7), Point(4, 6))); // 0 x 0 kept
    widget->setBackgroundRect(Rect());
    // Only the left edge moves to 5 while the right stays at -1, giving a width of -1 - 5 + 1 =
    // -5. Negative widths are therefore possible after a one-axis offset on an empty rectangle.
    widget->setBackgroundOffsetX(5);
    EXPECT_EQ(widget->getBackgroundRect(), Rect(Point(5, 0), Point(-1, -1))); // far edge stays

    widget->setBackgroundRect(Rect(Point(1, 2), Point(10, 20)));
    // With the corner kept at (1, 2), a size of 4 x 5 ends at 1 + 4 - 1 = 4 and 2 + 5 - 1 = 6.
    widget->setBackgroundSize(Size(4, 5));
    EXPECT_EQ(widget->getBackgroundRect(), Rect(Point(1, 2), Point(4, 6)));
    EXPECT_EQ(widget->getBackgroundSize(), Size(4, 5));
    EXPECT_EQ(widget->getBackgroundOffset(), Point(1, 2));

    widget->setImageRect(Rect(Point(2, 3), Point(11, 12)));
    // The rectangle is 10 x 10, so moving its corner to (20, 30) puts the far corner at (29, 39).
    widget->setImageOffset(Point(20, 30));
    EXPECT_EQ(widget->getImageRect(), Rect(Point(20, 30), Point(29, 39)));
    // The top edge drops from 30 to 35 and the bottom stays at 39, so the height shrinks to 39 -
    // 35 + 1 = 5 while the width remains 10.
    widget->setImageOffsetY(35);
    EXPECT_EQ(widget->getImageSize(), Size(10, 5));

    // The icon offset is its own value, apart from the icon rectangle.
    widget->setIconOffset(Point(3, 4));
    widget->setIconRect(Rect(Point(10, 10), Point(19, 19)));
    EXPECT_EQ(widget->getIconOffset(), Point(3, 4));
    widget->setIconSize(Size(2, 3));
    EXPECT_EQ(widget->getIconRect(), Rect(Point(10, 10), Point(11, 12)));
}

TEST_F(WidgetObject, TextSettersLayTheTextOutOnlyOnChange)
{
    // The recorder class is registered with the script state under its base before an instance is
    // made and tracked.
    g_lua.registerClass<TextLayoutRecorder, UIWidget>();
    const auto widget = track(std::make_shared<TextLayoutRecorder>());
    widget->setId("label");
    widget->calls = &m_calls;
    takeCalls();
    // These four values equal the defaults, so none of the setters may start a layout.
    widget->setTextOffset(Point(0, 0));
    widget->setTextAlign(Fw::AlignmentFlag::Center);
    widget->setTextWrap(false);
    widget->setTextAutoResize(false);
    EXPECT_TRUE(takeCalls().empty());

    widget->setTextOffset(Point(0, 4)); // same x, other y
    widget->setTextWrap(true);
    widget->setTextHorizontalAutoResize(true);
    widget->setTextAutoResize(true); // the vertical flag still differs
    widget->setTextAutoResize(true);
    // Five setters ran but four layouts are expected: the last call finds both auto-resize flags
    // already on and changes nothing.
    EXPECT_EQ(takeCalls(), std::vector<std::string>(4, "updateText label"));
    EXPECT_TRUE(widget->isTextWrap());
}

TEST_F(WidgetObject, MarginAndPaddingSettersAskTheRightLayout)
{
    const auto parent = make("parent");
    const auto child = make("child");
    recordLayout(parent);
    parent->addChild(child);
    takeCalls();

    // Layouts are numbered in the order recordLayout() was called, so #1 is the parent's. The two
    // setters are issued together to show that one acts at once and the other is deferred.
    child->setMargin(3);
    child->setPaddingLeft(2);
    // The margin runs the parent's layout; the padding schedules it, the child having none.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"update #1", "updateLater #1"}));
    EXPECT_EQ(child->getMarginBottom(), 3);
    EXPECT_EQ(child->getPaddingLeft(), 2);

    // A widget with a layout of its own runs it, then schedules its parent's.
    recordLayout(child);
    child->addChild(make("grandchild"));
    takeCalls();
    child->setBorderWidth(1);
    // #2 is the child's own layout, recorded second. It must come first in the list, ahead of the
    // request to the parent.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"update #2", "updateLater #1"}));
}

TEST_F(WidgetObject, OffsetSettersTakePixelsAndScheduleBothHtmlTasks)
{
    const auto widget = make("box");
    takeCalls();
    // A plain integer is taken as pixels. Sides that were not set keep the Auto unit, which the
    // checks on right and bottom confirm.
    widget->setTop(12);
    widget->setLeft(3);
    EXPECT_EQ(widget->getOffsetTop().unit, Unit::Px);
    EXPECT_EQ(widget->getOffsetTop().value, 12);
    EXPECT_EQ(widget->getOffsetLeft().value, 3);
    EXPECT_EQ(widget->getOffsetRight().unit, Unit::Auto);
    EXPECT_EQ(widget->getOffsetBottom().unit, Unit::Auto);
    // Without an HTML node the tasks do nothing at all.
    EXPECT_TRUE(takeCalls().empty());

    // The lengths are stored; a widget off HTML schedules nothing for them.
    widget->setWidth("50%");
    // The word "auto" is stored for a height as FitContent, not as Unit::Auto, whereas "50%" keeps
    // its number and becomes Percent.
    widget->setHeight("auto");
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(widget->getWidthDimension().unit, Unit::Percent);
    EXPECT_EQ(widget->getWidthDimension().value, 50);
    EXPECT_EQ(widget->getHeightDimension().unit, Unit::FitContent);
}

TEST_F(WidgetObject, ConditionalDisplayRestoresTheDisplayItHid)
{
    const auto widget = make("flexbox");
    widget->setDisplay(DisplayType::Flex);
    takeCalls();

    // A false condition switches the display to None and also clears the explicit visibility. The
    // earlier Flex has to be remembered so that a later true condition can bring it back, not a
    // fixed default.
    widget->setResultConditionIf(false);
    EXPECT_EQ(widget->getDisplay(), DisplayType::None);
    EXPECT_FALSE(widget->isExplicitlyVisible());
    EXPECT_FALSE(widget->isEffectivelyVisible());
    widget->setResultConditionIf(true);
    EXPECT_EQ(widget->getDisplay(), DisplayType::Flex);
    EXPECT_TRUE(widget->isExplicitlyVisible());
    takeCalls();
    // Repeating the current condition must have no effect, hence the empty record.
    widget->setResultConditionIf(true);
    EXPECT_TRUE(takeCalls().empty());

    // Hidden but displayed still counts as effectively visible.
    widget->hide();
    EXPECT_TRUE(widget->isHidden());
    EXPECT_TRUE(widget->isEffectivelyVisible());
}

TEST_F(WidgetObject, PointAndRectangleTestsIncludeTheEdges)
{
    struct Case
    {
        Point point;
        bool inside, inMargin, inPadding;
    };
    // No setRect yet: the tests read the rectangle field through a widget made for this shape.
    struct Shaped : UIWidget
    {
        // With a margin of 2 and a padding of 3, the inclusive areas are 10..20 for the widget,
        // 8..22 with the margin and 13..17 inside the padding, on both axes.
        Shaped() { m_rect = Rect(Point(10, 10), Point(20, 20)); }
    };
    const auto shaped = std::make_shared<Shaped>();
    shaped->setMargin(2);
    shaped->setPadding(3);
    for (const Case& c :
         {Case{{10, 10}, true, true, false}, Case{{20, 20}, true, true, false}, Case{{8, 22}, false, true, false},
          Case{{13, 17}, true, true, true}, Case{{21, 15}, false, true, false}, Case{{23, 15}, false, false, false}}) {
        SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(shaped->containsPoint(c.point), c.inside);
        EXPECT_EQ(shaped->containsMarginPoint(c.point), c.inMargin);
        EXPECT_EQ(shaped->containsPaddingPoint(c.point), c.inPadding);
    }
    // The two rectangles share just the point (20, 20), which is enough because edges count.
    EXPECT_TRUE(shaped->intersects(Rect(Point(20, 20), Point(30, 30))));
    EXPECT_FALSE(shaped->intersects(Rect(Point(21, 0), Point(30, 30))));
    // A rectangle starting at x = 21 misses the widget, which ends at 20, but meets the margin
    // area, which reaches 22. The padding area ends at 17, so the next one, starting at 18, misses
    // it.
    EXPECT_TRUE(shaped->intersectsMargin(Rect(Point(21, 0), Point(30, 30))));
    EXPECT_FALSE(shaped->intersectsPadding(Rect(Point(18, 0), Point(30, 30))));
    EXPECT_EQ(shaped->getCenter(), Point(15, 15));
    EXPECT_EQ(shaped->getSize(), Size(11, 11));
}

// Library helpers that create widgets are looked past: the source names the module's own script.
// Level 0 is the constructor's native caller, 1 the function calling it, 2 that function's caller.
TEST_F(WidgetObject, SourceNamesTheFirstScriptOutsideTheLibraries)
{
    // Storing the result in a local keeps "return makeInner()" from becoming a Lua tail call,
    // which would replace makeOuter's frame and change the stack that the source lookup walks. The
    // leading "@" tells Lua that the chunk name is a file name.
    run("function makeInner() local widget = UIWidget.create() return widget end\n"
        "function makeOuter() local widget = makeInner() return widget end",
        "@/corelib/ui/helpers.lua");
    run("function build()\n local widget = UIWidget.create()\n return widget\nend\n"
        "made = makeOuter()\nplain = build()\n",
        "@/modules/client/window.lua");
    EXPECT_EQ(eval("made:getSource()"), "/modules/client/window.lua:5");
    EXPECT_EQ(eval("plain:getSource()"), "/modules/client/window.lua:6");

    // Without a script on the stack the source is the empty frame's.
    EXPECT_EQ(std::make_shared<UIWidget>()->getSource(), ":0");
}

} // namespace

