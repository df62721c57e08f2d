#include "game/ui/UIGraph.h"

#include "tests/game/ui/GameWidgetFixture.h"

#include <gtest/gtest.h>

namespace {

// A graph under the UI root, hovered by moving the window's pointer as its motion handling does.
class X11GraphHover : public GameWidgetDrawTest
{
protected:
    void SetUp() override
    {
        GameWidgetDrawTest::SetUp();
        openTarget(Size(200, 100));
        g_ui.getRootWidget()->setRect(Rect(0, 0, 200, 100));
        graph = make<UIGraph>(Rect(0, 0, 101, 51));
        g_ui.getRootWidget()->addChild(graph);
        graph->setRect(Rect(0, 0, 101, 51));
    }

    void hoverAt(const Point& point)
    {
        WindowPointer::moveTo(point);
        g_ui.updateHoveredWidget(true);
        ASSERT_TRUE(graph->isHovered());
        drawn(graph);
    }

    void twoGraphsOf(const std::vector<int>& values)
    {
        for (size_t index = 1; index <= 2; ++index) {
            ASSERT_EQ(graph->createGraph(), index);
            for (const int value : values)
                graph->addValue(index, value, false);
        }
    }

    const Graph& line(size_t index) const { return graph->getGraphs().at(index - 1); }

    std::shared_ptr<UIGraph> graph;
};

} // namespace

// Boxes that would overlap are pushed 2 pixels apart; in the right half a box lies left of its line.
TEST_F(X11GraphHover, InfoBoxesStayApart)
{
    twoGraphsOf({0, 5, 10});
    hoverAt({50, 20});
    const Rect first = line(1).infoBox;
    const Rect second = line(2).infoBox;
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(line(1).infoValueText, "Value:  5");
    EXPECT_EQ(line(1).infoLine, Rect(Point(50, 0), Point(50, 50)));
    EXPECT_EQ(first.x2, 40);
    EXPECT_EQ(first, line(1).infoBoxPlaced);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_EQ(second.y2, first.y1 - 2);
    EXPECT_EQ(second.x1, first.x1);
    // The text and the swatch stay centred on the moved box.
    EXPECT_EQ(line(2).infoTextRect.y1 - second.y1, line(1).infoTextRect.y1 - first.y1);
    EXPECT_EQ(line(2).infoSwatch.y1 - second.y1, line(1).infoSwatch.y1 - first.y1);
    EXPECT_EQ(line(1).infoDot, Rect(47, 22, 5, 5));
    EXPECT_EQ(line(1).infoDotOutline, Rect(46, 21, 7, 7));

    // In the left half the box starts 10 pixels right of its line.
    hoverAt({10, 20});
    EXPECT_EQ(line(1).hoverIndex, 0);
    EXPECT_EQ(line(1).infoBox.x1, 10);
}

// At the top edge the padding rectangle wins: the second box goes below the first.
TEST_F(X11GraphHover, BoxesAtTheTopEdgeStackDownwards)
{
    twoGraphsOf({0, 10, 0});
    hoverAt({50, 20});
    const Rect first = line(1).infoBox;
    const Rect second = line(2).infoBox;
    EXPECT_EQ(first.y1, 0);
    EXPECT_EQ(second.y1, first.y2 + 2);
}

// Without graphs only the widget's own layers are drawn and the labels rest at their defaults; a hover
// over a graph without samples shows nothing for it.
TEST_F(X11GraphHover, EmptyGraphsShowNoInformation)
{
    drawn(graph);
    EXPECT_EQ(graph->getMaxValueLabel(), "");
    graph->clear();
    drawn(graph);
    EXPECT_EQ(graph->getMaxValueLabel(), "1");
    graph->createGraph();
    hoverAt({50, 20});
    EXPECT_EQ(line(1).hoverIndex, -1);
}

// Points follow the samples and the geometry only at the next drawing; a widget that was hidden
// waits until it shows again.
TEST_F(X11GraphHover, PointsAreRecomputedAtTheNextDrawing)
{
    graph->createGraph();
    graph->addValue(1, 0, false);
    graph->addValue(1, 10, false);
    EXPECT_TRUE(line(1).points.empty());
    drawn(graph);
    EXPECT_EQ(line(1).points, (std::vector<Point>{{0, 51}, {101, 0}}));

    // The geometry notification arrives with the dispatcher's next poll.
    graph->setRect(Rect(0, 0, 51, 51));
    g_dispatcher.poll();
    EXPECT_EQ(line(1).points, (std::vector<Point>{{0, 51}, {101, 0}}));
    drawn(graph);
    EXPECT_EQ(line(1).points, (std::vector<Point>{{0, 51}, {51, 0}}));

    graph->addValue(1, 5, false);
    graph->setVisible(false);
    g_dispatcher.poll();
    drawn(graph);
    EXPECT_EQ(line(1).points.size(), 2u);
    graph->setVisible(true);
    g_dispatcher.poll();
    drawn(graph);
    EXPECT_EQ(line(1).points, (std::vector<Point>{{0, 51}, {25, 0}, {51, 25}}));
}
