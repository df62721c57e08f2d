// Widget drawing and hit testing. "WidgetTreePrepare" prepares the FOREGROUND pool from a root with
// 2,000 children, each with a background and a one-pixel border; "WidgetRectanglesPrepare" adds the
// same five rectangles per widget to the pool directly, the floor the tree walk stands on. Both
// report the operator-new calls of a steady preparation. "WidgetRecursiveGetChildByPos" finds the
// bottom-most of 5,000 children, so every child is visited, beside "RectangleLoopGetByPos", the
// same search over a plain array of rectangles. "WidgetDeepChainBuild" builds chains of 10k, 40k and
// 160k levels, one child per level. The drawing pair needs the X display of
// scripts/test (xvfb-run).

#include "bench/AllocationCounter.h"
#include "bench/BenchGraphics.h"
#include "bench/BenchQuick.h"
#include "bench/BenchScripts.h"
#include "bench/ThreadCpuClock.h"
#include "engine/core/Color.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Painter.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int DrawnWidgets = 2000;
constexpr int SearchedWidgets = 5000;

// Widgets are made on a script state with their script classes, registered once in each state (a
// benchmark run between two of these may have started another), and their pending geometry
// notifications run once.
void setUpWidgets()
{
    static unsigned registeredState = 0;
    if (benchscripts::firstInState(registeredState))
        uibindings::registerWidgetClasses();
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
}

// One run's widget tree, destroyed when the run ends, while its script classes are bound.
struct WidgetTree
{
    UIWidgetPtr root;

    WidgetTree() = default;
    WidgetTree(const WidgetTree&) = delete;
    WidgetTree& operator=(const WidgetTree&) = delete;
    ~WidgetTree()
    {
        if (root)
            root->destroy();
        root.reset();
        g_dispatcher.poll();
    }
};

Rect drawnRect(int i)
{
    return Rect((i * 7) % 760, (i * 13) % 560, 30, 20);
}

// The drawn tree: a root of 800 x 600 with 2000 bordered, coloured children.
bool openDrawScene(WidgetTree& scene)
{
    if (!benchgraphics::openDrawPools(Size(800, 600)))
        return false;
    setUpWidgets();
    scene.root = UIWidget::create();
    scene.root->setRect(Rect(0, 0, 800, 600));
    for (int i = 0; i < DrawnWidgets; ++i) {
        const UIWidgetPtr widget = UIWidget::create();
        scene.root->addChild(widget);
        widget->setRect(drawnRect(i));
        widget->setBackgroundColor(Color(uint8_t(i), 80, 160, 200));
        widget->setBorderWidth(1);
        widget->setBorderColor(Color::white);
    }
    g_dispatcher.poll();
    return true;
}

void prepareFrames(benchmark::State& state, const std::function<void()>& draw)
{
    // The lists and free buffers reach their steady capacity in the first preparations.
    for (int i = 0; i < 8; ++i) {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(DrawPoolType::Foreground, draw, nullptr, Rect(0, 0, 800, 600));
        g_drawPool.draw();
    }
    uint64_t allocations = 0;
    for (auto _ : state) {
        const AllocationCounter counter;
        g_drawPool.preDraw(DrawPoolType::Foreground, draw, nullptr, Rect(0, 0, 800, 600));
        allocations += counter.allocations();
    }
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * DrawnWidgets);
}

void WidgetTreePrepare(benchmark::State& state)
{
    WidgetTree scene;
    if (!openDrawScene(scene)) {
        state.SkipWithError("needs an X display");
        return;
    }
    const UIWidgetPtr root = scene.root;
    prepareFrames(state, [root] { root->draw(root->getRect(), DrawPoolType::Foreground); });
}
BENCHMARK(WidgetTreePrepare)->Unit(benchmark::kMicrosecond);

void WidgetRectanglesPrepare(benchmark::State& state)
{
    WidgetTree scene;
    if (!openDrawScene(scene)) {
        state.SkipWithError("needs an X display");
        return;
    }
    prepareFrames(state, [] {
        for (int i = 0; i < DrawnWidgets; ++i) {
            const Rect rect = drawnRect(i);
            g_drawPool.addFilledRect(rect, Color(uint8_t(i), 80, 160, 200));
            g_drawPool.addFilledRect(Rect(rect.topLeft(), Point(rect.x2, rect.y1)), Color::white);
            g_drawPool.addFilledRect(Rect(Point(rect.x2, rect.y1), rect.bottomRight()), Color::white);
            g_drawPool.addFilledRect(Rect(Point(rect.x1, rect.y2), rect.bottomRight()), Color::white);
            g_drawPool.addFilledRect(Rect(rect.topLeft(), Point(rect.x1, rect.y2)), Color::white);
        }
    });
}
BENCHMARK(WidgetRectanglesPrepare)->Unit(benchmark::kMicrosecond);

