/*
 * Plots series of integer samples as polylines, with labels for minimum, maximum and average and
 * an info box for the sample under the pointer. Changes to samples or geometry only set
 * m_needsUpdate; the next foreground draw with a valid rectangle rebuilds points and labels.
 * Hovering takes two steps: updateHover places each graph's box on its own, then separateInfoBoxes
 * moves the boxes apart. Callers number graphs from 1.
 */
#include "game/ui/UIGraph.h"

#include "engine/core/Logger.h"
#include "engine/core/PlatformWindow.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Painter.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

namespace {

// Just below 1/255 (about 0.0039), so the faintest 8-bit alpha still counts as visible.
constexpr float InvisibleAlpha = 0.003f;

// trunc(value) as an int, held to the int range (a NaN gives 0): the points of a widget without
// width or of extreme samples stay defined.
int toInt(double value)
{
    // A NaN would pass through the clamp, as its comparisons are false, and converting it to int
    // is undefined.
    if (std::isnan(value))
        return 0;
    // The clamp works in double because a float cannot hold 2147483647 and would round it up out
    // of the int range.
    return int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// The smallest and largest sample of a graph that has samples, and their distance in 64 bits
// (1 when they are the same), as the points and the hover use them.
struct SampleRange
{
    int64_t min = 0;
    int64_t max = 0;
    float range = 1.0f;
};

// The samples must not be empty, since both iterators are dereferenced; the callers skip graphs
// without any.
SampleRange rangeOf(const std::deque<int>& values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    SampleRange range{*low, *high, 1.0f};
    // Equal samples keep the distance 1, which avoids a division by zero and puts a flat line at
    // the bottom. The subtraction needs 64 bits: samples at both int limits lie 4294967295 apart.
    if (range.max != range.min)
        range.range = float(range.max - range.min);
    return range;
}

// Horizontal pixels between two samples of a graph of n samples across width w.
float stepOf(int width, size_t count)
{
    // Three samples over 100 pixels lie 50 apart. A single sample counts as two, so the divisor is
    // never 0.
    return float(width) / float(std::max<size_t>(count, 2) - 1);
}

// The height of a sample: the maximum on the top edge, the minimum one pixel below the bottom edge.
float heightOf(int64_t value, const SampleRange& range, const Rect& pad)
{
    // With the top edge at 10, a height of 100 and samples from 0 to 50, the value 50 gives 10, 25
    // gives 60 and 0 gives 110.
    const float height = float(pad.height());
    return float(pad.y1) + height - float(value - range.min) / range.range * height;
}

// Moves the box and centres the text and the swatch vertically on it again.
void placeInfoBox(Graph& graph, const Rect& box)
{
    // Only the horizontal places of text and swatch are kept. For a box from 20 to 39 the centre
    // is 29, so a text 12 high starts at 24 and the swatch at 25.
    graph.infoBox = box;
    const int centerY = box.y1 + (box.y2 - box.y1) / 2;
    const int textHeight = graph.infoTextRect.height();
    graph.infoTextRect.moveTo(graph.infoTextRect.x1, centerY - (textHeight - 1) / 2);
    graph.infoSwatch.moveTo(graph.infoSwatch.x1, centerY - 4);
}

void moveBoxTop(Graph& graph, int top)
{
    Rect box = graph.infoBox;
    box.moveTo(box.x1, top);
    placeInfoBox(graph, box);
}

void moveBoxBottom(Graph& graph, int bottom)
{
    Rect box = graph.infoBox;
    // The rectangle's y2 is its last row, so the box ends exactly on the given bottom.
    box.translate(0, bottom - box.y2);
    placeInfoBox(graph, box);
}

// A polyline through the points, drawn by the painter when the pool is drawn.
void queuePolyline(const std::vector<Point>& points, const Color& color, int width)
{
    std::vector<float> vertices;
    vertices.reserve(points.size() * 2);
    for (const Point& point : points) {
        vertices.push_back(float(point.x));
        vertices.push_back(float(point.y));
    }
    const int count = int(points.size());
    // The action owns its vertices because it runs later, when the graph's points may already have
    // been rebuilt.
    g_drawPool.addAction([vertices = std::move(vertices), count, color, width] {
        g_painter->setColor(color);
        g_painter->drawLine(vertices, count, width);
    });
}

} // namespace

// 950 stays "950", 2000 gives "2K", 1500 gives "1.5K" and -2500000 gives "-2.5KK".
std::string UIGraph::formatNumber(int value)
{
    const char* sign = value < 0 ? "-" : "";
    // |INT_MIN| needs the wider type.
    const int64_t magnitude = std::abs(int64_t(value));
    if (magnitude < 1000)
        return fmt::format("{}{}", sign, magnitude);
    if (magnitude < 1000000) {
        const float thousands = float(magnitude) / 1000.0f;
        if (thousands == std::trunc(thousands))
            return fmt::format("{}{}K", sign, int64_t(thousands));
        return fmt::format("{}{:.1f}K", sign, thousands);
    }
    const float millions = float(magnitude) / 1000000.0f;
    // From 100 million on the fraction is cut, not rounded: 150900000 gives "150KK".
    if (millions >= 100.0f || millions == std::trunc(millions))
        return fmt::format("{}{}KK", sign, int64_t(millions));
    return fmt::format("{}{:.1f}KK", sign, millions);
}

size_t UIGraph::createGraph()
{
    m_graphs.emplace_back();
    // The size after the insertion is the new graph's index, counted from 1.
    return m_graphs.size();
}

void UIGraph::clear()
{
    m_graphs.clear();
    m_needsUpdate = true;
}

// The message is a format string known only at run time and receives the widget's id and the
// index. A null result makes the callers leave everything unchanged.
Graph* UIGraph::graphAt(size_t index, std::string_view outOfBounds)
{
    if (index < 1 || index > m_graphs.size()) {
        g_logger.warning(fmt::format(fmt::runtime(outOfBounds), m_id, index));
        return nullptr;
    }
    return &m_graphs[index - 1];
}

void UIGraph::addValue(size_t index, int value, bool ignoreSmallValues)
{
    Graph* graph = graphAt(index, AddValueOutOfBounds);
    if (!graph)
        return;
    if (ignoreSmallValues) {
        // A small sample after a small one is dropped until the limit is used up; the next is
        // stored and the count restarts. With a limit of 3, three would be dropped and the fourth
        // kept. A larger sample restarts the count too.
        if (!graph->values.empty() && graph->values.back() <= 2 && value <= 2) {
            if (++m_ignoredSmallValues <= MaxIgnoredSmallValues)
                return;
        }
        m_ignoredSmallValues = 0;
    }
    graph->values.push_back(value);
    // A loop, because a capacity lowered since the last sample may leave several old ones to drop.
    while (graph->values.size() > m_capacity)
        graph->values.pop_front();
    m_needsUpdate = true;
}

// Trims nothing itself: surplus samples stay until the next value is added to their graph.
void UIGraph::setCapacity(int capacity)
{
    // Widened with its sign: a negative capacity is a huge one and never trims.
    m_capacity = uint64_t(int64_t(capacity));
    m_needsUpdate = true;
}

void UIGraph::setLineWidth(size_t index, int width)
{
    if (Graph* graph = graphAt(index, SetLineWidthOutOfBounds)) {
        graph->lineWidth = width;
        m_needsUpdate = true;
    }
}

// Colours are read at each draw, so no rebuild is needed.
void UIGraph::setLineColor(size_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, SetLineColorOutOfBounds))
        graph->lineColor = color;
}

