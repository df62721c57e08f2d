/*
 * Checks how the graph widget turns samples into points and labels, which samples it keeps, and
 * how it answers an index that names no graph. Graphs are numbered from 1: createGraph returns the
 * new number, and the other calls take it. Adding samples does not move the points, so the tests
 * call recompute() before they read points or labels. Number formatting is tested without a
 * widget, and the last test makes a graph from UI text instead of the fixture.
 */
#include "game/ui/UIGraph.h"

#include "tests/game/ui/GameWidgetFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

class UIGraphWidget : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        // A padding rectangle of 101 x 51 pixels at (0, 0).
        graph = make<UIGraph>(Rect(0, 0, 101, 51));
        graph->setId("stats");
    }

    // Copies the kept samples into a vector to compare them with a literal list. The index counts
    // from 1 as in the widget's own calls; 0 would wrap around and make at() throw.
    std::vector<int> samples(size_t index) const
    {
        const auto& values = graph->getGraphs().at(index - 1).values;
        return {values.begin(), values.end()};
    }

    std::shared_ptr<UIGraph> graph;
};

} // namespace

// The first sample lies on the left edge, the last one pixel right of the right edge; the maximum on
// the top edge, the minimum one pixel below the bottom edge.
TEST_F(UIGraphWidget, SamplesBecomePointsAcrossThePaddingRectangle)
{
    // With no graph at all, the labels fall back to a range of 0 to 1 and its middle.
    graph->recompute();
    EXPECT_EQ(graph->getMinValueLabel(), "0");
    EXPECT_EQ(graph->getMaxValueLabel(), "1");
    EXPECT_EQ(graph->getAverageLabel(), "0.5");

    EXPECT_EQ(graph->createGraph(), 1u);
    graph->recompute();
    // A graph without samples changes nothing: the default labels remain.
    EXPECT_EQ(graph->getAverageLabel(), "0.5");
    for (const int value : {0, 10, 5})
        graph->addValue(1, value, false);
    graph->recompute();
    // Three samples split the width of 101 into two steps, so the middle one is at 50.5, cut to
    // 50. In height, 0 lands at 51 and 10 at 0, while 5 is halfway at 25.5, cut to 25.
    EXPECT_EQ(graph->getGraphs()[0].points, (std::vector<Point>{{0, 51}, {50, 0}, {101, 25}}));
    EXPECT_EQ(graph->getMinValueLabel(), "0");
    EXPECT_EQ(graph->getMaxValueLabel(), "10");
    EXPECT_EQ(graph->getAverageLabel(), "5");

    // The range labels come from the last graph with samples, the average from the first.
    EXPECT_EQ(graph->createGraph(), 2u);
    // The third graph stays empty, so the range labels must skip it and come from the second.
    graph->createGraph();
    for (const int value : {-1500, 2000000})
        graph->addValue(2, value, false);
    graph->recompute();
    EXPECT_EQ(graph->getMinValueLabel(), "-1.5K");
    EXPECT_EQ(graph->getMaxValueLabel(), "2KK");
    EXPECT_EQ(graph->getAverageLabel(), "5");
    // The graph is scaled to its own range: -1500 goes to the bottom and 2000000 to the top.
    EXPECT_EQ(graph->getGraphs()[1].points, (std::vector<Point>{{0, 51}, {101, 0}}));
}

// The extremes of int: their distance does not fit an int and the minimum's magnitude needs more bits.
TEST_F(UIGraphWidget, ExtremeSamplesKeepTheirOrder)
{
    // INT_MAX - INT_MIN is 4294967295, so the scaling has to use a wider type. 0 lies just past
    // the middle of that range and still lands at 25, between the two extremes.
    graph->createGraph();
    for (const int value : {INT_MIN, INT_MAX, 0})
        graph->addValue(1, value, false);
    graph->recompute();
    EXPECT_EQ(graph->getGraphs()[0].points, (std::vector<Point>{{0, 51}, {50, 0}, {101, 25}}));
    EXPECT_EQ(graph->getMinValueLabel(), "-2147KK");
    EXPECT_EQ(graph->getMaxValueLabel(), "2147KK");
    EXPECT_EQ(graph->getAverageLabel(), "0");
}

TEST_F(UIGraphWidget, CapacityKeepsTheNewestSamples)
{
    graph->createGraph();
    graph->setCapacity(3);
    for (const int value : {1, 2, 3, 4})
        graph->addValue(1, value, false);
    // The fourth sample pushes out the oldest, 1, and the order of the rest is kept.
    EXPECT_EQ(samples(1), (std::vector<int>{2, 3, 4}));

    // A negative capacity never trims.
    graph->setCapacity(-1);
    for (int i = 0; i < 150; ++i)
        graph->addValue(1, i, false);
    // The 3 samples left from before plus 150 new ones.
    EXPECT_EQ(samples(1).size(), 153u);
}

