/*
 * Checks the flex layout's arithmetic and its side effects on real widgets. The fixture builds
 * HTML widgets under one root, a poll of the dispatcher runs the scheduled layout, and the results
 * are read back as size and flex offset strings. The items also record heights, count geometry
 * changes and can fail on demand, which lets the later tests watch how a pass runs and not just
 * where it ends. Nearly every check depends on the poll having come first.
 */
#include "engine/ui/UIFlexLayout.h"

#include "engine/html/HtmlNode.h"
#include "engine/ui/UIAnchorLayout.h"
#include "tests/engine/ui/LayoutFixture.h"
#include "tests/engine/ui/StyleFixture.h"

#include <fmt/format.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// A flex item whose text update (the end of a text widget's sizing) may fail, and which records its
// height at every pass of its own layout (each change of its size runs one).
class FlexItem : public CountingWidget
{
public:
    void updateText() override
    {
        // The switch is read at each call, so a test can make one pass fail and let the next one
        // through.
        if (failText)
            throw std::runtime_error("text failed");
        UIWidget::updateText();
    }
    void onLayoutUpdate() override
    {
        // Noted before the base class lays out the children, so each entry is the height that pass
        // started from.
        heights.push_back(getHeight());
        CountingWidget::onLayoutUpdate();
    }
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override
    {
        ++geometryChanges;
        UIWidget::onGeometryChange(oldRect, newRect);
    }
    bool failText = false;
    std::vector<int> heights;
    int geometryChanges = 0;
};

using ItemPtr = std::shared_ptr<FlexItem>;

// HTML widgets under a block root with an anchor layout; the HTML task lays them out at each poll.
class FlexLayout : public LayoutFixture
{
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        g_lua.registerClass<FlexItem, CountingWidget>();
        m_root = element(DisplayType::Block);
        m_root->setRect(Rect(0, 0, 1000, 1000));
        m_root->setLayout(std::make_shared<UIAnchorLayout>(m_root));
    }

    void TearDown() override
    {
        m_root->destroy();
        LayoutFixture::TearDown();
    }

    static ItemPtr element(DisplayType display)
    {
        auto widget = std::make_shared<FlexItem>();
        widget->setHtmlNode(std::make_shared<HtmlNode>());
        widget->setDisplay(display);
        return widget;
    }

    // A flex container of the given size under the root ("300" or "fit-content").
    ItemPtr container(const std::string& width, const std::string& height)
    {
        auto widget = element(DisplayType::Flex);
        m_root->addChild(widget);
        widget->setWidth(width);
        widget->setHeight(height);
        return widget;
    }

    // An item of fixed size, or of auto width measured from a block child of that width.
    static ItemPtr item(const ItemPtr& parent, int width, int height, bool autoWidth = false)
    {
        auto widget = element(DisplayType::Block);
        parent->addChild(widget);
        // An auto item has no width of its own, so its base size must come from the block inside
        // it: with width 50, the content child is 50 wide and the item measures to 50.
        if (autoWidth) {
            widget->setWidth("auto");
            auto content = element(DisplayType::Block);
            widget->addChild(content);
            content->setWidth(std::to_string(width));
            content->setHeight(std::to_string(height));
        } else {
            widget->setWidth(std::to_string(width));
        }
        widget->setHeight(std::to_string(height));
        return widget;
    }

    // "WxH+X+Y" of every child: its size and its flex offset.
    static std::string boxes(const ItemPtr& parent)
    {
        std::string text;
        // Boxes are listed in child order, not layout order, so an item moved by its flex order
        // still prints at its place in the tree.
        for (const UIWidgetPtr& child : parent->getChildren()) {
            if (!text.empty())
                text += ' ';
            text += fmt::format("{}x{}+{}+{}", child->getWidth(), child->getHeight(), child->getFlexOffset().x,
                                child->getFlexOffset().y);
        }
        return text;
    }

    ItemPtr m_root;
};