void UIGraph::setInfoText(size_t index, const std::string& text)
{
    if (Graph* graph = graphAt(index, SetInfoTextOutOfBounds))
        graph->infoText = text;
}

void UIGraph::setInfoLineColor(size_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, SetInfoLineColorOutOfBounds))
        graph->infoLineColor = color;
}

void UIGraph::setTextBackground(size_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, SetTextBackgroundOutOfBounds))
        graph->textBackground = color;
}

void UIGraph::setGraphVisible(size_t index, bool visible)
{
    if (Graph* graph = graphAt(index, SetGraphVisibleOutOfBounds))
        graph->visible = visible;
}

// The points are stored in the widget's final pixel coordinates, so a move invalidates them as
// much as a resize.
void UIGraph::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    m_needsUpdate = true;
}

void UIGraph::onLayoutUpdate()
{
    UIWidget::onLayoutUpdate();
    m_needsUpdate = true;
}

void UIGraph::onVisibilityChange(bool visible)
{
    UIWidget::onVisibilityChange(visible);
    // Hiding drops a pending rebuild and showing asks for one, so changes made while hidden still
    // appear.
    m_needsUpdate = visible;
}

// Each graph is scaled to its own range and fills the full height whatever its magnitude. The
// minimum and maximum labels describe the last graph that has samples, the average label the first
// graph.
void UIGraph::recompute()
{
    if (m_graphs.empty()) {
        m_minValueLabel = "0";
        m_maxValueLabel = "1";
        m_averageLabel = "0.5";
        return;
    }
    const Rect pad = getPaddingRect();
    const Graph* lastWithSamples = nullptr;
    SampleRange lastRange;
    for (Graph& graph : m_graphs) {
        if (graph.values.empty())
            continue;
        graph.points.clear();
        graph.points.reserve(graph.values.size());
        const SampleRange range = rangeOf(graph.values);
        // With the left edge at 10, a width of 100 and three samples, the points get x = 10, 60
        // and 110.
        const float step = stepOf(pad.width(), graph.values.size());
        size_t i = 0;
        for (const int value : graph.values)
            graph.points.emplace_back(toInt(float(i++) * step + float(pad.x1)), toInt(heightOf(value, range, pad)));
        lastWithSamples = &graph;
        lastRange = range;
    }
    if (lastWithSamples) {
        // The casts lose nothing, as both values began as int samples.
        m_minValueLabel = formatNumber(int(lastRange.min));
        m_maxValueLabel = formatNumber(int(lastRange.max));
    } else {
        m_minValueLabel = "0";
        m_maxValueLabel = "1";
    }
    const std::deque<int>& first = m_graphs.front().values;
    if (first.empty()) {
        m_averageLabel = "0.5";
    } else {
        // Summing in float cannot overflow as an int sum could. The average is cut toward zero:
        // samples 1 and 2 give "1".
        float sum = 0.0f;
        for (const int value : first)
            sum += float(value);
        m_averageLabel = formatNumber(toInt(sum / float(first.size())));
    }
}

