/*
 * Feeds short style texts to widgets and checks the fields, clamping, fallbacks and logged errors
 * that result. Table cases pair the keys with a check or an expected message, and each case gets a
 * new widget so that none sees the fields of another. The remaining tests build their widget by
 * hand, because they depend on what happened to it before the style: being an HTML widget, or
 * having read a style already. The error list of the fixture shows whether a style was read
 * without complaint.
 */
#include "engine/ui/UIWidget.h"

#include "engine/core/Color.h"
#include "engine/html/HtmlNode.h"
#include "engine/resources/QMMLNode.h"
#include "tests/engine/ui/StyleFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Shows the fields the style keys write that have no getter of their own.
class InspectedWidget : public UIWidget
{
public:
    bool marginLeftAuto() const { return m_marginLeftAuto; }
    bool marginRightAuto() const { return m_marginRightAuto; }
    const WrapOptions& wrapOptions() const { return m_wrapOptions; }
    // An empty node is enough to make the widget count as an HTML one. It has to be there before
    // the style is applied, since the "size" key looks at it during the pass.
    void makeHtml() { m_htmlNode = std::make_shared<HtmlNode>(); }
};

class BaseStyle : public StyleTest
{
protected:
    // GoogleTest calls only the most derived SetUp, so the one of the base fixture has to be
    // called here.
    void SetUp() override
    {
        StyleTest::SetUp();
        g_lua.registerClass<InspectedWidget, UIWidget>();
    }

    // A widget of 30 x 20 at (0, 0) that has read the keys.
    std::shared_ptr<InspectedWidget> withKeys(const std::string& keys)
    {
        auto widget = std::make_shared<InspectedWidget>();
        // The size comes before the style, so that the limits have something to act on:
        // "min-width: 50" widens the 30 and "max-height: 10px" lowers the 20.
        widget->setRect(Rect(0, 0, 30, 20));
        widget->applyStyle(style("Panel\n" + keys));
        return widget;
    }
};

// Written as a hex value, so the name "red" in the styles is checked against another notation.
const Color red("#ff0000");

} // namespace

