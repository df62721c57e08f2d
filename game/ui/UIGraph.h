#pragma once

#include "engine/core/Color.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/ui/UIWidget.h"
#include "game/ui/declarations.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One line of a graph widget: its newest samples, the screen points computed from them and the
// hover information of the sample under the pointer. Owned by its widget.
struct Graph
{
    std::vector<Point> points;
    std::deque<int> values;
    // Rectangles by their corners: (x, top, x, bottom) for the hover line.
    Rect infoLine{Point(0, 0), Point(0, 0)};
    Rect infoBoxPlaced;
    Rect infoTextRect;
    Rect infoBox;
    Rect infoSwatch{0, 0, 10, 10};
    Rect infoDot{0, 0, 5, 5};
    Rect infoDotOutline{0, 0, 7, 7};
    std::string infoValueText;
    std::string infoText = "Value: ";
    Color infoLineColor = Color::white;
    Color textBackground = Color(0, 0, 0, 100);
    Color lineColor = Color::white;
    int lineWidth = 1;
    int hoverIndex = -1;
    bool visible = true;
};

// Line graphs of integer samples in the padding rectangle, each scaled to its own minimum and
// maximum, with rotated labels of the range along the left edge and, under the pointer, a line, a
// dot and a value box per graph, the boxes kept apart. Graphs are addressed from scripts by
// 1-based index. Operations run on the logic thread; drawSelf where the FOREGROUND pool is
// prepared, queuing pool actions that carry their own copies of the points.
class UIGraph : public UIWidget
{
public:
    static constexpr std::string_view AddValueOutOfBounds =
        "[UIGraph::addValue ({})] Graph of index {} out of bounds. Use:\n"
        "    if graph:getGraphsCount() == 0 then\n"
        "        graph:createGraph()\n"
        "        graph:setLineWidth(1, 1)\n"
        "        graph:setLineColor(1, \"#FF0000\")\n"
        "    end\n"
        "    graph:addValue(1,value)";
    static constexpr std::string_view SetLineWidthOutOfBounds =
        "[UIGraph::setLineWidth ({})] Graph of index {} out of bounds.";
    static constexpr std::string_view SetLineColorOutOfBounds =
        "[UIGraph::setLineColor ({})] Graph of index {} out of bounds.";
    static constexpr std::string_view SetInfoTextOutOfBounds =
        "[UIGraph::setInfoText ({})] Graph of index {} out of bounds.";
    static constexpr std::string_view SetInfoLineColorOutOfBounds =
        "[UIGraph::setInfoLineColor ({})] Graph of index {} out of bounds.";
    static constexpr std::string_view SetTextBackgroundOutOfBounds =
        "[UIGraph::setTextBackground ({})] Graph of index {} out of bounds.";
    static constexpr std::string_view SetGraphVisibleOutOfBounds =
        "[UIGraph::setGraphVisible ({})] Graph of index {} out of bounds.";

    static constexpr uint64_t DefaultCapacity = 100;
    // A run of small samples longer than this keeps its next sample.
    static constexpr uint64_t MaxIgnoredSmallValues = 10;

    static std::shared_ptr<UIGraph> create() { return std::make_shared<UIGraph>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onLayoutUpdate() override;
    void onVisibilityChange(bool visible) override;

    // Appends a graph and answers its index, the new number of graphs.
    size_t createGraph();
    size_t getGraphsCount() const { return m_graphs.size(); }
    void clear();
    // With ignoreSmallValues, a sample of 2 or less after one of 2 or less is dropped, ten in a run.
    void addValue(size_t index, int value, bool ignoreSmallValues);
    // A negative capacity never trims; graphs are trimmed to a smaller one at their next sample.
    void setCapacity(int capacity);
    void setTitle(const std::string& title) { m_title = title; }
    void setShowLabels(bool showLabels) { m_showLabels = showLabels; }
    void setShowInfo(bool showInfo) { m_showInfo = showInfo; }
    void setLineWidth(size_t index, int width);
    void setLineColor(size_t index, const Color& color);
    void setInfoText(size_t index, const std::string& text);
    void setInfoLineColor(size_t index, const Color& color);
    void setTextBackground(size_t index, const Color& color);
    void setGraphVisible(size_t index, bool visible);

    // "-" for negatives, then the digits below 1000, thousands as "K" and millions as "KK" with
    // one decimal when they have a fraction.
    static std::string formatNumber(int value);

    // What the tests and the benchmark read back.
    const std::vector<Graph>& getGraphs() const { return m_graphs; }
    const std::string& getMinValueLabel() const { return m_minValueLabel; }
    const std::string& getMaxValueLabel() const { return m_maxValueLabel; }
    const std::string& getAverageLabel() const { return m_averageLabel; }
    // The points and labels from the samples, for the padding rectangle as it is now.
    void recompute();

private:
    // The graph of a 1-based index, or null after logging the operation's warning.
    Graph* graphAt(size_t index, std::string_view outOfBounds);
    // The sample under the pointer; true when its box was placed anew.
    bool updateHover(Graph& graph, const Rect& pad);
    void separateInfoBoxes(const Rect& pad);
    void drawLabel(const std::string& text, int y, const Rect& pad);

    std::string m_minValueLabel;
    std::string m_maxValueLabel;
    std::string m_averageLabel;
    std::string m_title;
    bool m_showLabels = true;
    bool m_showInfo = true;
    bool m_needsUpdate = false;
    uint64_t m_capacity = DefaultCapacity;
    uint64_t m_ignoredSmallValues = 0;
    std::vector<Graph> m_graphs;
};