// Returns true when the box was placed anew. The graph must have samples, or the clamp below would
// get an upper bound of -1.
bool UIGraph::updateHover(Graph& graph, const Rect& pad)
{
    const size_t count = graph.values.size();
    const float step = stepOf(pad.width(), count);
    const int mouseX = g_window.getMousePosition().x;
    // Adding a half picks the nearest sample: with the left edge at 10, a step of 50 and the
    // pointer at 90, 1.6 + 0.5 gives index 2. A zero width makes the quotient infinite or NaN,
    // which toInt and the clamp still turn into a valid index.
    const int index = std::clamp(toInt(float(mouseX - pad.x1) / step + 0.5f), 0, int(count) - 1);
    if (index == graph.hoverIndex)
        return false;

    graph.hoverIndex = index;
    const float x = float(index) * step + float(pad.x1);
    const int value = graph.values[size_t(index)];
    graph.infoLine = Rect(Point(toInt(x), pad.y1), Point(toInt(x), pad.y2));
    graph.infoValueText = fmt::format("{} {}", graph.infoText, formatNumber(value));
    // The same formula as the curve's, so the dot sits on the line.
    const float y = heightOf(value, rangeOf(graph.values), pad);

    Size textSize(0, 0);
    if (m_font) {
        // Scratch space, kept per thread to reuse its memory; only the text size is used
        // afterwards.
        static thread_local std::vector<Point> glyphPositions;
        m_font->calculateGlyphsPositions(graph.infoValueText, Fw::AlignmentFlag::TopLeft, glyphPositions, &textSize);
    }
    const int textWidth = textSize.width();
    const int textHeight = textSize.height();

    // The box is centred on the sample: a text 12 high at y = 60 gives a height of 20 and a top of
    // 50.
    Rect box(0, toInt(y - float(textHeight + 8) * 0.5f), textWidth + 24, textHeight + 8);
    // The box goes to the side of the line with more room, 10 pixels away. On the right half, x =
    // 200 and a width of 80 give a box from 111 to 190.
    if (x < float(pad.x1 + (pad.x2 - pad.x1) / 2))
        box.moveTo(toInt(x + 10.0f), box.y1);
    else
        box.moveTo(toInt(x - 10.0f) - box.width() + 1, box.y1);

    // The text ends 4 pixels before the box's right edge. Its top and the swatch's are 0 for now,
    // since placeInfoBox sets both.
    graph.infoTextRect = Rect(box.x2 - 4 - textWidth + 1, 0, textWidth, textHeight);
    graph.infoSwatch = Rect(toInt(float(box.x1) + float(textHeight - 2) * 0.5f), 0, 10, 10);
    placeInfoBox(graph, box);
    graph.infoDot = Rect(toInt(x - 3.0f), toInt(y - 3.0f), 5, 5);
    graph.infoDotOutline = Rect(graph.infoDot.x1 - 1, graph.infoDot.y1 - 1, 7, 7);
    // Keeps the place before separation, so that each separation starts from it and shifts do not
    // add up.
    graph.infoBoxPlaced = box;
    return true;
}