TEST_F(FlexLayout, ExamplesOfSizesAndPositions)
{
    struct Case
    {
        const char* name;
        std::function<ItemPtr()> build;
        const char* boxes;
    };
    // Each case holds a function instead of a container, so its tree is built only when the loop
    // reaches it, after the previous container was destroyed.
    const Case cases[] = {
        {"grow 1, 2, 1 shares 150 as 37.5, 75, 37.5",
         [&] {
             // Three bases of 50 leave 150 of 300. The shares give widths of 87.5, 125 and 87.5,
             // expected as 88, 125 and 88; the starts 87.5 and 212.5 become 88 and 213.
             auto flex = container("300", "100");
             const float grows[] = {1, 2, 1};
             for (const float grow : grows)
                 item(flex, 50, 10, true)->setFlexGrow(grow);
             return flex;
         },
         "88x100+0+0 125x100+88+0 88x100+213+0"},
        {"a maximum freezes the item and the rest goes to the others",
         [&] {
             auto flex = container("300", "100");
             for (int i = 0; i < 3; ++i)
                 item(flex, 50, 10, true)->setFlexGrow(1);
             // The index counts from 1, so this is the middle item. An even share would make it
             // 100 wide; held at 60, it leaves 240, which the other two split into 120 each.
             flex->getChildByIndex(2)->setMaxSize(Size(60, -1));
             return flex;
         },
         "120x100+0+0 60x100+120+0 120x100+180+0"},
        {"stretched items keep their height limits across a row",
         [&] {
             auto flex = container("100", "100");
             // Stretching aims at the container's 100, then each item's own limit wins: 60 for
             // this one, and 120 for the next, even though that overflows the container.
             item(flex, 20, 30)->setMaxSize(Size(-1, 60));
             item(flex, 20, 30)->setMinSize(Size(-1, 120));
             return flex;
         },
         "20x60+0+0 20x120+20+0"},
        {"stretched items keep their width limits down a column",
         [&] {
             auto flex = container("100", "100");
             flex->setFlexDirection(FlexDirection::Column);
             item(flex, 30, 20)->setMaxSize(Size(60, -1));
             item(flex, 30, 20)->setMinSize(Size(120, -1));
             return flex;
         },
         "60x20+0+0 120x20+0+20"},
        {"two bases of 80 shrink to 50 each",
         [&] {
             auto flex = container("100", "100");
             // Bases of 160 in total overflow 100 by 60. With equal bases and the default shrink
             // of 1, each item gives up 30. The basis takes the place of the set width of 10.
             for (int i = 0; i < 2; ++i)
                 item(flex, 10, 10)->setFlexBasis({FlexBasis::Kind::Px, 80});
             return flex;
         },
         "50x100+0+0 50x100+50+0"},
        {"60 and 40 fit one line of 100 without a gap",
         [&] {
             auto flex = container("100", "100");
             flex->setFlexWrap(FlexWrap::Wrap);
             flex->setAlignItems(AlignItems::FlexStart);
             flex->setAlignContent(AlignContent::FlexStart);
             item(flex, 60, 10);
             item(flex, 40, 10);
             return flex;
         },
         "60x10+0+0 40x10+60+0"},
        {"a gap of 1 breaks them into two lines",
         [&] {
             auto flex = container("100", "100");
             flex->setFlexWrap(FlexWrap::Wrap);
             flex->setAlignItems(AlignItems::FlexStart);
             flex->setAlignContent(AlignContent::FlexStart);
             // The gap counts towards the line: 60 + 1 + 40 = 101 no longer fits 100. The second
             // line then starts at 10 + 1 = 11.
             flex->setGap(1, 1);
             item(flex, 60, 10);
             item(flex, 40, 10);
             return flex;
         },
         "60x10+0+0 40x10+0+11"},
        {"space-evenly puts 10 before, between and after",
         [&] {
             auto flex = container("100", "100");
             flex->setJustifyContent(JustifyContent::SpaceEvenly);
             for (int i = 0; i < 3; ++i)
                 item(flex, 20, 10);
             return flex;
         },
         "20x100+10+0 20x100+40+0 20x100+70+0"},
        {"row-reverse keeps the order and packs against the right",
         [&] {
             auto flex = container("100", "100");
             // The free 40 ends up on the left, and the first child is expected leftmost at 40,
             // with the last at 80.
             flex->setFlexDirection(FlexDirection::RowReverse);
             for (int i = 0; i < 3; ++i)
                 item(flex, 20, 10);
             return flex;
         },
         "20x100+40+0 20x100+60+0 20x100+80+0"},
        {"a single line stretches items to the container's height less their margins",
         [&] {
             auto flex = container("100", "100");
             const auto stretched = item(flex, 20, 30);
             // The height is 100 - 5 - 15 = 80. The expected offset stays 0, so a fixed top margin
             // is not part of the flex offset.
             stretched->setMarginTop(5);
             stretched->setMarginBottom(15);
             return flex;
         },
         "20x80+0+0"},
        {"a column centres its items and stretches their widths",
         [&] {
             auto flex = container("100", "100");
             flex->setFlexDirection(FlexDirection::Column);
             // Two heights of 10 leave 80, so the column starts at 40. The first item ends at the
             // right edge, 100 - 20 = 80, while the second overrides the container's alignment and
             // widens from 30 to 100.
             flex->setJustifyContent(JustifyContent::Center);
             flex->setAlignItems(AlignItems::FlexEnd);
             item(flex, 20, 10);
             item(flex, 30, 10)->setAlignSelf(AlignSelf::Stretch);
             return flex;
         },
         "20x10+80+40 100x10+0+50"},
        {"order sorts stably, an auto margin takes the free space",
         [&] {
             auto flex = container("100", "100");
             flex->setAlignItems(AlignItems::Center);
             // Layout order is the second child, the third, then this one. Their widths sum to 60,
             // and the auto margin takes the free 40: the third child lands at 30 + 40 = 70 and
             // this one at 80. Centring gives the y offsets, such as (100 - 20) / 2 = 40.
             item(flex, 20, 10)->setFlexOrder(1);
             item(flex, 30, 20);
             const auto pushed = item(flex, 10, 10);
             pushed->applyStyle(parseStyle("Panel\n  margin-left: auto\n"));
             return flex;
         },
         "20x10+80+45 30x20+0+40 10x10+70+45"},
        {"wrapped lines grow and shrink each on its own",
         [&] {
             auto flex = container("100", "100");
             flex->setFlexWrap(FlexWrap::Wrap);
             // Rows are 2 apart and columns 4. The first line holds 50 + 4 + 30 = 84, and its free
             // 16 is split 1 to 3 into widths of 54 and 42. The line heights 20, 10 and 15 plus
             // two gaps make 49, so each line gains 51 / 3 = 17: 37, 27 and 32, starting at 0, 39
             // and 68.
             flex->setGap(2, 4);
             const auto first = item(flex, 50, 10);
             first->setFlexGrow(1);
             const auto second = item(flex, 30, 20);
             second->setFlexGrow(3);
             const auto wide = item(flex, 10, 10);
             wide->setFlexBasis({FlexBasis::Kind::Px, 130});
             wide->setFlexShrink(2);
             const auto third = item(flex, 40, 10);
             third->setFlexGrow(1);
             // The later order puts this item behind the 45 wide one added after it. Their line
             // uses 45 + 4 + 40 = 89, and this item alone grows by the remaining 11 to 51,
             // starting at 49.
             third->setFlexOrder(1);
             item(flex, 45, 15);
             return flex;
         },
         "54x37+0+0 42x37+58+0 100x27+0+39 51x32+49+68 45x32+0+68"},
        {"wrap-reverse in row-reverse places the lines from the bottom and the items from the right",
         [&] {
             auto flex = container("100", "100");
             // Three items of 30 fit a line, so the lines are 12 and 14 high, the first at the
             // bottom (100 - 12 = 88) and the second at the top. The free 10 of the first line
             // puts 10 / 6 before its first item, rounded to 2; the free 40 of the second puts 10
             // there.
             flex->setFlexWrap(FlexWrap::WrapReverse);
             flex->setFlexDirection(FlexDirection::RowReverse);
             flex->setAlignContent(AlignContent::SpaceBetween);
             flex->setJustifyContent(JustifyContent::SpaceAround);
             for (int i = 0; i < 5; ++i)
                 item(flex, 30, 10 + i);
             return flex;
         },
         "30x12+2+88 30x12+35+88 30x12+68+88 30x14+10+0 30x14+60+0"},
        {"display none and absolute children are no items",
         [&] {
             auto flex = container("300", "100");
             flex->forcePositioning(2);
             const auto hidden = item(flex, 50, 10);
             // The hidden child keeps its 50x10 and the absolute one its height of 10, since
             // neither is stretched. The last child starts at 0, so they take no room either.
             hidden->setDisplay(DisplayType::None);
             const auto absolute = item(flex, 50, 10);
             absolute->forcePositioning(1);
             absolute->setWidth("50%");
             item(flex, 40, 10);
             return flex;
         },
         // The absolute child is still sized: half the container's full width.
         "50x10+0+0 150x10+0+0 40x100+0+0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ItemPtr flex = c.build();
        g_dispatcher.poll();
        EXPECT_EQ(boxes(flex), c.boxes);
        EXPECT_EQ(UIFlexLayout::depth(), 0);
        flex->destroy();
    }
}

TEST_F(FlexLayout, FitContentContainersTakeTheirContentWithinTheirLimits)
{
    struct Case
    {
        Size minimum;
        Size maximum;
        Size size;
    };
    // Items 30 x 10 and 40 x 25 with a gap of 5, paddings 1 3 4 2: 2 + 30 + 5 + 40 + 3 by 1 + 25 + 4.
    const Case cases[] = {
        {{-1, -1}, {-1, -1}, {80, 30}},
        {{-1, -1}, {70, 20}, {70, 20}},
        {{100, 40}, {-1, -1}, {100, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{} .. {}x{}", c.minimum.width(), c.minimum.height(), c.maximum.width(),
                                 c.maximum.height()));
        const auto flex = container("fit-content", "fit-content");
        flex->setPaddingTop(1);
        flex->setPaddingRight(3);
        flex->setPaddingBottom(4);
        flex->setPaddingLeft(2);
        flex->setColumnGap(5);
        flex->setAlignItems(AlignItems::FlexStart);
        flex->setMinSize(c.minimum);
        // The limits bound the container only. At 70 wide, 65 remain inside the paddings for the
        // 75 that the items and gap need, yet the items are expected to keep their sizes. Offsets
        // count from inside the padding, so the second item is at 30 + 5 = 35 in every case.
        flex->setMaxSize(c.maximum);
        item(flex, 30, 10);
        item(flex, 40, 25);
        g_dispatcher.poll();
        EXPECT_EQ(flex->getSize(), c.size);
        EXPECT_EQ(boxes(flex), "30x10+0+0 40x25+35+0");
        flex->destroy();
    }
}

// An inner container is measured while its outer container measures its items, and placed only
// once the outer one has sized it: stretched from 20 to 100 high, its item is given the height of
// 100 and never the 20 that a placing measurement would give it first.
TEST_F(FlexLayout, NestedMeasuringNeverPlaces)
{
    const auto outer = container("200", "100");
    const auto inner = item(outer, 100, 20);
    inner->setDisplay(DisplayType::Flex);
    const auto innermost = item(inner, 30, 10);
    // A child gives the item a layout of its own.
    item(innermost, 5, 5);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Both sizes are put back to their unstretched values, and the recorded heights dropped,
        // so that the second round has to stretch again and cannot pass on the results of the
        // first.
        inner->resize(100, 20);
        innermost->resize(30, 10);
        innermost->heights.clear();
        outer->scheduleHtmlTask(PropHtmlSizeTask);
        g_dispatcher.poll();
        EXPECT_EQ(boxes(outer), "100x100+0+0");
        EXPECT_EQ(boxes(inner), "30x100+0+0");
        // Without this check an item that was never laid out would pass, as the loop below would
        // have nothing to compare.
        ASSERT_FALSE(innermost->heights.empty());
        for (const int height : innermost->heights)
            EXPECT_EQ(height, 100);
    }
}