TEST_F(BaseStyle, KeysSetTheirFields)
{
    struct Case
    {
        const char* keys;
        std::function<void(const InspectedWidget&)> check;
    };
    // The keys go straight below the "Panel" line, so each needs its two spaces of indent and its
    // line break.
    const Case cases[] = {
        {"  min-width: 50\n", [](const InspectedWidget& w) { EXPECT_EQ(w.getWidth(), 50); }},
        {"  max-height: 10px\n", [](const InspectedWidget& w) { EXPECT_EQ(w.getHeight(), 10); }},
        {"  x: 3\n  y: 4\n", [](const InspectedWidget& w) { EXPECT_EQ(w.getPosition(), Point(3, 4)); }},
        {"  pos: 5 6\n  size: 7 8\n", [](const InspectedWidget& w) { EXPECT_EQ(w.getRect(), Rect(5, 6, 7, 8)); }},
        {"  rect: 1 2 3 4\n", [](const InspectedWidget& w) { EXPECT_EQ(w.getRect(), Rect(1, 2, 3, 4)); }},
        {"  opacity: 1.5\n", [](const InspectedWidget& w) { EXPECT_FLOAT_EQ(w.getOpacity(), 1.0f); }},
        {"  opacity: -2\n", [](const InspectedWidget& w) { EXPECT_FLOAT_EQ(w.getOpacity(), 0.0f); }},
        {"  text-draw-order: 9\n  background-draw-order: 256\n  border-draw-order: -1\n  icon-draw-order: 3\n",
         [](const InspectedWidget& w) {
             // The results match a number cut to eight bits and then capped at 4: 9 gives 4, 256
             // wraps to 0, and -1 wraps to 255 and gives 4.
             EXPECT_EQ(w.getTextDrawOrder(), 4);
             EXPECT_EQ(w.getBackgroundDrawOrder(), 0);
             EXPECT_EQ(w.getBorderDrawOrder(), 4);
             EXPECT_EQ(w.getIconDrawOrder(), 3);
         }},
        {"  background-offset-x: 4\n  background-offset-y: 6\n  background-size: 10 10\n",
         [](const InspectedWidget& w) { EXPECT_EQ(w.getBackgroundRect(), Rect(Point(4, 6), Point(13, 15))); }},
        {"  border: 2 red\n",
         [](const InspectedWidget& w) {
             EXPECT_EQ(w.getBorderTopWidth(), 2);
             EXPECT_EQ(w.getBorderRightWidth(), 2);
             EXPECT_EQ(w.getBorderBottomWidth(), 2);
             EXPECT_EQ(w.getBorderLeftWidth(), 2);
             EXPECT_EQ(w.getBorderTopColor(), red);
             EXPECT_EQ(w.getBorderLeftColor(), red);
         }},
        {"  border-width: 3px\n  border-left-width: 1\n  border-color-top: red\n",
         [](const InspectedWidget& w) {
             // Keys apply in the order written: the shorthand sets all sides to 3, then the left
             // one is replaced. The bottom color has no key and stays black.
             EXPECT_EQ(w.getBorderTopWidth(), 3);
             EXPECT_EQ(w.getBorderLeftWidth(), 1);
             EXPECT_EQ(w.getBorderTopColor(), red);
             EXPECT_EQ(w.getBorderBottomColor(), Color::black);
         }},
        {"  margin: 1 auto\n",
         [](const InspectedWidget& w) {
             // Of two values the first is for top and bottom, the second for the sides. An "auto"
             // side has margin 0 and its flag set.
             EXPECT_EQ(w.getMarginTop(), 1);
             EXPECT_EQ(w.getMarginBottom(), 1);
             EXPECT_EQ(w.getMarginRight(), 0);
             EXPECT_EQ(w.getMarginLeft(), 0);
             EXPECT_TRUE(w.marginLeftAuto());
             EXPECT_TRUE(w.marginRightAuto());
         }},
        {"  margin: 1 2 3 4 5\n",
         [](const InspectedWidget& w) {
             // A fifth value is ignored and the first four still count, unlike for padding, where
             // five values set nothing.
             EXPECT_EQ(w.getMarginTop(), 1);
             EXPECT_EQ(w.getMarginRight(), 2);
             EXPECT_EQ(w.getMarginBottom(), 3);
             EXPECT_EQ(w.getMarginLeft(), 4);
         }},
        {"  margin: 1 2 3\n  margin-left: AUTO \n",
         [](const InspectedWidget& w) {
             // Three values mean top, sides and bottom. The later key then turns the left 2 into 0
             // and sets its flag, whatever the case of "AUTO", while the right side keeps its 2.
             EXPECT_EQ(w.getMarginBottom(), 3);
             EXPECT_EQ(w.getMarginRight(), 2);
             EXPECT_EQ(w.getMarginLeft(), 0);
             EXPECT_TRUE(w.marginLeftAuto());
             EXPECT_FALSE(w.marginRightAuto());
         }},
        {"  padding: 1 2 3 4 5\n",
         [](const InspectedWidget& w) {
             // Five values leave the padding at 0, and the check after the loop expects no error
             // for it either.
             EXPECT_EQ(w.getPaddingTop(), 0);
             EXPECT_EQ(w.getPaddingLeft(), 0);
         }},
        {"  padding: 1 2 3\n",
         [](const InspectedWidget& w) {
             EXPECT_EQ(w.getPaddingTop(), 1);
             EXPECT_EQ(w.getPaddingRight(), 2);
             EXPECT_EQ(w.getPaddingBottom(), 3);
             EXPECT_EQ(w.getPaddingLeft(), 2);
         }},
        {"  visibility: Visible\n", [](const InspectedWidget& w) { EXPECT_FALSE(w.isExplicitlyVisible()); }},
        {"  visible: false\n  visibility: visible\n",
         [](const InspectedWidget& w) { EXPECT_TRUE(w.isExplicitlyVisible()); }},
        {"  pointer-events: none\n  auto-focus: first\n",
         [](const InspectedWidget& w) {
             EXPECT_TRUE(w.isPhantom());
             EXPECT_EQ(w.getAutoFocusPolicy(), Fw::AutoFocusPolicy::First);
         }},
        {"  icon-offset: 2 3\n  icon-rect: 1 1 4 4\n  icon-align: top left\n",
         [](const InspectedWidget& w) {
             EXPECT_EQ(w.getIconOffset(), Point(2, 3));
             EXPECT_EQ(w.getIconRect(), Rect(1, 1, 4, 4));
             EXPECT_EQ(w.getIconAlign(), Fw::AlignmentFlag::TopLeft);
         }},
        {"  text-align: right\n  text-offset: 1 2\n  word-break: break-all\n  overflow-wrap: anywhere\n"
         "  hyphens: none\n  text-lang: pl\n",
         [](const InspectedWidget& w) {
             // A lone "right" also centers the text vertically.
             EXPECT_EQ(w.getTextAlign(), Fw::AlignmentFlag::RightCenter);
             EXPECT_EQ(w.getTextOffset(), Point(1, 2));
             EXPECT_EQ(w.wrapOptions().wordBreak, WrapOptions::WordBreak::BreakAll);
             EXPECT_EQ(w.wrapOptions().overflowWrap, WrapOptions::OverflowWrap::Anywhere);
             EXPECT_EQ(w.wrapOptions().hyphens, WrapOptions::Hyphens::None);
             EXPECT_EQ(w.wrapOptions().language, "pl");
         }},
        {"  hyphens: sometimes\n  overflow-wrap: never\n",
         [](const InspectedWidget& w) {
             // Unknown words end in these values without an error.
             EXPECT_EQ(w.wrapOptions().hyphens, WrapOptions::Hyphens::Manual);
             EXPECT_EQ(w.wrapOptions().overflowWrap, WrapOptions::OverflowWrap::Normal);
         }},
        {"  color: red\n  no-such-key: 1\n  rotation: 12\n",
         [](const InspectedWidget& w) {
             // An unknown key is skipped silently and the keys after it are still read.
             EXPECT_EQ(w.getColor(), red);
             EXPECT_FLOAT_EQ(w.getRotation(), 12.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The temporary pointer keeps the widget alive until the check returns.
        c.check(*withKeys(c.keys));
    }
    // Covers all cases at once. The message is built only on failure, so front() is not called on
    // an empty list.
    EXPECT_TRUE(errors().empty()) << errors().front();
}

// HTML widgets size themselves: "size" ends the pass, so nothing after it is read.
TEST_F(BaseStyle, SizeEndsThePassOnHtmlWidgets)
{
    auto widget = std::make_shared<InspectedWidget>();
    widget->makeHtml();
    widget->setRect(Rect(0, 0, 30, 20));
    widget->applyStyle(style("Panel\n  rotation: 3\n  size: 5 5\n  color: red\n"));
    EXPECT_FLOAT_EQ(widget->getRotation(), 3.0f);
    // The "size" key itself is not applied either, so the widget keeps 30 x 20.
    EXPECT_EQ(widget->getSize(), Size(30, 20));
    EXPECT_EQ(widget->getColor(), Color::white);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BaseStyle, ErrorsAreLoggedWithTheKeysSource)
{
    struct Case
    {
        const char* key;
        const char* message;
    };
    const Case cases[] = {
        {"border: 2", "border param must have its width followed by its color"},
        {"border: 2 solid red", "border param must have its width followed by its color"},
        {"layout: spiral", "cannot determine layout type"},
        {"anchors.left: parent.left", "cannot create anchor, there is no parent widget!"},
        {"x: far", "failed to cast node value 'far' to type 'int'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The widget has no parent and reads its first style here. The anchor case needs both to
        // fail.
        const UIWidgetPtr widget = UIWidget::create();
        widget->setId("w");
        widget->applyStyle(style(std::string("Panel\n  ") + c.key + "\n"));
        // Ends the test on an empty list, as back() would be undefined there.
        ASSERT_FALSE(errors().empty());
        EXPECT_EQ(errors().back(),
                  fmt::format("failed to apply style to widget 'w': QMML error in '/ui/test.qmui:2': {}", c.message));
    }
}

TEST_F(BaseStyle, AnchorWithoutParentIsIgnoredAfterTheFirstStyle)
{
    const UIWidgetPtr widget = UIWidget::create();
    // Uses up the first style. The same anchor key in a first style is an error, as the test above
    // expects.
    widget->applyStyle(style("Panel\n  color: red\n"));
    widget->applyStyle(style("Panel\n  anchors.left: parent.left\n  opacity: 0.5\n"));
    // The opacity stands after the anchor, so it shows that the pass went on past the ignored key.
    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.5f);
    EXPECT_TRUE(errors().empty());
}
