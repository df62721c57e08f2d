#include "engine/ui/UIGridLayout.h"
#include "engine/ui/UIVerticalLayout.h"

#include "engine/core/Exception.h"
#include "engine/resources/QMMLNode.h"
#include "tests/engine/ui/LayoutFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class GridLayout : public LayoutFixture
{
protected:
    // A parent whose padding rectangle starts at (x + 3, y + 2) and is `width` wide.
    std::shared_ptr<UIGridLayout> makeGrid(int width, int childCount)
    {
        m_parent = makeParent(Rect(10, 20, width + 3 + 4, 300));
        m_parent->setPaddingLeft(3);
        m_parent->setPaddingRight(4);
        m_parent->setPaddingTop(2);
        auto layout = std::make_shared<UIGridLayout>(m_parent);
        m_parent->setLayout(layout);
        for (int i = 0; i < childCount; ++i)
            m_children.push_back(makeChild(m_parent, Rect(0, 0, 1, 1)));
        return layout;
    }

    // The top-left corner of child `index` relative to the padding rectangle.
    Point cellOf(size_t index) const { return m_children[index]->getPosition() - Point(13, 22); }

    std::shared_ptr<CountingWidget> m_parent;
    std::vector<UIWidgetPtr> m_children;
};

QMMLNodePtr gridNode(const std::vector<std::pair<std::string, std::string>>& keys)
{
    auto node = QMMLNode::create("layout");
    for (const auto& [key, value] : keys)
        node->writeAt(key, value);
    return node;
}

} // namespace

TEST_F(GridLayout, DefaultStacksSixteenPixelRows)
{
    auto layout = makeGrid(100, 3);
    layout->update();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cellOf(i), Point(0, static_cast<int>(i) * 16));
        EXPECT_EQ(m_children[i]->getSize(), Size(16, 16));
    }
}

// 100 wide, 30-pixel cells, spacing 5: three columns, and seven children make three lines.
TEST_F(GridLayout, FlowDerivesColumnsAndLinesFromTheWidth)
{
    auto layout = makeGrid(100, 7);
    layout->applyStyle(gridNode({{"cell-size", "30 10"}, {"cell-spacing", "5"}, {"flow", "true"}}));
    EXPECT_EQ(layout->getNumColumns(), 3);
    EXPECT_EQ(layout->getNumLines(), 3);
    EXPECT_EQ(cellOf(4), Point(35, 15));
    EXPECT_EQ(cellOf(6), Point(0, 30));
}

// Auto-spacing spreads the columns over the width for the pass; the stored spacing stays.
TEST_F(GridLayout, AutoSpacingIsForThePassOnly)
{
    auto layout = makeGrid(100, 3);
    layout->applyStyle(
        gridNode({{"cell-size", "30 10"}, {"cell-spacing", "2"}, {"flow", "true"}, {"auto-spacing", "true"}}));
    // (100 + 2) / 32 = 3 columns; spacing (100 - 90) / 2 = 5.
    EXPECT_EQ(cellOf(1), Point(35, 0));
    EXPECT_EQ(cellOf(2), Point(70, 0));
    EXPECT_EQ(layout->getCellSpacing(), 2);

    // Without flow, the stored column count is spread the same way; flow left a line limit behind.
    layout->setFlow(false);
    EXPECT_EQ(layout->getNumLines(), 1);
    layout->setNumLines(0);
    layout->setNumColumns(2);
    EXPECT_EQ(cellOf(1), Point(70, 0));
    EXPECT_EQ(cellOf(2), Point(0, 10 + 40));
}

// A hidden child takes no cell, but in flow mode it counts toward the lines.
TEST_F(GridLayout, HiddenChildrenTakeNoCell)
{
    auto layout = makeGrid(100, 4);
    m_children[1]->setVisible(false);
    const Rect hiddenRect = m_children[1]->getRect();
    layout->setCellSize(Size(30, 10));
    layout->setFlow(true);
    EXPECT_EQ(cellOf(2), Point(30, 0));
    EXPECT_EQ(cellOf(3), Point(60, 0));
    EXPECT_EQ(m_children[1]->getRect(), hiddenRect);
    // Three columns; four children, one hidden, still make two lines.
    EXPECT_EQ(layout->getNumLines(), 2);
}

TEST_F(GridLayout, LineLimitPlacesOnlyThatManyCells)
{
    auto layout = makeGrid(100, 8);
    const Rect seventh = m_children[6]->getRect();
    const Rect eighth = m_children[7]->getRect();
    layout->setNumLines(2);
    layout->setNumColumns(3);
    EXPECT_EQ(cellOf(5), Point(32, 16));
    EXPECT_EQ(m_children[6]->getRect(), seventh);
    EXPECT_EQ(m_children[7]->getRect(), eighth);
}

