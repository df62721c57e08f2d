#include "tests/engine/ui/HtmlLayoutFixture.h"
#include "engine/ui/UICssLayout.h"

namespace {

using Strings = std::vector<std::string>;
using HtmlLayoutTask = HtmlLayoutFixture;

TEST_F(HtmlLayoutTask, OneQueueEntryPerWidgetSizeBeforePlacement)
{
    // An inline-block at 50% of the root beside a 40 wide inline: sized first it no longer fits
    // on the line and goes below; placed first it would hang right of the other.
    const auto first = child("first", DisplayType::Inline, 40, 10);
    const auto wide = child("wide", DisplayType::InlineBlock, 10, 10);
    g_dispatcher.poll();
    wide->setWidth("70%");
    wide->scheduleHtmlTask(PropHtmlPlacementTask);
    wide->scheduleHtmlTask(PropHtmlSizeTask);
    EXPECT_TRUE(wide->hasProp(PropHtmlPlacementTask));
    EXPECT_TRUE(wide->hasProp(PropHtmlSizeTask));
    g_dispatcher.poll();
    EXPECT_FALSE(wide->hasProp(PropHtmlPlacementTask));
    EXPECT_FALSE(wide->hasProp(PropHtmlSizeTask));
    EXPECT_EQ(wide->getWidth(), 70);
    EXPECT_EQ(anchors(wide), (Strings{"left parent.left", "top first.bottom"}));
    EXPECT_EQ(anchors(first), (Strings{"left parent.left", "top parent.top"}));
}

TEST_F(HtmlLayoutTask, EveryFlushStampsTheCounterAndReleasedWidgetsAreSkipped)
{
    g_dispatcher.poll();
    const int32_t start = UICssLayout::sizeVersionCounter();
    {
        // Queued, then released before the flush: the flush is empty and still counts.
        const auto loose = html("loose", DisplayType::Block, Rect(0, 0, 10, 10));
        loose->scheduleHtmlTask(PropHtmlSizeTask);
    }
    g_dispatcher.poll();
    EXPECT_EQ(UICssLayout::sizeVersionCounter(), start + 1);
    // Nothing queued: no flush.
    g_dispatcher.poll();
    EXPECT_EQ(UICssLayout::sizeVersionCounter(), start + 1);

    // A thousand changes in one poll make one flush; the widget is queued once.
    const auto widget = child("w", DisplayType::Block, 10, 10);
    g_dispatcher.poll();
    const int32_t before = UICssLayout::sizeVersionCounter();
    for (int i = 0; i < 1000; ++i)
        widget->setDisplay(i % 2 ? DisplayType::Block : DisplayType::InlineBlock);
    g_dispatcher.poll();
    EXPECT_EQ(UICssLayout::sizeVersionCounter(), before + 1);

    // The display it already has schedules nothing.
    widget->setDisplay(DisplayType::InlineBlock);
    g_dispatcher.poll();
    widget->setDisplay(DisplayType::InlineBlock);
    EXPECT_FALSE(widget->hasProp(PropHtmlPlacementTask));
}

TEST_F(HtmlLayoutTask, WorkAskedDuringAFlushRunsInTheSamePoll)
{
    const auto text = child("text", DisplayType::Inline, 10, 10);
    auto node = text->getHtmlNode();
    node->type = HtmlNode::Type::Text;
    const auto other = child("other", DisplayType::Block, 10, 10);
    g_dispatcher.poll();
    m_log.clear();
    text->requeue = other;
    const int32_t before = UICssLayout::sizeVersionCounter();
    text->scheduleHtmlTask(PropHtmlSizeTask);
    g_dispatcher.poll();
    EXPECT_EQ(m_log, Strings{"text text"});
    EXPECT_FALSE(other->hasProp(PropHtmlPlacementTask));
    EXPECT_EQ(UICssLayout::sizeVersionCounter(), before + 2);
    // The text widget took its parent's width.
    EXPECT_EQ(text->getWidth(), 100);
}

// A text widget that asks for its own size step again from within the first one.
class SizingAgain : public TaskWidget
{
public:
    void updateText() override
    {
        if (!asked) {
            asked = true;
            scheduleHtmlTask(PropHtmlSizeTask);
        }
        TaskWidget::updateText();
    }
    bool asked = false;
};

// A size step asked for while the widget's own entry of the flush still has its placement to do
// runs in a later flush of the poll, and leaves no mark behind that would keep the widget out of
// every later queue.
TEST_F(HtmlLayoutTask, ASizeAskedDuringTheWidgetsOwnEntryRunsAndLeavesNoMark)
{
    g_lua.registerClass<SizingAgain, TaskWidget>();
    const auto text = std::make_shared<SizingAgain>();
    auto node = std::make_shared<HtmlNode>();
    node->type = HtmlNode::Type::Text;
    text->setHtmlNode(node);
    text->setId("text");
    text->log = &m_log;
    m_root->addChild(text);
    g_dispatcher.poll();
    m_log.clear();

    text->scheduleHtmlTask(PropHtmlSizeTask);
    text->scheduleHtmlTask(PropHtmlPlacementTask);
    g_dispatcher.poll();
    EXPECT_EQ(m_log, (Strings{"text text", "text text"}));
    EXPECT_FALSE(text->hasProp(PropHtmlSizeTask));
    EXPECT_FALSE(text->hasProp(PropHtmlPlacementTask));

    // Later requests queue it as any other widget.
    m_log.clear();
    text->scheduleHtmlTask(PropHtmlSizeTask);
    g_dispatcher.poll();
    EXPECT_EQ(m_log, Strings{"text text"});
}

TEST_F(HtmlLayoutTask, DisplayChangesPlaceTheWidgetAndItsChildren)
{
    const auto box = child("box", DisplayType::Block, 50, 50);
    const auto inner = child("inner", DisplayType::Block, 10, 10, box);
    g_dispatcher.poll();
    box->setDisplay(DisplayType::None);
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(box->hasProp(PropHtmlPlacementTask));
    EXPECT_TRUE(inner->hasProp(PropHtmlPlacementTask));
    g_dispatcher.poll();
    // Display none keeps no anchors.
    EXPECT_EQ(anchors(box), Strings{});
    box->setDisplay(DisplayType::Block);
    EXPECT_FALSE(box->isHidden());
    g_dispatcher.poll();
    EXPECT_EQ(anchors(box), (Strings{"left parent.left", "top parent.top"}));
}

TEST_F(HtmlLayoutTask, SizesFromContentAndFromTheContainer)
{
    struct Case
    {
        bool blockBetween;
        Size size;
    };
    // Two inlines 30 x 10 and 40 x 20 share a line; a 50 x 15 block between them breaks it.
    const Case cases[] = {{false, {70 + 6, 20 + 4}}, {true, {50 + 6, 10 + 15 + 20 + 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockBetween);
        const auto box = child("box", DisplayType::Block, 10, 10);
        box->setPaddingTop(1);
        box->setPaddingRight(2);
        box->setPaddingBottom(3);
        box->setPaddingLeft(4);
        box->setWidth("fit-content");
        box->setHeight("fit-content");
        child("a", DisplayType::Inline, 30, 10, box);
        if (c.blockBetween)
            child("between", DisplayType::Block, 50, 15, box);
        child("b", DisplayType::Inline, 40, 20, box);
        // Floats and absolute children add nothing.
        child("float", DisplayType::Block, 500, 500, box)->forceFloat(1);
        child("absolute", DisplayType::Block, 500, 500, box)->forcePositioning(1);
        g_dispatcher.poll();
        EXPECT_EQ(box->getSize(), c.size);
        box->destroy();
    }

    // Percentages round halves away from zero: 50% of 101 is 51; an inline one is never resolved.
    const auto wide = child("wide", DisplayType::Block, 10, 10);
    wide->setWidth("101");
    const auto half = child("half", DisplayType::Block, 10, 10, wide);
    half->setWidth("50%");
    const auto inlineHalf = child("inlineHalf", DisplayType::Inline, 10, 10, wide);
    inlineHalf->setWidth("50%");
    g_dispatcher.poll();
    EXPECT_EQ(half->getWidth(), 51);
    EXPECT_EQ(inlineHalf->getWidth(), 10);
    EXPECT_EQ(inlineHalf->getWidthDimension().resolved, -1);
}

} // namespace

namespace {

// Placing many siblings in one flush passes their parent's layout once at the end (and once more
// for the moves it makes), not once per anchor; a flush that fails leaves no layout suspended.
TEST_F(HtmlLayoutTask, AFlushPassesEachLayoutOnceAtItsEnd)
{
    std::vector<std::shared_ptr<TaskWidget>> children;
    for (int i = 0; i < 50; ++i)
        children.push_back(
            child("c" + std::to_string(i), i % 5 == 4 ? DisplayType::Block : DisplayType::InlineBlock, 18, 10));
    g_dispatcher.poll();
    children[7]->setMarginLeft(3);
    const int before = m_root->passes;
    for (const auto& widget : children)
        widget->scheduleHtmlTask(PropHtmlPlacementTask);
    g_dispatcher.poll();
    EXPECT_EQ(m_root->passes - before, 2);
    // Each widget went where a whole pass puts it.
    EXPECT_EQ(children[7]->getX(), children[6]->getRect().x2 + 1 + 3);
    EXPECT_EQ(children[8]->getX(), children[7]->getRect().x2 + 1);

    const auto text = child("text", DisplayType::Inline, 10, 10);
    text->getHtmlNode()->type = HtmlNode::Type::Text;
    text->throwFromText = true;
    text->scheduleHtmlTask(PropHtmlSizeTask);
    children[0]->scheduleHtmlTask(PropHtmlPlacementTask);
    g_dispatcher.poll();
    EXPECT_FALSE(m_layout->isUpdateDisabled());
}

// A flush whose size tasks asked for a pass of a layout before its placements suspended it passes
// that layout once at its end: the pass at the end stands in for the one asked for before.
TEST_F(HtmlLayoutTask, SizesAskingForAPassBeforeThePlacementsGetOnePass)
{
    const auto wide = child("wide", DisplayType::Block, 100, 10);
    wide->setWidth("auto");
    const auto first = child("first", DisplayType::InlineBlock, 18, 10);
    const auto second = child("second", DisplayType::InlineBlock, 18, 10);
    g_dispatcher.poll();
    ASSERT_EQ(wide->getWidth(), 100);

    m_root->resize(120, 200);
    const int before = m_root->passes;
    wide->markWidthDirty();
    wide->rearmWidth();
    wide->scheduleHtmlTask(PropHtmlSizeTask);
    for (const auto& widget : {wide, first, second})
        widget->scheduleHtmlTask(PropHtmlPlacementTask);
    g_dispatcher.poll();
    EXPECT_EQ(wide->getWidth(), 120);
    EXPECT_EQ(m_root->passes - before, 1);
    EXPECT_EQ(first->getRect(), Rect(0, 10, 18, 10));
    EXPECT_EQ(second->getRect(), Rect(18, 10, 18, 10));
}

} // namespace
