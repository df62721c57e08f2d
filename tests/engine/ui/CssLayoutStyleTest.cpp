/*
 * Checks how CSS-like style keys are read into a widget: a test applies a piece of style text and
 * then reads the result through the widget's getters. The widget is new for each test but keeps
 * its values between applies, so table-driven tests first set the properties they check to
 * something other than the expected result. Two ways of treating bad input are pinned down.
 * Display, order, grow and shrink values that cannot be read log an error and end the pass, while
 * keys such as the gaps or align-self silently fall back to a default. The position test also
 * covers the layout tasks that keys queue on HTML widgets.
 */
#include "engine/ui/UIWidget.h"

#include "engine/html/HtmlNode.h"
#include "tests/engine/ui/StyleFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shows the stored sizes, which the "position" key re-applies.
class CssWidget : public UIWidget
{
public:
    // Writes the fields directly, so the test can put sizes in place without going through the
    // public width and height setters.
    void setStoredSizes(Dimension width, Dimension height)
    {
        m_widthDimension = width;
        m_heightDimension = height;
    }
};

// Style keys read into a fresh widget.
class CssLayoutStyle : public StyleTest
{
protected:
    // The widget lives inside the base fixture's lifetime: it is created after the base set-up and
    // its class registration, and is gone again before the base tear-down.
    void SetUp() override
    {
        StyleTest::SetUp();
        g_lua.registerClass<CssWidget, UIWidget>();
        widget = std::make_shared<CssWidget>();
        widget->setId("w");
    }

    // The order matters: the parent's tree goes first, then the widget itself, then the fixture's
    // pointer, and the base fixture last. Most tests never give the widget a parent; for them the
    // first step does nothing.
    void TearDown() override
    {
        // A tree holds itself until it is destroyed.
        if (const UIWidgetPtr parent = widget->getParent())
            parent->destroy();
        widget->destroy();
        widget.reset();
        StyleTest::TearDown();
    }

    // Applies the keys, one per line, to the widget.
    void apply(const std::string& keys) { widget->applyStyle(style("Panel\n" + keys)); }

    // Holds a new object for each test, from SetUp() until TearDown() resets it.
    std::shared_ptr<CssWidget> widget;
};

TEST_F(CssLayoutStyle, DisplayKeywordsAreLowerCased)
{
    // The position in this list is the expected numeric value of the display type: "none" is 0,
    // "block" 1, "inline" 2. A keyword added to the enumeration has to go in at the same place
    // here, or the ones after it fail.
    const char* const keywords[] = {"none",
                                    "block",
                                    "inline",
                                    "inline-block",
                                    "flex",
                                    "inline-flex",
                                    "grid",
                                    "inline-grid",
                                    "table",
                                    "table-row-group",
                                    "table-header-group",
                                    "table-footer-group",
                                    "table-row",
                                    "table-cell",
                                    "table-column-group",
                                    "table-column",
                                    "table-caption",
                                    "list-item",
                                    "run-in",
                                    "contents",
                                    "initial",
                                    "inherit"};
    int value = 0;
    for (const char* keyword : keywords) {
        SCOPED_TRACE(keyword);
        // From a display other than the one asked for, so that every keyword is a change.
        widget->setDisplay(value == 1 ? DisplayType::Inline : DisplayType::Block);
        apply(fmt::format("  display: {}\n", keyword));
        // The counter moves on only after the comparison, so the line above that picks a different
        // starting display still sees the number of the current keyword.
        EXPECT_EQ(int(widget->getDisplay()), value++);
    }
    // The list above is all lower case; this mixed-case value is the one that shows the
    // conversion.
    apply("  display: Inline-Block\n");
    EXPECT_EQ(widget->getDisplay(), DisplayType::InlineBlock);
    EXPECT_TRUE(errors().empty());
}