void UIGraph::separateInfoBoxes(const Rect& pad)
{
    // Later graphs are placed around earlier ones; the edges of the padding rectangle win.
    std::vector<Rect> placed(m_graphs.size());
    for (size_t i = 0; i < m_graphs.size(); ++i) {
        Graph& graph = m_graphs[i];
        placeInfoBox(graph, graph.infoBoxPlaced);
        placed[i] = graph.infoBox;
        for (size_t j = 0; j < m_graphs.size(); ++j) {
            if (j == i)
                continue;
            const Rect& other = placed[j];
            // Tries above the other box first, then the top edge, then below it. In a padding
            // rectangle from 0 to 99, a box at 5 to 24 meeting one at 10 to 29 would rise to -11,
            // is held at 0, still overlaps and ends at 31 to 50.
            if (graph.infoBox.intersects(other))
                moveBoxBottom(graph, other.y1 - 2);
            if (graph.infoBox.y1 < pad.y1) {
                moveBoxTop(graph, pad.y1);
                if (graph.infoBox.intersects(other))
                    moveBoxTop(graph, other.y2 + 2);
            }
            // Checked last, so a box that finds no room overlaps another rather than crossing the
            // bottom edge.
            if (graph.infoBox.y2 > pad.y2)
                moveBoxBottom(graph, pad.y2);
        }
        placed[i] = graph.infoBox;
    }
}

