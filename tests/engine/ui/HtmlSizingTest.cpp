#include "tests/engine/ui/HtmlLayoutFixture.h"

namespace {

using Strings = std::vector<std::string>;
using HtmlSizing = HtmlLayoutFixture;

// An auto width fills the content box of a block's parent; an inline-block, an absolute widget, a
// flex item and any auto height are measured from their content instead.
TEST_F(HtmlSizing, AutoSizesFillTheBlockParentOrFitTheContent)
{
    m_root->setPadding(4);
    auto flex = child("flex", DisplayType::Flex, 100, 50);
    struct Case
    {
        const char* name;
        DisplayType display;
        bool absolute;
        bool inFlex;
        bool width;
        Unit unit;
        int size;
    };
    const Case cases[] = {
        {"block width", DisplayType::Block, false, false, true, Unit::Auto, 100 - 8},
        {"list item width", DisplayType::ListItem, false, false, true, Unit::Auto, 100 - 8},
        {"inline-block width", DisplayType::InlineBlock, false, false, true, Unit::FitContent, 0},
        {"absolute block width", DisplayType::Block, true, false, true, Unit::FitContent, 0},
        {"flex item width", DisplayType::Block, false, true, true, Unit::FitContent, 0},
        {"block height", DisplayType::Block, false, false, false, Unit::FitContent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widget = child("widget", c.display, 10, 10, c.inFlex ? UIWidgetPtr(flex) : nullptr);
        if (c.absolute)
            widget->forcePositioning(1);
        if (c.width)
            widget->setWidth("auto");
        else
            widget->setHeight("auto");
        g_dispatcher.poll();
        const Dimension& dimension = c.width ? widget->getWidthDimension() : widget->getHeightDimension();
        EXPECT_EQ(dimension.unit, c.unit);
        EXPECT_FALSE(dimension.dirty);
        // Measured content: a widget without children keeps the size it has, except a flex item,
        // which the flex layout measures as its paddings.
        EXPECT_EQ(c.width ? widget->getWidth() : widget->getHeight(), c.inFlex ? 0 : c.size > 0 ? c.size : 10);
        widget->destroy();
    }
}

// A flex item, or a flex container inside another, is sized by the layout of its outermost flex
// container: its own size update only queues that container, unless the flex layout is running.
TEST_F(HtmlSizing, FlexItemsOnlyScheduleTheOutermostFlexContainer)
{
    const auto outer = child("outer", DisplayType::Flex, 100, 100);
    const auto inner = child("inner", DisplayType::Flex, 50, 50, outer);
    inner->setWidth("50");
    const auto item = child("item", DisplayType::Block, 10, 10, inner);
    item->setWidth("50%");
    g_dispatcher.poll();
    // The outermost container's flex layout ran the item's size update: half of the inner 50.
    EXPECT_EQ(item->getWidth(), 25);
    for (const auto& sized : {item, inner}) {
        SCOPED_TRACE(sized->getId());
        item->resize(10, 10);
        item->markWidthDirty();
        item->rearmWidth();
        sized->updateSize();
        EXPECT_TRUE(outer->hasProp(PropHtmlSizeTask));
        EXPECT_FALSE(inner->hasProp(PropHtmlSizeTask));
        EXPECT_FALSE(item->hasProp(PropHtmlSizeTask));
        EXPECT_EQ(item->getWidth(), 10);
        g_dispatcher.poll();
        EXPECT_EQ(item->getWidth(), 25);
    }
}

// The flush stamp keeps a dimension marked again within one flush from being resolved twice; the
// next flush resolves it.
TEST_F(HtmlSizing, ADimensionIsResolvedOncePerFlush)
{
    const auto widget = child("widget", DisplayType::Block, 10, 10);
    widget->setWidth("50%");
    widget->updateDimension(100, -1);
    EXPECT_EQ(widget->getWidth(), 50);
    widget->markWidthDirty();
    widget->updateDimension(200, -1);
    EXPECT_EQ(widget->getWidth(), 50);
    // The queued size update of the same flush finds it done too.
    g_dispatcher.poll();
    EXPECT_EQ(widget->getWidth(), 50);
    widget->markWidthDirty();
    widget->updateDimension(200, -1);
    EXPECT_EQ(widget->getWidth(), 100);
}

// A text widget takes its text's width under a parent sized from its content, and the parent's
// width otherwise; a parent sized from its content measures the text.
TEST_F(HtmlSizing, TextWidgetsTakeTheTextOrTheParentsWidth)
{
    struct Case
    {
        const char* name;
        const char* parentWidth;
        bool textNode;
        int textWidth;
        int parentWidthAfter;
        bool horizontalAutoResize;
    };
    const Case cases[] = {
        {"text node under fit-content", "fit-content", true, 37, 37 + 6, true},
        // Measuring asks only text nodes for their size first: this parent is measured before.
        {"inherit-text under fit-content", "fit-content", false, 37, -1, true},
        {"text node under 60px", "60px", true, 60 + 6, 60 + 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parent = child("parent", DisplayType::Block, 10, 10);
        parent->setPaddingLeft(3);
        parent->setPaddingRight(3);
        parent->setWidth(c.parentWidth);
        const auto text = child("text", DisplayType::Inline, 5, 12, parent);
        if (c.textNode)
            text->getHtmlNode()->type = HtmlNode::Type::Text;
        else
            text->getHtmlNode()->inlineStyle()["inherit-text"] = "true";
        text->forceTextSize(Size(37, 12));
        text->layoutText = false;
        text->scheduleHtmlTask(PropHtmlSizeTask);
        g_dispatcher.poll();
        EXPECT_EQ(text->widthAtText, c.textWidth);
        if (c.parentWidthAfter >= 0) {
            EXPECT_EQ(parent->getWidth(), c.parentWidthAfter);
        }
        EXPECT_TRUE(text->hasProp(PropTextVerticalAutoResize));
        EXPECT_EQ(text->hasProp(PropTextHorizontalAutoResize), c.horizontalAutoResize);
        parent->destroy();
    }
}

// The running mark refuses a nested size update of the same widget and is cleared however the
// update ends, a failure included.
TEST_F(HtmlSizing, TheRunningMarkEndsWithTheUpdate)
{
    const auto text = child("text", DisplayType::Inline, 5, 12);
    text->getHtmlNode()->type = HtmlNode::Type::Text;
    g_dispatcher.poll();
    m_log.clear();
    text->throwFromText = true;
    EXPECT_THROW(text->updateSize(), std::runtime_error);
    EXPECT_FALSE(text->hasProp(PropHtmlSizing));
    text->throwFromText = false;
    text->sizeAgain = true;
    text->updateSize();
    // Once for the failed update, once for this one; the nested one returned at once.
    EXPECT_EQ(m_log, (Strings{"text text", "text text"}));
    EXPECT_FALSE(text->hasProp(PropHtmlSizing));
}

// Laying out the content hands the content box to the children's auto and percent sizes, re-armed
// whatever they were, and then to their own children.
TEST_F(HtmlSizing, LayoutContentResolvesTheChildrenFromTheContentBox)
{
    const auto box = child("box", DisplayType::Block, 120, 60);
    box->setPadding(10);
    box->setWidth("100");
    box->setHeight("40");
    const auto fill = child("fill", DisplayType::Block, 10, 10, box);
    fill->setWidth("auto");
    fill->setPaddingLeft(5);
    fill->setPaddingRight(5);
    const auto inner = child("inner", DisplayType::Block, 10, 10, fill);
    inner->setWidth("50%");
    const auto part = child("part", DisplayType::Block, 10, 10, box);
    part->setWidth("30%");
    part->setHeight("50%");
    const auto fixed = child("fixed", DisplayType::Block, 25, 10, box);
    const auto absolute = child("absolute", DisplayType::Block, 10, 10, box);
    absolute->forcePositioning(1);
    absolute->setWidth("50%");
    const auto hidden = child("hidden", DisplayType::None, 10, 10, box);
    hidden->setWidth("50%");
    g_dispatcher.poll();

    box->setRect(Rect(box->getX(), box->getY(), 220, 60));
    const int partX = part->getX();
    const int absoluteWidth = absolute->getWidth();
    const int hiddenWidth = hidden->getWidth();
    box->layoutContent();
    EXPECT_EQ(fill->getWidth(), 200);
    // Half of the fill's own content box, from the fill's turn.
    EXPECT_EQ(inner->getWidth(), 95);
    EXPECT_EQ(part->getSize(), Size(60, 20));
    EXPECT_EQ(part->getX(), partX);
    EXPECT_EQ(fixed->getWidth(), 25);
    EXPECT_EQ(absolute->getWidth(), absoluteWidth);
    EXPECT_EQ(hidden->getWidth(), hiddenWidth);
    EXPECT_FALSE(part->getWidthDimension().dirty);
}

} // namespace