// Each error names the key's node and ends the pass: the key after it is not read.
TEST_F(CssLayoutStyle, ValuesThatDoNotReadAreLoggedAndEndThePass)
{
    struct Case
    {
        const char* key;
        const char* message;
    };
    // Numbers have to be readable as a whole, so a trailing unit or letter is an error and not cut
    // off. The display value is quoted in lower case because it is converted before it is looked
    // up: FLEXBOX is reported as 'flexbox'.
    const Case cases[] = {
        {"display: inline block", "Invalid display value 'inline block'"},
        {"display: FLEXBOX", "Invalid display value 'flexbox'"},
        {"order: 3px", "failed to cast node value '3px' to type 'int'"},
        {"order: two", "failed to cast node value 'two' to type 'int'"},
        {"flex-grow: much", "failed to cast node value 'much' to type 'float'"},
        {"flex-grow: 1.5x", "failed to cast node value '1.5x' to type 'float'"},
        {"flex-shrink: less", "failed to cast node value 'less' to type 'float'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Opacity serves as the marker for the rest of the pass. It starts at 1, and the key after
        // the bad one would set 0.5 if it were still read.
        widget->setOpacity(1.0f);
        apply(std::string("  ") + c.key + "\n  opacity: 0.5\n");
        ASSERT_FALSE(errors().empty());
        // The last entry belongs to the current case, whatever earlier cases have logged. The
        // position ends in 2 because "Panel" takes the first line of the style text and the tested
        // key the second.
        EXPECT_EQ(errors().back(),
                  fmt::format("failed to apply style to widget 'w': QMML error in '/ui/test.qmui:2': {}", c.message));
        EXPECT_FLOAT_EQ(widget->getOpacity(), 1.0f);
    }
}

TEST_F(CssLayoutStyle, OverflowSetsTheModeAndTheClippingFlag)
{
    struct Case
    {
        const char* word;
        OverflowType overflow;
        bool clipping;
    };
    // "auto" sets its own mode but does not clip, unlike "scroll" and "hidden". An unknown word
    // acts like "visible" and also turns clipping off.
    const Case cases[] = {
        {"hidden", OverflowType::Hidden, true}, {"auto", OverflowType::Auto, false},
        {"SCROLL", OverflowType::Scroll, true}, {"visible", OverflowType::Visible, false},
        {"clip", OverflowType::Clip, true},     {"sideways", OverflowType::Visible, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Starting from the opposite flag makes sure the key writes it in both directions.
        widget->setClipping(!c.clipping);
        apply(fmt::format("  overflow: {}\n", c.word));
        EXPECT_EQ(widget->getOverflow(), c.overflow);
        EXPECT_EQ(widget->hasProp(PropClipping), c.clipping);
    }
}

TEST_F(CssLayoutStyle, FlexKeysReachTheSetters)
{
    // Applied in one pass, so a key that failed would also keep the ones after it from being read.
    // The values mix in upper case, extra spaces, an unknown word and negative numbers.
    apply("  flex-direction: Column-Reverse\n  flex-wrap: wrap\n  justify-content: space-evenly\n"
          "  align-items: baseline\n  align-content: space-evenly\n  align-self: sideways\n"
          "  flex-basis:  50% \n  flex-grow: 2.5\n  flex-shrink: -3\n  order: -2\n");
    EXPECT_EQ(widget->getFlexDirection(), FlexDirection::ColumnReverse);
    EXPECT_EQ(widget->getFlexWrap(), FlexWrap::Wrap);
    EXPECT_EQ(widget->getJustifyContent(), JustifyContent::SpaceEvenly);
    EXPECT_EQ(widget->getAlignItems(), AlignItems::Baseline);
    EXPECT_EQ(widget->getAlignContent(), AlignContent::SpaceEvenly);
    // An unknown alignment word ends up as stretch, without an error.
    EXPECT_EQ(widget->getAlignSelf(), AlignSelf::Stretch);
    EXPECT_EQ(widget->getFlexBasis().kind, FlexBasis::Kind::Percent);
    // Percentages are stored as written, 50 and not 0.5.
    EXPECT_FLOAT_EQ(widget->getFlexBasis().value, 50.0f);
    EXPECT_FLOAT_EQ(widget->getFlexGrow(), 2.5f);
    // A negative shrink is raised to 0, whereas a negative order is valid and stays as it is.
    EXPECT_EQ(widget->getFlexShrink(), 0.0f);
    EXPECT_EQ(widget->getFlexOrder(), -2);

    apply("  order: 3\n");
    EXPECT_EQ(widget->getFlexOrder(), 3);
    // An explicit plus sign is accepted as part of the integer.
    apply("  order: +4\n");
    EXPECT_EQ(widget->getFlexOrder(), 4);
    apply("  line-height: 1.5em\n");
    const Dimension& lineHeight = widget->getLineHeightDimension();
    EXPECT_EQ(lineHeight.unit, Unit::Em);
    // The fraction is not kept: 1.5 is stored as 2. The resolved number starts out the same, and
    // the dirty flag marks that the em length has still to be worked out.
    EXPECT_EQ(lineHeight.value, 2);
    EXPECT_EQ(lineHeight.resolved, 2);
    EXPECT_TRUE(lineHeight.dirty);
    EXPECT_TRUE(errors().empty());
}

TEST_F(CssLayoutStyle, GapKeysReadLengths)
{
    // Lengths are rounded to whole pixels, 12.7 to 13 and 12.4 to 12, and the unit does not scale
    // them, so 4em gives 4. There is no exponent form: 1e2px gives 12, not 100. Text without
    // digits gives 0, negative values are raised to 0, and a number too large for an int becomes
    // 2147483647.
    struct Case
    {
        const char* key;
        int rowGap;
        int columnGap;
    };
    // Each case starts from gaps of 7 and 9.
    const Case cases[] = {
        {"gap: 10px", 10, 10},    {"gap: NoRmAl", 0, 0},     {"gap: normal", 0, 0},   {"row-gap: 8", 8, 9},
        {"column-gap: -5", 7, 0}, {"gap: 12.7px", 13, 13},   {"gap: 12.4px", 12, 12}, {"gap: 3", 3, 3},
        {"gap: px", 0, 0},        {"gap: 1e2px", 12, 12},    {"gap: wide", 0, 0},     {"gap: normally", 0, 0},
        {"gap: 4em", 4, 4},       {"row-gap: 99999999999", 2147483647, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Two different starting values show whether a key for one gap leaves the other alone, as
        // "row-gap: 8" must give 8 and 9.
        widget->setGap(7, 9);
        apply(std::string("  ") + c.key + "\n");
        EXPECT_EQ(widget->getRowGap(), c.rowGap);
        EXPECT_EQ(widget->getColumnGap(), c.columnGap);
    }
    EXPECT_TRUE(errors().empty());
}

// With several parts, the first is grow, and a second part that is a plain number is shrink. If
// the second is a percentage or a keyword it is the basis, and shrink stays: "1 50%" gives 1, 4
// and 50 %. A third part is the basis, and a fourth is ignored, so "1 2 3 4" ends with 3 pixels.
TEST_F(CssLayoutStyle, FlexShorthandSetsGrowShrinkAndBasis)
{
    // "auto" and "none" are shorthands only when they stand alone, setting grow and shrink to 1
    // and to 0. In "auto 2" the word is just the basis: grow becomes 0 and the 2 is not taken as
    // shrink, which stays 4.
    struct Case
    {
        const char* value;
        float grow;
        float shrink;
        FlexBasis basis;
    };
    using Kind = FlexBasis::Kind;
    // Each case starts from grow 5, shrink 4 and a basis of 7 pixels; what a value does not give keeps
    // its value.
    const Case cases[] = {
        {"2", 2, 4, {Kind::Px, 7}},
        {"2 3", 2, 3, {Kind::Px, 7}},
        {"1 0 120px", 1, 0, {Kind::Px, 120}},
        {"1 50%", 1, 4, {Kind::Percent, 50}},
        {"auto", 1, 1, {Kind::Auto, 0}},
        {"NONE", 0, 0, {Kind::Auto, 0}},
        {"   2    3  ", 2, 3, {Kind::Px, 7}},
        {"1.5 0.5 content", 1.5f, 0.5f, {Kind::Content, 0}},
        {"1 2 3 4", 1, 2, {Kind::Px, 3}},
        {"-1 -2 30%", 0, 0, {Kind::Percent, 30}},
        // A first part that is no number is the basis and gives grow its leading number.
        {"100px", 100, 4, {Kind::Px, 100}},
        {"content 1", 0, 4, {Kind::Content, 0}},
        {"auto 2", 0, 4, {Kind::Auto, 0}},
        {"2 auto", 2, 4, {Kind::Auto, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The three resets are needed in every round, because a value may leave some of the parts
        // untouched and would otherwise show those of the previous case.
        widget->setFlexGrow(5);
        widget->setFlexShrink(4);
        widget->setFlexBasis({Kind::Px, 7});
        apply(fmt::format("  flex: {}\n", c.value));
        EXPECT_FLOAT_EQ(widget->getFlexGrow(), c.grow);
        EXPECT_FLOAT_EQ(widget->getFlexShrink(), c.shrink);
        EXPECT_EQ(widget->getFlexBasis().kind, c.basis.kind);
        EXPECT_FLOAT_EQ(widget->getFlexBasis().value, c.basis.value);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(CssLayoutStyle, FlexFlowTakesItsWordsInEitherOrder)
{
    // Words are recognised by what they are and not by their place, in any case and with any
    // spacing. The unknown "dense" is skipped without stopping the words after it.
    const char* const texts[] = {"column wrap", "wrap column", " WRAP   Column ", "dense column wrap"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        widget->setFlexDirection(FlexDirection::Row);
        widget->setFlexWrap(FlexWrap::NoWrap);
        apply(fmt::format("  flex-flow: {}\n", text));
        EXPECT_EQ(widget->getFlexDirection(), FlexDirection::Column);
        EXPECT_EQ(widget->getFlexWrap(), FlexWrap::Wrap);
    }
    // With no known word in it, the value changes neither property; column and wrap are left from
    // the last round of the loop.
    apply("  flex-flow: dense\n");
    EXPECT_EQ(widget->getFlexDirection(), FlexDirection::Column);
    EXPECT_EQ(widget->getFlexWrap(), FlexWrap::Wrap);
    apply("  flex-flow: row-reverse nowrap\n");
    EXPECT_EQ(widget->getFlexDirection(), FlexDirection::RowReverse);
    EXPECT_EQ(widget->getFlexWrap(), FlexWrap::NoWrap);
}

TEST_F(CssLayoutStyle, PositionFloatJustifyItemsAndOffsets)
{
    // One automatic size and one percentage, because "position" treats them differently when it
    // re-applies them.
    widget->setStoredSizes({Unit::Auto, 0}, {Unit::Percent, 50});
    // A plain widget is not refreshed; its auto width becomes fit-content against the new
    // containing block, its percentage stays one.
    apply("  position: ABSOLUTE\n");
    EXPECT_EQ(widget->getWidthDimension().unit, Unit::FitContent);
    EXPECT_TRUE(widget->getWidthDimension().dirty);
    EXPECT_EQ(widget->getHeightDimension().unit, Unit::Percent);
    EXPECT_EQ(widget->getHeightDimension().value, 50);
    EXPECT_EQ(widget->getPositioning(), 1);
    apply("  position: relative\n");
    EXPECT_EQ(widget->getPositioning(), 2);
    // "sticky" gives 0 and does not leave the 2 from the step before.
    apply("  position: sticky\n");
    EXPECT_EQ(widget->getPositioning(), 0);

    // An HTML widget with a parent is refreshed after each "position": a fit-content parent is
    // measured again, the siblings are not placed again. The other keys queue the placement.
    const UIWidgetPtr parent = UIWidget::create();
    parent->setHtmlNode(std::make_shared<HtmlNode>());
    parent->setWidth("fit-content");
    parent->addChild(widget);
    widget->setHtmlNode(std::make_shared<HtmlNode>());
    // Both task flags in one mask, so a single setProp() call clears them. Combining the
    // enumerators yields an integer, hence the cast.
    const FlagProp tasks = static_cast<FlagProp>(PropHtmlSizeTask | PropHtmlPlacementTask);
    // Cleared after the tree is built, so that a size task found on the parent later comes from
    // the "position" key and not from setting its width or adding the child.
    parent->setProp(tasks, false);
    apply("  position: relative\n");
    EXPECT_TRUE(parent->hasProp(PropHtmlSizeTask));
    EXPECT_FALSE(widget->hasProp(PropHtmlPlacementTask));

    struct Case
    {
        const char* key;
        // A getter rather than a value, since it has to be read after the key has been applied.
        // This lets one table check two different properties.
        std::function<int()> field;
        int value;
    };
    const auto floatSide = [this] { return int(widget->getFloatSide()); };
    const auto justify = [this] { return int(widget->getJustifyItems()); };
    // The float words are matched in any case, but those of justify-items exactly: "Center" gives
    // 0 right after "center" gave 1, so an unknown word resets the property. The inline forms
    // share the numbers of the plain ones, 2 for start and 3 for end.
    const Case cases[] = {
        {"float: LEFT", floatSide, 1},
        {"float: right", floatSide, 2},
        {"float: inline-start", floatSide, 3},
        {"float: Inline-End", floatSide, 4},
        {"float: none", floatSide, 0},
        {"justify-items: center", justify, 1},
        {"justify-items: Center", justify, 0},
        {"justify-items: flex-start", justify, 2},
        {"justify-items: inline-start", justify, 2},
        {"justify-items: end", justify, 3},
        {"justify-items: inline-end", justify, 3},
        {"justify-items: RIGHT", justify, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Without this the placement task of the previous case would still be set, and a key that
        // queues nothing would pass.
        widget->setProp(tasks, false);
        apply(std::string("  ") + c.key + "\n");
        EXPECT_TRUE(widget->hasProp(PropHtmlPlacementTask));
        EXPECT_EQ(c.field(), c.value);
    }

    // The offsets are read trimmed and in lower case, and queue the size update that applies them.
    widget->setProp(tasks, false);
    apply("  top:  10PX \n  left: Auto\n  right: 5%\n  bottom: 2em\n");
    EXPECT_TRUE(widget->hasProp(PropHtmlSizeTask));
    // Puts unit and value into one string, so a single comparison covers both. "2 10" is unit
    // number 2, pixels, with a value of 10; the others are 0 for auto, 3 for em and 4 for percent.
    const auto offset = [](const Dimension& dimension) {
        return fmt::format("{} {}", int(dimension.unit), dimension.value);
    };
    EXPECT_EQ(offset(widget->getOffsetTop()), "2 10");
    EXPECT_EQ(offset(widget->getOffsetLeft()), "0 0");
    EXPECT_EQ(offset(widget->getOffsetRight()), "4 5");
    EXPECT_EQ(offset(widget->getOffsetBottom()), "3 2");
    EXPECT_TRUE(errors().empty());
}

TEST_F(CssLayoutStyle, ClearIsReadAndIgnored)
{
    // Clipping is switched on first so that a "clear" key that touched it would be noticed. The
    // float side and justify-items are expected to be still at the 0 of a new widget.
    widget->setClipping(true);
    apply("  clear: both\n  clear: 12\n");
    EXPECT_TRUE(widget->hasProp(PropClipping));
    EXPECT_EQ(widget->getFloatSide(), 0);
    EXPECT_EQ(widget->getJustifyItems(), 0);
    // The number 12 is no keyword at all, yet it must pass without an error too, since one would
    // end the pass for the keys after it.
    EXPECT_TRUE(errors().empty());
}

} // namespace