void UIGraph::drawLabel(const std::string& text, int y, const Rect& pad)
{
    if (!m_font)
        return;
    // Turned a quarter about a point 10 pixels left of the padding rectangle, with a dark outline.
    const float pivotX = float(pad.x1 - 10);
    const float pivotY = float(y);
    g_drawPool.pushTransformMatrix();
    // Moves the pivot to the origin, turns and moves back; without the shifts the label would
    // swing around the origin.
    g_drawPool.translate(-pivotX, -pivotY);
    g_drawPool.rotate(std::numbers::pi_v<float> / 2.0f);
    g_drawPool.translate(pivotX, pivotY);
    // A box of 100 by 16 pixels around the pivot, so centred text turns in place.
    const Rect base(Point(pad.x1 - 60, y - 8), Point(pad.x1 + 39, y + 7));
    static constexpr std::pair<int, int> Corners[] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    static constexpr std::pair<int, int> Sides[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    // Eight shifted dark copies form the outline and must come before the light text, which covers
    // their middle.
    for (const auto& [dx, dy] : Corners)
        m_font->drawText(text, base.translated(Point(dx, dy)), Color(0, 0, 0, 200), Fw::AlignmentFlag::Center);
    for (const auto& [dx, dy] : Sides)
        m_font->drawText(text, base.translated(Point(dx, dy)), Color(0, 0, 0, 150), Fw::AlignmentFlag::Center);
    m_font->drawText(text, base, Color::lightGray, Fw::AlignmentFlag::Center);
    g_drawPool.popTransformMatrix();
}

void UIGraph::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;

    if (m_backgroundColor.aF() > InvisibleAlpha)
        drawBackground(m_rect);
    drawImage(m_rect);

    // While the rectangle is invalid the flag stays set, so the rebuild waits instead of being
    // lost.
    if (m_needsUpdate && m_rect.isValid()) {
        recompute();
        m_needsUpdate = false;
    }

    if (!m_graphs.empty()) {
        const Rect pad = getPaddingRect();
        for (const Graph& graph : m_graphs)
            if (graph.visible)
                queuePolyline(graph.points, graph.lineColor, graph.lineWidth);

        const bool showInfo = m_showInfo && hasState(Fw::WidgetState::Hover);
        if (showInfo) {
            bool placedAnew = false;
            for (Graph& graph : m_graphs) {
                if (!graph.visible || graph.values.empty())
                    continue;
                // The |= calls updateHover for each graph that gets here; a short-circuiting ||
                // would stop at the first one that moved.
                placedAnew |= updateHover(graph, pad);
                // Copies for the queued action, which runs after this loop has moved on.
                const Rect line = graph.infoLine;
                const Color color = graph.infoLineColor;
                g_drawPool.addAction([line, color] {
                    g_painter->setColor(color);
                    g_painter->drawLine({float(line.x1), float(line.y1), float(line.x2), float(line.y2)}, 2, 1);
                });
            }
            // Runs once all boxes have their own place. When no graph changed its sample, the
            // places from the last separation still hold.
            if (placedAnew)
                separateInfoBoxes(pad);

            // A graph without samples has no sample under the pointer to show.
            for (const Graph& graph : m_graphs) {
                if (!graph.visible || graph.values.empty())
                    continue;
                g_drawPool.addFilledRect(graph.infoDotOutline, Color::white);
                g_drawPool.addFilledRect(graph.infoDot, graph.lineColor);
            }
            // A loop of its own, so that the boxes cover the dots of all graphs.
            for (const Graph& graph : m_graphs) {
                if (!graph.visible || graph.values.empty())
                    continue;
                g_drawPool.addFilledRect(graph.infoBox, graph.textBackground);
                g_drawPool.addFilledRect(graph.infoSwatch, graph.lineColor);
                if (m_font)
                    m_font->drawText(graph.infoValueText, graph.infoTextRect, Color::lightGray,
                                     Fw::AlignmentFlag::Left | Fw::AlignmentFlag::VerticalCenter);
            }
        }

        if (!m_title.empty() && m_font)
            m_font->drawText(m_title, pad, Color::lightGray, Fw::AlignmentFlag::Top | Fw::AlignmentFlag::HorizontalCenter);

        if (m_showLabels) {
            drawLabel(m_maxValueLabel, pad.y1, pad);
            drawLabel(m_minValueLabel, pad.y2, pad);
            drawLabel(m_averageLabel, pad.y1 + (pad.y2 - pad.y1) / 2, pad);
        }
    }

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}