// Children laid out in rows of 100; only the first child holds the searched point.
Rect searchedRect(int i)
{
    return i == 0 ? Rect(0, 0, 4, 4) : Rect(10 + (i % 100) * 8, 10 + (i / 100) * 8, 6, 6);
}
const Point searchedPoint(1, 1);

void openSearchedTree(WidgetTree& tree)
{
    setUpWidgets();
    tree.root = UIWidget::create();
    tree.root->setRect(Rect(0, 0, 1000, 1000));
    for (int i = 0; i < SearchedWidgets; ++i) {
        const UIWidgetPtr widget = UIWidget::create();
        tree.root->addChild(widget);
        widget->setRect(searchedRect(i));
    }
    g_dispatcher.poll();
}

std::vector<Rect> searchedRects()
{
    std::vector<Rect> rects;
    for (int i = 0; i < SearchedWidgets; ++i)
        rects.push_back(searchedRect(i));
    return rects;
}

int searchRectangles(const std::vector<Rect>& rects)
{
    for (int i = SearchedWidgets - 1; i >= 0; --i)
        if (rects[size_t(i)].contains(searchedPoint))
            return i;
    return -1;
}

void WidgetRecursiveGetChildByPos(benchmark::State& state)
{
    WidgetTree tree;
    openSearchedTree(tree);
    const UIWidgetPtr& root = tree.root;
    for (auto _ : state)
        benchmark::DoNotOptimize(root->recursiveGetChildByPos(searchedPoint, false));
    state.SetItemsProcessed(state.iterations() * SearchedWidgets);
}
BENCHMARK(WidgetRecursiveGetChildByPos)->Unit(benchmark::kMicrosecond);

void RectangleLoopGetByPos(benchmark::State& state)
{
    const std::vector<Rect> rects = searchedRects();
    for (auto _ : state)
        benchmark::DoNotOptimize(searchRectangles(rects));
    state.SetItemsProcessed(state.iterations() * SearchedWidgets);
}
BENCHMARK(RectangleLoopGetByPos)->Unit(benchmark::kMicrosecond);

// The search beside the rectangle loop in one run, a batch of each per iteration; the ratio is
// printed beside its goal.
void PositionSearchBesideRectangleLoop(benchmark::State& state)
{
    constexpr int Batch = 16;
    WidgetTree tree;
    openSearchedTree(tree);
    const UIWidgetPtr& root = tree.root;
    const std::vector<Rect> rects = searchedRects();
    double searchSeconds = 0;
    double loopSeconds = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        for (int i = 0; i < Batch; ++i)
            benchmark::DoNotOptimize(root->recursiveGetChildByPos(searchedPoint, false));
        searchSeconds += threadCpuSeconds() - start;
        start = threadCpuSeconds();
        for (int i = 0; i < Batch; ++i)
            benchmark::DoNotOptimize(searchRectangles(rects));
        loopSeconds += threadCpuSeconds() - start;
    }
    state.counters["search_us"] = searchSeconds * 1e6 / double(state.iterations() * Batch);
    state.counters["loop_us"] = loopSeconds * 1e6 / double(state.iterations() * Batch);
    state.counters["ratio"] = searchSeconds / loopSeconds;
    state.counters["goal"] = 2.0;
}
BENCHMARK(PositionSearchBesideRectangleLoop)->Unit(benchmark::kMicrosecond);

// A chain built top-down, each widget the only child of the one before, as a deeply nested
// document makes it. Each add takes the enabled, active and visible states from its parent, so
// the time per level ("per_level_us") stays flat across 10k, 40k and 160k levels.
void WidgetDeepChainBuild(benchmark::State& state)
{
    setUpWidgets();
    const int depth = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        const UIWidgetPtr root = UIWidget::create();
        UIWidgetPtr parent = root;
        const double start = threadCpuSeconds();
        for (int i = 0; i < depth; ++i) {
            UIWidgetPtr child = UIWidget::create();
            parent->addChild(child);
            parent = std::move(child);
        }
        seconds += threadCpuSeconds() - start;
        parent.reset();
        root->destroy();
        g_dispatcher.poll();
    }
    state.counters["per_level_us"] = seconds * 1e6 / double(state.iterations() * depth);
}
BENCHMARK(WidgetDeepChainBuild)
    ->Apply([](benchmark::internal::Benchmark* bench) {
        for (const int depth : {10000, 40000, 160000})
            bench->Arg(benchquick::pick(depth, depth / 100));
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
