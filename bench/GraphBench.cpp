// The graph widget's recomputation of 3 graphs of 1,000 samples each in a 400 x 200 padding
// rectangle (the points of every sample and the three labels), beside its floor: a plain loop over
// the same samples in vectors computing the same points and labels. "ratio" is the widget's time over
// the floor's, both timed in each iteration.
#include "bench/BenchWidgets.h"

#include "engine/core/EventDispatcher.h"
#include "game/ui/UIGraph.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int Graphs = 3;
constexpr int Samples = 1000;
constexpr int Width = 400;
constexpr int Height = 200;

int sample(int graph, int i)
{
    return (i * 7919 + graph * 104729) % 5000 - 1000 + graph * 300;
}

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct FloorResult
{
    std::vector<std::vector<Point>> points = std::vector<std::vector<Point>>(Graphs);
    std::string minLabel, maxLabel, averageLabel;
};

void computeFloor(const std::vector<std::vector<int>>& values, FloorResult& out)
{
    int64_t min = 0, max = 0;
    for (int g = 0; g < Graphs; ++g) {
        const std::vector<int>& v = values[size_t(g)];
        std::vector<Point>& points = out.points[size_t(g)];
        points.clear();
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        min = *low;
        max = *high;
        const float range = max == min ? 1.0f : float(max - min);
        const float step = float(Width) / float(v.size() - 1);
        for (size_t i = 0; i < v.size(); ++i)
            points.emplace_back(int(float(i) * step), int(float(Height) - float(v[i] - min) / range * float(Height)));
    }
    out.minLabel = UIGraph::formatNumber(int(min));
    out.maxLabel = UIGraph::formatNumber(int(max));
    float sum = 0;
    for (const int value : values[0])
        sum += float(value);
    out.averageLabel = UIGraph::formatNumber(int(sum / float(values[0].size())));
}

void GraphRecompute3x1000Samples(benchmark::State& state)
{
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    benchwidgets::registerClass<UIGraph>();
    const auto graph = UIGraph::create();
    graph->setRect(Rect(0, 0, Width, Height));
    graph->setCapacity(Samples);
    std::vector<std::vector<int>> values(Graphs);
    for (int g = 0; g < Graphs; ++g) {
        graph->createGraph();
        for (int i = 0; i < Samples; ++i) {
            graph->addValue(size_t(g + 1), sample(g, i), false);
            values[size_t(g)].push_back(sample(g, i));
        }
    }
    FloorResult floor;
    double widgetSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        graph->recompute();
        const auto middle = std::chrono::steady_clock::now();
        computeFloor(values, floor);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(graph->getGraphs().data());
        benchmark::DoNotOptimize(floor.points.data());
        widgetSeconds += seconds(begin, middle);
        floorSeconds += seconds(middle, end);
        state.SetIterationTime(seconds(begin, middle));
    }
    // Both sides computed the same thing.
    for (int g = 0; g < Graphs; ++g)
        if (graph->getGraphs()[size_t(g)].points != floor.points[size_t(g)])
            state.SkipWithError("the floor's points differ from the widget's");
    if (graph->getMinValueLabel() != floor.minLabel || graph->getAverageLabel() != floor.averageLabel)
        state.SkipWithError("the floor's labels differ from the widget's");
    state.counters["floor_us"] = floorSeconds * 1e6 / double(state.iterations());
    state.counters["ratio"] = widgetSeconds / floorSeconds;
    graph->destroy();
    // The widget's pending geometry event runs now, while its class is bound: a later benchmark may
    // start the script state again.
    g_dispatcher.poll();
}
BENCHMARK(GraphRecompute3x1000Samples)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