TEST_F(FlexLayout, TheDepthIsLoweredWhenAnItemFails)
{
    const auto flex = container("100", "100");
    const auto text = item(flex, 10, 10);
    text->getHtmlNode()->type = HtmlNode::Type::Text;
    text->failText = true;
    EXPECT_THROW(UIFlexLayout::layout(*flex, false), std::runtime_error);
    EXPECT_EQ(UIFlexLayout::depth(), 0);
    EXPECT_FALSE(UIFlexLayout::isRunning());
    // The poll lays out the same item again, so the failure must be switched off first.
    text->failText = false;
    g_dispatcher.poll();
}

// The flex pass places every item at its offset from the container with one pass of the container's
// layout, and each change of an item's rectangle is told once, in the poll after it.
TEST_F(FlexLayout, ItemsArePlacedAtTheirOffsetsAndToldOnce)
{
    auto flex = container("100", "100");
    flex->setFlexWrap(FlexWrap::Wrap);
    std::vector<ItemPtr> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(item(flex, 30, 10));
    // Widths of 30 leave 10, which this item alone takes, so the third starts at 30 + 40 = 70.
    items[1]->setFlexGrow(1);
    g_dispatcher.poll();
    EXPECT_EQ(boxes(flex), "30x100+0+0 40x100+30+0 30x100+70+0");
    for (const ItemPtr& it : items)
        it->geometryChanges = 0;

    // A wider second item pushes the third to a line of its own: the first and third change their
    // height, the second its width and the third its place. Nothing but the flex pass places them.
    items[1]->setFlexBasis({FlexBasis::Kind::Px, 55});
    // Now 30 + 55 + 30 = 115 overflows the line. The second item grows by the 15 left on the first
    // line to 70, and the two lines of 10 share the free 80 of height, giving 50 each.
    g_dispatcher.poll();
    // A second poll delivers what the first one deferred, and would raise the counts above 1 if a
    // change were told again.
    g_dispatcher.poll();
    EXPECT_EQ(boxes(flex), "30x50+0+0 70x50+30+0 30x50+0+50");
    for (const ItemPtr& it : items) {
        SCOPED_TRACE(it->getFlexOffset().x);
        EXPECT_EQ(it->getRect().topLeft(), flex->getRect().topLeft() + it->getFlexOffset());
    }
    EXPECT_EQ(items[0]->geometryChanges, 1);
    EXPECT_EQ(items[1]->geometryChanges, 1);
    EXPECT_EQ(items[2]->geometryChanges, 1);
}

} // namespace
