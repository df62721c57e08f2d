#include "bench/ThreadCpuClock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UIVerticalLayout.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// Layout passes over 1,000 children beside their floor: the same children given the same
// rectangles by setRect, precomputed. Every pass moves every child (the parent's left padding
// alternates between 0 and 1), as a resize of the parent does; the dispatcher poll that runs the
// geometry notifications the moves queue is left out of the measurement.

namespace {

constexpr int kChildren = 1000;
constexpr int kChains = 20;

struct Scene
{
    Scene()
    {
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_lua.init();
        uibindings::registerWidgetClasses();
        parent = UIWidget::create();
        parent->setRect(Rect(0, 0, 800, 600));
    }
    ~Scene()
    {
        parent->destroy();
        g_dispatcher.poll();
        g_lua.closeState();
    }

    UIWidgetPtr addChild(const std::string& id)
    {
        auto child = UIWidget::create();
        child->setId(id);
        child->setRect(Rect(0, 0, 8, 6));
        parent->addChild(child);
        children.push_back(child);
        return child;
    }

    // Runs the layout once per left padding and keeps what it gave every child.
    void recordRectangles(const UILayoutPtr& layout)
    {
        for (int padding = 0; padding < 2; ++padding) {
            parent->setPaddingLeft(padding);
            layout->update();
            g_dispatcher.poll();
            for (const UIWidgetPtr& child : children)
                rects[padding].push_back(child->getRect());
        }
    }

    UIWidgetPtr parent;
    std::vector<UIWidgetPtr> children;
    std::vector<Rect> rects[2];
};

// Each iteration is one layout pass after the parent's padding changed.
void runPasses(benchmark::State& state, Scene& scene, const UILayoutPtr& layout)
{
    int padding = 0;
    for (auto _ : state) {
        state.PauseTiming();
        padding ^= 1;
        layout->disableUpdates();
        scene.parent->setPaddingLeft(padding);
        layout->enableUpdates();
        state.ResumeTiming();
        layout->update();
        state.PauseTiming();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}

// The floor: every child takes the rectangle the layout would give it, with the layout suspended
// so that nothing but setRect runs.
void runFloor(benchmark::State& state, Scene& scene, const UILayoutPtr& layout)
{
    scene.recordRectangles(layout);
    layout->disableUpdates();
    int padding = 0;
    for (auto _ : state) {
        padding ^= 1;
        const std::vector<Rect>& rects = scene.rects[padding];
        for (size_t i = 0; i < scene.children.size(); ++i)
            benchmark::DoNotOptimize(scene.children[i]->setRect(rects[i]));
        state.PauseTiming();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
    layout->enableUpdates();
    state.SetItemsProcessed(state.iterations() * kChildren);
}

// A pass beside its floor in one run: each iteration the floor moves every child back to where
// the other padding would put it, then the pass moves it to where this padding puts it; the
// ratio of the two times is printed beside its goal.
void runBeside(benchmark::State& state, Scene& scene, const UILayoutPtr& layout, double goal)
{
    scene.recordRectangles(layout);
    const std::vector<Rect>& away = scene.rects[0];
    double passSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        layout->disableUpdates();
        double start = threadCpuSeconds();
        for (size_t i = 0; i < scene.children.size(); ++i)
            benchmark::DoNotOptimize(scene.children[i]->setRect(away[i]));
        floorSeconds += threadCpuSeconds() - start;
        layout->enableUpdates();
        state.PauseTiming();
        g_dispatcher.poll();
        state.ResumeTiming();
        start = threadCpuSeconds();
        layout->update();
        passSeconds += threadCpuSeconds() - start;
        state.PauseTiming();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
    state.counters["pass_us"] = passSeconds * 1e6 / double(state.iterations());
    state.counters["floor_us"] = floorSeconds * 1e6 / double(state.iterations());
    state.counters["ratio"] = passSeconds / floorSeconds;
    state.counters["goal"] = goal;
}

// 20 chains of 50 widgets: each chain's head hangs below the previous head, each link right of
// the widget before it; the pass meets links before the widgets they hang on.
std::shared_ptr<UIAnchorLayout> buildAnchorChains(Scene& scene)
{
    auto layout = std::make_shared<UIAnchorLayout>(scene.parent);
    scene.parent->setLayout(layout);
    layout->disableUpdates();
    for (int chain = 0; chain < kChains; ++chain) {
        for (int link = 0; link < kChildren / kChains; ++link) {
            const UIWidgetPtr child = scene.addChild("w" + std::to_string(chain) + "_" + std::to_string(link));
            if (link == 0) {
                layout->addAnchor(child, Fw::AnchorEdge::Left, "parent", Fw::AnchorEdge::Left);
                if (chain == 0)
                    layout->addAnchor(child, Fw::AnchorEdge::Top, "parent", Fw::AnchorEdge::Top);
                else
                    layout->addAnchor(child, Fw::AnchorEdge::Top, "w" + std::to_string(chain - 1) + "_0",
                                      Fw::AnchorEdge::Bottom);
            } else {
                layout->addAnchor(child, Fw::AnchorEdge::Left, "prev", Fw::AnchorEdge::Right);
                layout->addAnchor(child, Fw::AnchorEdge::Top, "prev", Fw::AnchorEdge::Top);
            }
        }
    }
    layout->enableUpdates();
    return layout;
}

std::shared_ptr<UIVerticalLayout> buildVertical(Scene& scene)
{
    auto layout = std::make_shared<UIVerticalLayout>(scene.parent);
    scene.parent->setLayout(layout);
    layout->disableUpdates();
    for (int i = 0; i < kChildren; ++i)
        scene.addChild("w" + std::to_string(i))->setMarginTop(1);
    layout->enableUpdates();
    return layout;
}

void BM_AnchorPass(benchmark::State& state)
{
    Scene scene;
    runPasses(state, scene, buildAnchorChains(scene));
}

void BM_AnchorFloor(benchmark::State& state)
{
    Scene scene;
    runFloor(state, scene, buildAnchorChains(scene));
}

void BM_AnchorPassBesideFloor(benchmark::State& state)
{
    Scene scene;
    runBeside(state, scene, buildAnchorChains(scene), 1.5);
}

void BM_VerticalPass(benchmark::State& state)
{
    Scene scene;
    runPasses(state, scene, buildVertical(scene));
}

void BM_VerticalFloor(benchmark::State& state)
{
    Scene scene;
    runFloor(state, scene, buildVertical(scene));
}

} // namespace

BENCHMARK(BM_AnchorPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnchorFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnchorPassBesideFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerticalPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerticalFloor)->Unit(benchmark::kMicrosecond);
