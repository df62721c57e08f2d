#include "tests/engine/ui/HtmlLayoutFixture.h"

#include <functional>
#include <map>

namespace {

using Strings = std::vector<std::string>;

class HtmlFlowPlacement : public HtmlLayoutFixture
{
protected:
    // A 10 x 10 inline text node in the box whose text lays out at the given size, as a font would.
    std::shared_ptr<TaskWidget> measuredText(const UIWidgetPtr& box, const Size& size)
    {
        const auto text = child("text", DisplayType::Inline, 10, 10, box);
        text->getHtmlNode()->type = HtmlNode::Type::Text;
        text->layoutText = false;
        text->forceTextSize(size);
        return text;
    }
};

Rect corners(int x1, int y1, int x2, int y2)
{
    return Rect(Point(x1, y1), Point(x2, y2));
}

constexpr uint8_t kLeft = 1;
constexpr uint8_t kRight = 2;

// Adjoining block margins: the larger of two positive ones, the sum otherwise, and the lower block
// starts one row past the upper one's inclusive bottom edge.
TEST_F(HtmlFlowPlacement, BlockMarginsCollapseAndTheNextBlockStartsOneRowBelow)
{
    struct Case
    {
        int upperBottom;
        int lowerTop;
        int lowerY;
    };
    // The upper block ends on row 9.
    const Case cases[] = {{10, 20, 9 + 20 + 1}, {20, 10, 9 + 20 + 1}, {0, 20, 9 + 20 + 1},
                          {10, 0, 9 + 10 + 1},  {-5, 20, 9 + 15 + 1}, {0, 0, 9 + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} over {}", c.upperBottom, c.lowerTop));
        const auto upper = child("upper", DisplayType::Block, 100, 10);
        upper->setMarginBottom(c.upperBottom);
        const auto lower = child("lower", DisplayType::Block, 100, 10);
        lower->setMarginTop(c.lowerTop);
        g_dispatcher.poll();
        EXPECT_EQ(anchors(lower), (Strings{"left parent.left", "top upper.bottom"}));
        EXPECT_EQ(lower->getY(), c.lowerY);
        upper->destroy();
        lower->destroy();
    }
}

// Inline-blocks of one line in a centring parent: the first carries the line's largest top margin,
// the others hang on its top with none of their own, and the line is centred as a whole.
TEST_F(HtmlFlowPlacement, CentredInlineBlockRunCarriesItsLargestTopMarginOnce)
{
    m_root->setTextAlign(Fw::AlignmentFlag::Center);
    const auto first = child("first", DisplayType::InlineBlock, 20, 10);
    first->setMarginTop(4);
    const auto second = child("second", DisplayType::InlineBlock, 30, 10);
    second->setMarginTop(9);
    const auto third = child("third", DisplayType::InlineBlock, 10, 10);
    third->setMarginTop(2);
    g_dispatcher.poll();
    EXPECT_EQ(anchors(first), (Strings{"hcenter parent.hcenter", "top parent.top"}));
    EXPECT_EQ(anchors(second), (Strings{"left first.right", "top first.top"}));
    EXPECT_EQ(anchors(third), (Strings{"left second.right", "top second.top"}));
    // The line is 60 wide in a 100 wide parent: 20 free on either side.
    EXPECT_EQ(first->getRect(), corners(20, 9, 39, 18));
    EXPECT_EQ(second->getRect(), corners(40, 9, 69, 18));
    EXPECT_EQ(third->getRect(), corners(70, 9, 79, 18));
}

// The normal flow of inline and block children, each case read on its last child.
TEST_F(HtmlFlowPlacement, InlineLinesAndBlocksInTheNormalFlow)
{
    struct Spec
    {
        const char* id;
        DisplayType display;
        int width;
        int height;
        int marginLeft = 0;
        int marginRight = 0;
    };
    struct Case
    {
        const char* name;
        std::vector<Spec> children;
        Strings anchors;
        Rect rect;
    };
    const auto I = DisplayType::Inline;
    const auto B = DisplayType::Block;
    const Case cases[] = {
        {"an inline that fills the line exactly stays on it",
         {{"a", I, 60, 10}, {"b", I, 40, 10}},
         {"left a.right", "top a.top"},
         corners(60, 0, 99, 9)},
        {"one pixel more starts a line below",
         {{"a", I, 60, 10}, {"b", I, 41, 10}},
         {"left parent.left", "top a.bottom"},
         corners(0, 10, 40, 19)},
        {"an inline after a block starts at the left below it",
         {{"a", B, 100, 20}, {"b", I, 30, 10}},
         {"left parent.left", "top a.bottom"},
         corners(0, 20, 29, 29)},
        {"a block after a line goes below the line's tallest",
         {{"a", I, 30, 10}, {"b", I, 30, 25}, {"c", I, 30, 15}, {"d", B, 50, 10}},
         {"left parent.left", "top b.bottom"},
         corners(0, 25, 49, 34)},
        {"neighbouring inline margins add up",
         {{"a", I, 30, 10, 0, 3}, {"b", I, 20, 10, 2, 0}},
         {"left a.right", "top a.top"},
         corners(35, 0, 54, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<TaskWidget>> made;
        for (const Spec& spec : c.children) {
            made.push_back(child(spec.id, spec.display, spec.width, spec.height));
            made.back()->setMarginLeft(spec.marginLeft);
            made.back()->setMarginRight(spec.marginRight);
        }
        g_dispatcher.poll();
        EXPECT_EQ(anchors(made.back()), c.anchors);
        EXPECT_EQ(made.back()->getRect(), c.rect);
        for (const auto& widget : made)
            widget->destroy();
    }
}

// A right float without an earlier right float hangs on the top of the block before it when that
// block follows a left float, and on the parent's top otherwise.
TEST_F(HtmlFlowPlacement, RightFloatAfterALeftFloatAndABlock)
{
    struct Case
    {
        bool blockAfterLeftFloat;
        Strings anchors;
        int y;
    };
    const Case cases[] = {{true, {"right parent.right", "top block.top"}, 15},
                          {false, {"right parent.right", "top parent.top"}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockAfterLeftFloat);
        const auto header = child("header", DisplayType::Block, 100, 15);
        std::shared_ptr<TaskWidget> left;
        if (c.blockAfterLeftFloat) {
            left = child("left", DisplayType::Block, 20, 20);
            left->forceFloat(kLeft);
        }
        const auto block = child("block", DisplayType::Block, 50, 10);
        if (!c.blockAfterLeftFloat) {
            left = child("left", DisplayType::Block, 20, 20);
            left->forceFloat(kLeft);
        }
        const auto right = child("right", DisplayType::Block, 20, 20);
        right->forceFloat(kRight);
        g_dispatcher.poll();
        // A float keeps to its side at the parent's top whatever comes before it.
        EXPECT_EQ(anchors(left), (Strings{"left parent.left", "top parent.top"}));
        EXPECT_EQ(anchors(right), c.anchors);
        EXPECT_EQ(right->getRect(), corners(80, c.y, 99, c.y + 19));
        for (const UIWidgetPtr& widget : m_root->getChildren())
            widget->destroy();
    }
}

// Flex items are put at the container's content corner; the flex layout moves them by their flex
// offset, and an inline item's top margin counts as a block's would.
TEST_F(HtmlFlowPlacement, FlexItemsHangOnTheContainersCorner)
{
    const auto flex = child("flex", DisplayType::Flex, 100, 50);
    flex->setPadding(5);
    const auto item = child("item", DisplayType::Inline, 20, 10, flex);
    item->setWidth("20");
    item->setMarginTop(4);
    const auto other = child("other", DisplayType::Block, 20, 10, flex);
    other->setWidth("20");
    other->setMarginTop(2);
    g_dispatcher.poll();
    EXPECT_EQ(anchors(item), (Strings{"left parent.left", "top parent.top"}));
    EXPECT_EQ(anchors(other), (Strings{"left parent.left", "top parent.top"}));
    // The flex layout puts the second item after the first; its offset is added to the corner.
    EXPECT_EQ(item->getPosition(), Point(5, 9));
    EXPECT_EQ(other->getPosition(), Point(25, 7));
}

TEST_F(HtmlFlowPlacement, ExplicitPlacementsHangOnTheParent)
{
    struct Case
    {
        const char* keyword;
        Strings anchors;
        Point position;
    };
    // A 20 x 10 child in the 100 x 200 root: centred it starts at 49 - 19 / 2 and 99 - 9 / 2.
    const Case cases[] = {
        {"top-left", {"left parent.left", "top parent.top"}, {0, 0}},
        {"top-right", {"right parent.right", "top parent.top"}, {80, 0}},
        {"bottom-left", {"left parent.left", "bottom parent.bottom"}, {0, 190}},
        {"bottom-right", {"right parent.right", "bottom parent.bottom"}, {80, 190}},
        {"center-top", {"top parent.top", "hcenter parent.hcenter"}, {40, 0}},
        {"bottom-center", {"bottom parent.bottom", "hcenter parent.hcenter"}, {40, 190}},
        {"left-center", {"left parent.left", "vcenter parent.vcenter"}, {0, 95}},
        {"center-right", {"right parent.right", "vcenter parent.vcenter"}, {80, 95}},
        {"middle", {"vcenter parent.vcenter", "hcenter parent.hcenter"}, {40, 95}},
        {"sideways", {"left parent.left", "top parent.top"}, {0, 0}},
    };
    // A block before it would take the flow's place at the top.
    child("before", DisplayType::Block, 100, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        const auto widget = child("placed", DisplayType::Block, 20, 10);
        widget->setPlacement(c.keyword);
        g_dispatcher.poll();
        EXPECT_EQ(anchors(widget), c.anchors);
        EXPECT_EQ(widget->getPosition(), c.position);
        widget->destroy();
    }
}

// An absolute child hangs each set offset's edge on its containing block's border edge, the offset
// away from it; without offsets it keeps to the top left of the content box.
TEST_F(HtmlFlowPlacement, AbsoluteChildrenHangOnTheirOffsetEdges)
{
    m_root->forcePositioning(2);
    m_root->setPadding(5);
    struct Case
    {
        const char* name;
        std::function<void(UIWidget&)> offsets;
        Strings anchors;
        Point position;
    };
    // The size task writes the set offsets into the margins first; the edge then adds the margin,
    // less the parent's padding, plus the offset (left 7: 5 + 7 - 5 + 7).
    const Case cases[] = {
        {"none", [](UIWidget&) {}, {"left parent.left", "top parent.top"}, {5, 5}},
        {"left and top",
         [](UIWidget& w) { w.setLeft(7), w.setTop(3); },
         {"left parent.left", "top parent.top"},
         {14, 6}},
        {"right and bottom",
         [](UIWidget& w) { w.setRight(4), w.setBottom(6); },
         {"right parent.right", "bottom parent.bottom"},
         {94 - 3 - 19, 194 - 7 - 9}},
        {"left and right",
         [](UIWidget& w) { w.setLeft(7), w.setRight(4); },
         {"left parent.left", "right parent.right", "top parent.top"},
         {14, 5}},
        {"top and bottom",
         [](UIWidget& w) { w.setTop(3), w.setBottom(6); },
         {"left parent.left", "top parent.top", "bottom parent.bottom"},
         {5, 6}},
    };
    // In-flow siblings before it change nothing.
    child("before", DisplayType::Block, 100, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widget = child("absolute", DisplayType::Block, 20, 10);
        widget->forcePositioning(1);
        c.offsets(*widget);
        g_dispatcher.poll();
        EXPECT_EQ(anchors(widget), c.anchors);
        EXPECT_EQ(widget->getPosition(), c.position);
        widget->destroy();
    }
}

// A relatively positioned block moves by its offset; the block after it stays where the unmoved
// one would have left it. Inline widgets line up by the difference of line heights.
TEST_F(HtmlFlowPlacement, RelativeOffsetsAndLineHeights)
{
    const auto moved = child("moved", DisplayType::Block, 100, 10);
    moved->forcePositioning(2);
    moved->setTop(3);
    const auto after = child("after", DisplayType::Block, 100, 10);
    g_dispatcher.poll();
    EXPECT_EQ(moved->getY(), 3);
    EXPECT_EQ(after->getY(), 10);
    moved->destroy();
    after->destroy();

    m_root->setLineHeight("12px");
    const auto tall = child("tall", DisplayType::Inline, 20, 10);
    tall->setLineHeight("20px");
    const auto short_ = child("short", DisplayType::Inline, 20, 10);
    short_->setLineHeight("14");
    const auto plain = child("plain", DisplayType::Inline, 20, 10);
    g_dispatcher.poll();
    EXPECT_EQ(tall->getY(), 20 - 12);
    EXPECT_EQ(short_->getY(), 8 + 14 - 20);
    // No line height counts as none.
    EXPECT_EQ(plain->getY(), 2 - 14);
}

// A cell's content is aligned by the nearest text-align and vertical-align among itself, the cell,
// the row and the table; a value set outside the table does not reach it.
TEST_F(HtmlFlowPlacement, CellContentAlignsByTheTableChain)
{
    struct Case
    {
        const char* where;
        const char* textAlign;
        const char* verticalAlign;
        Strings anchors;
    };
    const Case cases[] = {
        {"item", "right", "bottom", {"right parent.right", "bottom parent.bottom"}},
        {"cell", "center", "middle", {"hcenter parent.hcenter", "vcenter parent.vcenter"}},
        {"row", "right", "bottom", {"right parent.right", "bottom parent.bottom"}},
        {"table", "center", "center", {"hcenter parent.hcenter", "vcenter parent.vcenter"}},
        {"root", "center", "middle", {"left parent.left", "top parent.top"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const auto table = child("table", DisplayType::Table, 100, 100);
        const auto row = child("row", DisplayType::TableRow, 100, 50, table);
        const auto cell = child("cell", DisplayType::TableCell, 50, 50, row);
        const auto item = child("item", DisplayType::Inline, 10, 10, cell);
        const std::map<std::string, UIWidgetPtr> widgets{
            {"item", item}, {"cell", cell}, {"row", row}, {"table", table}, {"root", m_root}};
        HtmlNode& node = *widgets.at(c.where)->getHtmlNode();
        node.inlineStyle()["text-align"] = c.textAlign;
        node.inlineStyle()["vertical-align"] = c.verticalAlign;
        g_dispatcher.poll();
        EXPECT_EQ(anchors(item), c.anchors);
        node.inlineStyle().clear();
        table->destroy();
    }
}

} // namespace

namespace {

// A flush places siblings one after the other; the placements after the parent measured its text
// child again in the same flush read the new sizes.
TEST_F(HtmlFlowPlacement, PlacementsAfterASizeUpdateReadTheNewSizes)
{
    const auto box = child("box", DisplayType::Block, 10, 20);
    box->setWidth("fit-content");
    const auto first = child("first", DisplayType::Inline, 20, 10, box);
    const auto text = measuredText(box, Size(70, 10));
    const auto middle = child("middle", DisplayType::Inline, 30, 10, box);
    const auto last = child("last", DisplayType::Inline, 5, 10, box);
    g_dispatcher.poll();
    ASSERT_EQ(box->getWidth(), 20 + 70 + 30 + 5);

    // The text shrinks: the line ends up exactly as wide as the box, and the last one still fits.
    text->forceTextSize(Size(45, 10));
    for (const auto& widget : {first, text, middle})
        widget->scheduleHtmlTask(PropHtmlPlacementTask);
    box->setWidth("fit-content");
    last->scheduleHtmlTask(PropHtmlPlacementTask);
    g_dispatcher.poll();
    EXPECT_EQ(box->getWidth(), 100);
    EXPECT_EQ(anchors(last), (Strings{"left middle.right", "top middle.top"}));
    EXPECT_EQ(last->getRect(), corners(95, 0, 99, 9));
}

// What a flush's placements remember of the siblings before them ends with the size task of their
// parent, which measures them again, and lasts through that of a later sibling.
TEST_F(HtmlFlowPlacement, TheSiblingScanEndsWhenTheParentIsSizedAndLastsThroughLaterSiblings)
{
    const auto box = child("box", DisplayType::Block, 10, 20);
    box->setTextAlign(Fw::AlignmentFlag::TopLeft);
    box->setWidth("fit-content");
    const auto first = child("first", DisplayType::Inline, 20, 10, box);
    const auto text = measuredText(box, Size(70, 10));
    const auto spacer = child("spacer", DisplayType::Inline, 5, 10, box);
    const auto middle = child("middle", DisplayType::Inline, 30, 10, box);
    const auto block = child("block", DisplayType::Block, 10, 10, box);
    const auto after = child("after", DisplayType::Inline, 20, 10, box);
    g_dispatcher.poll();
    ASSERT_EQ(box->getWidth(), 20 + 70 + 5 + 30);

    // The text shrinks and only the box's size task measures it again, between the placements of
    // the spacer and middle: middle then still fits on the line of the narrower box.
    text->forceTextSize(Size(45, 10));
    for (const auto& widget : {first, text, spacer})
        widget->scheduleHtmlTask(PropHtmlPlacementTask);
    box->markWidthDirty();
    box->rearmWidth();
    box->scheduleHtmlTask(PropHtmlSizeTask);
    middle->scheduleHtmlTask(PropHtmlPlacementTask);
    g_dispatcher.poll();
    EXPECT_EQ(box->getWidth(), 20 + 45 + 5 + 30);
    EXPECT_EQ(anchors(middle), (Strings{"left spacer.right", "top spacer.top"}));

    // The block's own size task comes between the placements of middle and after.
    for (const auto& widget : {first, text, spacer, middle})
        widget->scheduleHtmlTask(PropHtmlPlacementTask);
    block->setWidth("auto");
    after->scheduleHtmlTask(PropHtmlPlacementTask);
    g_dispatcher.poll();
    EXPECT_EQ(anchors(middle), (Strings{"left spacer.right", "top spacer.top"}));
    EXPECT_EQ(anchors(block), (Strings{"left parent.left", "top first.bottom"}));
    EXPECT_EQ(anchors(after), (Strings{"left parent.left", "top block.bottom"}));
}

} // namespace