// After a small sample ten more small ones are dropped; the eleventh is kept and starts a new run.
TEST_F(UIGraphWidget, RunsOfSmallSamplesAreThinned)
{
    graph->createGraph();
    // The last argument turns thinning on. The first sample is kept although it is small, and the
    // run is counted from it.
    graph->addValue(1, 1, true);
    for (int i = 0; i < 10; ++i)
        graph->addValue(1, 0, true);
    EXPECT_EQ(samples(1), (std::vector<int>{1}));
    graph->addValue(1, 0, true);
    EXPECT_EQ(samples(1), (std::vector<int>{1, 0}));
    // 2 still counts as small and is dropped as part of the new run, while 3 is large enough to be
    // kept at once. The final 0 is added with thinning off.
    graph->addValue(1, 2, true);
    graph->addValue(1, 3, true);
    graph->addValue(1, 0, false);
    EXPECT_EQ(samples(1), (std::vector<int>{1, 0, 3, 0}));
}

TEST_F(UIGraphWidget, OutOfRangeIndexesWarnAndChangeNothing)
{
    graph->createGraph();
    // Discards earlier warnings, so the comparison in the loop sees only those of its own calls.
    newWarnings();
    // The two indexes on either side of the only valid one, 1. For 0, subtracting one from an
    // unsigned index would wrap to a huge value, so it needs its own refusal.
    for (const size_t index : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(index);
        graph->addValue(index, 5, false);
        graph->setLineWidth(index, 3);
        graph->setLineColor(index, Color::red);
        graph->setInfoText(index, "x");
        graph->setInfoLineColor(index, Color::red);
        graph->setTextBackground(index, Color::red);
        graph->setGraphVisible(index, false);
        const std::string n = std::to_string(index);
        // The whole list is compared, so the messages must come in the order of the calls above.
        // Only addValue adds a usage hint to its warning.
        EXPECT_EQ(newWarnings(), (std::vector<std::string>{
                                     "WARNING: [UIGraph::addValue (stats)] Graph of index " + n +
                                         " out of bounds. Use:\n"
                                         "    if graph:getGraphsCount() == 0 then\n"
                                         "        graph:createGraph()\n"
                                         "        graph:setLineWidth(1, 1)\n"
                                         "        graph:setLineColor(1, \"#FF0000\")\n"
                                         "    end\n"
                                         "    graph:addValue(1,value)",
                                     "WARNING: [UIGraph::setLineWidth (stats)] Graph of index " + n + " out of bounds.",
                                     "WARNING: [UIGraph::setLineColor (stats)] Graph of index " + n + " out of bounds.",
                                     "WARNING: [UIGraph::setInfoText (stats)] Graph of index " + n + " out of bounds.",
                                     "WARNING: [UIGraph::setInfoLineColor (stats)] Graph of index " + n +
                                         " out of bounds.",
                                     "WARNING: [UIGraph::setTextBackground (stats)] Graph of index " + n +
                                         " out of bounds.",
                                     "WARNING: [UIGraph::setGraphVisible (stats)] Graph of index " + n +
                                         " out of bounds.",
                                 }));
    }
    // After both rounds the one existing graph still has its default values.
    const Graph& line = graph->getGraphs()[0];
    EXPECT_TRUE(line.values.empty());
    EXPECT_EQ(line.lineWidth, 1);
    EXPECT_EQ(line.lineColor, Color::white);
    EXPECT_EQ(line.infoText, "Value: ");
    EXPECT_TRUE(line.visible);
}

TEST(UIGraphFormat, NumbersAreShortenedByThousands)
{
    // The suffix is chosen before rounding: 999999 stays in thousands and 999.999 rounds to
    // "1000.0K", while 1000000 is "1KK". Exact multiples have no decimal, as in 2000, "2K". In
    // millions the decimal goes for large values: 99.96 still gives "100.0KK", but 123.46 gives
    // "123KK". Negative numbers follow the same steps with the sign in front.
    const struct
    {
        int value;
        const char* text;
    } cases[] = {
        {0, "0"},           {999, "999"},         {-999, "-999"},        {1000, "1K"},
        {1234, "1.2K"},     {2000, "2K"},         {999999, "1000.0K"},   {1000000, "1KK"},
        {1500000, "1.5KK"}, {99960000, "100.0KK"}, {123456789, "123KK"}, {-1500, "-1.5K"},
        {INT_MIN, "-2147KK"}, {INT_MAX, "2147KK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Called on the class, so no widget or fixture is needed.
        EXPECT_EQ(UIGraph::formatNumber(c.value), c.text);
    }
}

TEST_F(GameWidgetTest, GraphIsMadeFromItsClass)
{
    const UIWidgetPtr widget = g_ui.loadUIFromString("UIGraph\n  id: damage\n", nullptr);
    ASSERT_NE(widget, nullptr);
    m_made.push_back(widget);
    const auto graph = std::dynamic_pointer_cast<UIGraph>(widget);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->getId(), "damage");
    // A graph widget from a file starts without graphs, so index 1 is valid only after
    // createGraph.
    EXPECT_EQ(graph->getGraphsCount(), 0u);
}