// A computed column count above 255 keeps its low 8 bits in the stored value, which is what the
// line limit multiplies; the placement itself uses the computed count.
TEST_F(GridLayout, ColumnCountsAbove255Wrap)
{
    auto layout = makeGrid(300, 50);
    layout->setCellWidth(1);
    const Rect beyondLimit = m_children[44]->getRect();
    layout->setFlow(true);
    EXPECT_EQ(layout->getNumColumns(), 300 % 256);
    EXPECT_EQ(layout->getNumLines(), 1);
    EXPECT_EQ(cellOf(43), Point(43, 0));
    EXPECT_EQ(m_children[44]->getRect(), beyondLimit);
}

TEST_F(GridLayout, MarginsShrinkTheChildInsideItsCell)
{
    auto layout = makeGrid(100, 1);
    m_children[0]->setMargin(2);
    layout->update();
    EXPECT_EQ(cellOf(0), Point(2, 2));
    EXPECT_EQ(m_children[0]->getSize(), Size(12, 12));
}

TEST_F(GridLayout, FitChildrenResizesTheParentToItsRows)
{
    auto layout = makeGrid(100, 5);
    m_parent->setPaddingBottom(1);
    layout->setNumColumns(2);
    layout->setCellSpacing(3);
    layout->applyStyle(gridNode({{"fit-children", "true"}}));
    g_dispatcher.poll();
    // Three rows: 2 * (16 + 3) + 16 below the paddings 2 and 1.
    EXPECT_EQ(m_parent->getHeight(), 2 + 1 + 54);

    for (const UIWidgetPtr& child : m_children)
        child->setVisible(false);
    g_dispatcher.poll();
    EXPECT_EQ(m_parent->getHeight(), 2 + 1);
}

TEST_F(GridLayout, ZeroColumnsPlaceOneColumn)
{
    auto layout = makeGrid(100, 2);
    layout->setNumColumns(0);
    EXPECT_EQ(cellOf(1), Point(0, 16));
    // Flow with no cell width keeps the stored counts.
    layout->setCellWidth(0);
    layout->setFlow(true);
    EXPECT_EQ(layout->getNumColumns(), 0);
    EXPECT_EQ(cellOf(1), Point(0, 16));
}

TEST_F(GridLayout, StyleKeysSetTheCells)
{
    auto layout = makeGrid(100, 1);
    layout->applyStyle(gridNode({{"cell-width", "20"},
                                 {"cell-height", "7"},
                                 {"num-columns", "260"},
                                 {"num-lines", "70000"},
                                 {"unknown", "x"}}));
    EXPECT_EQ(layout->getCellSize(), Size(20, 7));
    EXPECT_EQ(layout->getNumColumns(), 4);
    EXPECT_EQ(layout->getNumLines(), 70000 % 65536);
    EXPECT_THROW(layout->applyStyle(gridNode({{"cell-size", "wide"}})), stdext::exception);
}

// The grid's setRect of a child runs the child's own layout, whose pass handler destroys the
// grid's widget: the grid is detached in the middle of its pass and lives on until it has ended.
TEST_F(GridLayout, LayoutOutlivesAPassWhoseChildDestroysItsWidget)
{
    struct Destroying : CountingWidget
    {
        UIWidgetPtr victim;
        void onLayoutUpdate() override
        {
            if (const UIWidgetPtr widget = std::move(victim))
                widget->destroy();
        }
    };
    g_lua.registerClass<Destroying, CountingWidget>();
    using Probe = PassProbeLayout<UIGridLayout>;
    Probe::diedMidPass = 0;
    auto parent = std::make_shared<CountingWidget>();
    parent->setRect(Rect(0, 0, 100, 100));
    {
        auto grid = std::make_shared<Probe>(parent);
        grid->applyStyle(gridNode({{"fit-children", "true"}}));
        parent->setLayout(grid);
    }
    std::weak_ptr<UILayout> grid = parent->getLayout();
    auto child = std::make_shared<Destroying>();
    child->setLayout(std::make_shared<UIVerticalLayout>(child));
    child->victim = parent;

    parent->addChild(child);
    EXPECT_TRUE(parent->isDestroyed());
    EXPECT_TRUE(child->isDestroyed());
    EXPECT_EQ(Probe::diedMidPass, 0);
    EXPECT_TRUE(grid.expired());
    // The fit-children resize of the destroyed parent is not queued either.
    g_dispatcher.poll();
    EXPECT_EQ(parent->getHeight(), 100);
}
