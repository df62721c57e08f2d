/*
 * Times two costs of the widget system, routing the pointer over a grid of 2,000 widgets and
 * building 1,000 styled rows, each against a floor that does only the core part of the same work.
 * Every benchmark opens a UiSession first, because widgets and styles depend on the global g_ui,
 * g_lua and g_dispatcher, then fills that state with buildGrid or importRowStyles before its timed
 * loop. Events queued by widget work are polled outside the timed stretches.
 */
#include "engine/ui/UIManager.h"

#include "bench/ThreadCpuClock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/InputEvent.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

// A script state with the widget classes and a fresh g_ui; torn down with the benchmark.
class UiSession
{
public:
    UiSession()
    {
        // The dispatcher outlives a session, so only the first one in the process initialises it.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_lua.init();
        uibindings::registerWidgetClasses();
        g_ui.init();
        g_ui.getRootWidget()->setRect({0, 0, 800, 600});
    }
    ~UiSession()
    {
        // The order matters: events still queued when the UI goes down run here while the script
        // state is open, and only then is it closed.
        g_ui.terminate();
        g_dispatcher.poll();
        g_lua.closeState();
    }
    // A copy would tear the same globals down a second time.
    UiSession(const UiSession&) = delete;
    UiSession& operator=(const UiSession&) = delete;
};

// 2,000 widgets: 40 panels of 50 children in a grid over the root.
void buildGrid()
{
    const UIWidgetPtr& root = g_ui.getRootWidget();
    for (int p = 0; p < 40; ++p) {
        const UIWidgetPtr panel = UIWidget::create();
        panel->setRect({(p % 8) * 100, (p / 8) * 120, 100, 120});
        root->addChild(panel);
        // With its panel this makes 40 * (1 + 49) = 2,000 widgets. Child positions include the
        // panel's offset, and 7 columns of 14 by 7 rows of 17 take 98 x 119 of the panel's 100 x
        // 120.
        for (int c = 0; c < 49; ++c) {
            const UIWidgetPtr child = UIWidget::create();
            child->setRect({(p % 8) * 100 + (c % 7) * 14, (p / 8) * 120 + (c / 7) * 17, 14, 17});
            panel->addChild(child);
        }
    }
    g_dispatcher.poll();
}

// Scatters the pointer repeatably inside the 800 x 600 root: step 1 gives (37, 53), step 22 wraps
// to (14, 566). The sequence repeats after 2,400 steps.
Point pointerAt(int64_t step)
{
    return {int(step * 37 % 800), int(step * 53 % 600)};
}

// One mouse move through the whole routing: drag check, hover update, the move list.
void BM_UiMouseMoveOver2000Widgets(benchmark::State& state)
{
    UiSession session;
    buildGrid();
    InputEvent event;
    event.type = Fw::InputEventType::MouseMove;
    int64_t step = 0;
    for (auto _ : state) {
        const Point next = pointerAt(++step);
        // Taken before mousePos is overwritten, since it still holds the previous position.
        event.mouseMoved = next - event.mousePos;
        event.mousePos = next;
        g_ui.inputEvent(event);
        benchmark::DoNotOptimize(g_ui.getHoveredWidget());
    }
}
BENCHMARK(BM_UiMouseMoveOver2000Widgets);

// The floor: only the search for the deepest widget under the pointer.
void BM_UiRecursiveGetChildByPosOver2000Widgets(benchmark::State& state)
{
    UiSession session;
    buildGrid();
    // Starting from the same step visits the same points as the mouse move benchmark.
    int64_t step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g_ui.getRootWidget()->recursiveGetChildByPos(pointerAt(++step), false));
}
BENCHMARK(BM_UiRecursiveGetChildByPosOver2000Widgets);

constexpr const char* RowStyles = "Label < UIWidget\n"
                                  "  height: 16\n"
                                  "  color: #c0c0c0\n"
                                  "  text-align: left\n"
                                  "Row < UIWidget\n"
                                  "  height: 20\n"
                                  "  background-color: #202020\n"
                                  "  padding: 2\n"
                                  "  $hover:\n"
                                  "    background-color: #404040\n"
                                  "  Label\n"
                                  "    id: name\n"
                                  "  Label\n"
                                  "    id: value\n";

void importRowStyles()
{
    std::istringstream in(RowStyles);
    g_ui.importStyleFromQMML(QMMLDocument::parse(in, "bench"));
}

// A 1,000-row list made from styles; items are rows per second.
void BM_UiCreate1000RowListFromStyles(benchmark::State& state)
{
    UiSession session;
    importRowStyles();
    for (auto _ : state) {
        const UIWidgetPtr list = UIWidget::create();
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(g_ui.createWidget("Row", list));
        // Teardown stays out of the time, and each iteration starts without the previous list.
        state.PauseTiming();
        list->destroy();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_UiCreate1000RowListFromStyles)->Unit(benchmark::kMillisecond);

// The style nodes of a row, its labels and the instance a list asks for.
struct RowNodes
{
    // These initialisers query g_ui, so the styles must be imported before a RowNodes is made.
    QMMLNodePtr row = g_ui.getStyle("Row");
    QMMLNodePtr label = g_ui.getStyle("Label");
    QMMLNodePtr instance = QMMLNode::create("Row");
};

void cloneAndMergeRows(const RowNodes& nodes)
{
    for (int i = 0; i < 1000; ++i) {
        // Merging changes its target, so each row works on a clone and the registered style stays
        // as imported for the next one.
        const QMMLNodePtr rowNode = nodes.row->clone();
        rowNode->merge(nodes.instance);
        for (const QMMLNodePtr& child : rowNode->children()) {
            if (child->isUnique())
                continue;
            const QMMLNodePtr labelNode = nodes.label->clone();
            labelNode->merge(child);
            benchmark::DoNotOptimize(labelNode);
        }
        benchmark::DoNotOptimize(rowNode);
    }
}

// The floor: the style copies and merges the same rows cost without any widget.
void BM_UiStyleCloneAndMerge1000Rows(benchmark::State& state)
{
    UiSession session;
    importRowStyles();
    const RowNodes nodes;
    for (auto _ : state)
        cloneAndMergeRows(nodes);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_UiStyleCloneAndMerge1000Rows)->Unit(benchmark::kMillisecond);

// The list beside its floor in one run, one of each per iteration; the ratio is printed beside
// its goal.
void BM_UiCreate1000RowsBesideCloneAndMerge(benchmark::State& state)
{
    UiSession session;
    importRowStyles();
    const RowNodes nodes;
    double createSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        const UIWidgetPtr list = UIWidget::create();
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(g_ui.createWidget("Row", list));
        // Read before the teardown, so destroying the list counts in neither sum.
        createSeconds += threadCpuSeconds() - start;
        state.PauseTiming();
        list->destroy();
        g_dispatcher.poll();
        state.ResumeTiming();
        start = threadCpuSeconds();
        cloneAndMergeRows(nodes);
        floorSeconds += threadCpuSeconds() - start;
    }
    state.counters["list_ms"] = createSeconds * 1e3 / double(state.iterations());
    state.counters["floor_ms"] = floorSeconds * 1e3 / double(state.iterations());
    // Both sums cover the same iterations, so no division by their count is needed: 6 ms against 2
    // ms gives 3.
    state.counters["ratio"] = createSeconds / floorSeconds;
    // Only reported beside the ratio; exceeding it fails nothing.
    state.counters["goal"] = 3.0;
}
BENCHMARK(BM_UiCreate1000RowsBesideCloneAndMerge)->Unit(benchmark::kMillisecond);

} // namespace
