// Widget styles on 1,000 widgets, each beside its floor: the same node work without reading a key.
//
// UpdateStyleToggleOn: every widget's style holds base keys and three state blocks ("$on", "$!on"
// and "$on !checked"); an iteration switches On for all widgets, so each rebuilds its state style
// (the reset copies of the previous state style's keys, the matching blocks merged in) and applies
// it. StateStyleNodesOnly: the same rebuild of the nodes for each widget, without applying them.
// ApplyStyle30Keys: a style of 30 ordinary keys given to each widget the way the UI manager makes
// a widget's style (the registered style cloned, merged into the widget's own node) and applied.
// StyleNodesOnly: the clone merged into a fresh node, without reading a key.

#include "engine/core/EventDispatcher.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidgets = 1000;

QMMLNodePtr parseStyle(const std::string& text)
{
    std::istringstream in(text);
    return QMMLDocument::parse(in, "/bench/style.qmui")->atIndex(0);
}

const char* const kStateStyle = "Button\n"
                                "  color: #dfdfdf\n"
                                "  background-color: #202020\n"
                                "  opacity: 1\n"
                                "  border-width: 1\n"
                                "  $on:\n"
                                "    color: #ffffff\n"
                                "    background-color: #404040\n"
                                "  $!on:\n"
                                "    border-color: #101010\n"
                                "  $on !checked:\n"
                                "    opacity: 0.8\n"
                                "    rotation: 0\n";

const char* const kThirtyKeys = "Panel\n"
                                "  color: #dfdfdf\n"
                                "  background-color: #202020\n"
                                "  opacity: 0.9\n"
                                "  rotation: 0\n"
                                "  x: 10\n"
                                "  y: 20\n"
                                "  size: 120 40\n"
                                "  min-width: 50\n"
                                "  max-width: 400\n"
                                "  border-width: 1\n"
                                "  border-color: #303030\n"
                                "  border-color-top: #404040\n"
                                "  margin-top: 2\n"
                                "  margin-bottom: 2\n"
                                "  margin-left: 3\n"
                                "  margin-right: 3\n"
                                "  padding: 4 6\n"
                                "  icon-color: #ffffff\n"
                                "  icon-offset: 2 2\n"
                                "  icon-size: 16 16\n"
                                "  icon-align: left\n"
                                "  background-draw-order: 1\n"
                                "  text-draw-order: 2\n"
                                "  text-align: center\n"
                                "  text-offset: 0 1\n"
                                "  text-wrap: false\n"
                                "  phantom: false\n"
                                "  focusable: true\n"
                                "  clipping: true\n"
                                "  auto-focus: first\n";

// The script state the style events need, opened once for the whole run.
void openScripts()
{
    static const bool opened = [] {
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_lua.init();
        g_lua.registerClass<UIWidget>();
        return true;
    }();
    (void)opened;
}

std::vector<UIWidgetPtr> styledWidgets(const QMMLNodePtr& style)
{
    std::vector<UIWidgetPtr> widgets;
    for (int i = 0; i < kWidgets; ++i) {
        widgets.push_back(UIWidget::create());
        widgets.back()->setStyleFromNode(style->clone());
    }
    g_dispatcher.poll();
    return widgets;
}

void destroyAll(const std::vector<UIWidgetPtr>& widgets)
{
    for (const UIWidgetPtr& widget : widgets)
        widget->destroy();
    g_dispatcher.poll();
}

void UpdateStyleToggleOn(benchmark::State& state)
{
    openScripts();
    const std::vector<UIWidgetPtr> widgets = styledWidgets(parseStyle(kStateStyle));
    bool on = false;
    for (auto _ : state) {
        on = !on;
        for (const UIWidgetPtr& widget : widgets)
            widget->setOn(on);
    }
    state.SetItemsProcessed(state.iterations() * kWidgets);
    destroyAll(widgets);
}

// What updateStyle does to nodes, for one widget's style and the state style it built last.
QMMLNodePtr rebuildStateStyle(const QMMLNodePtr& style, const QMMLNodePtr& previous, bool on)
{
    const QMMLNodePtr next = QMMLNode::create();
    for (const QMMLNodePtr& node : previous->children()) {
        if (const QMMLNodePtr base = style->get(node->tag()))
            next->addChild(base->clone());
    }
    for (const QMMLNodePtr& node : style->children()) {
        const std::string& tag = node->tag();
        if ((on && (tag == "$on" || tag == "$on !checked")) || (!on && tag == "$!on"))
            next->merge(node);
    }
    return next;
}

void StateStyleNodesOnly(benchmark::State& state)
{
    std::vector<QMMLNodePtr> styles;
    std::vector<QMMLNodePtr> stateStyles;
    for (int i = 0; i < kWidgets; ++i) {
        styles.push_back(parseStyle(kStateStyle));
        stateStyles.push_back(rebuildStateStyle(styles.back(), QMMLNode::create(), false));
    }
    bool on = false;
    for (auto _ : state) {
        on = !on;
        for (int i = 0; i < kWidgets; ++i)
            stateStyles[i] = rebuildStateStyle(styles[i], stateStyles[i], on);
    }
    state.SetItemsProcessed(state.iterations() * kWidgets);
}

void ApplyStyle30Keys(benchmark::State& state)
{
    openScripts();
    const QMMLNodePtr style = parseStyle(kThirtyKeys);
    std::vector<UIWidgetPtr> widgets;
    for (int i = 0; i < kWidgets; ++i)
        widgets.push_back(UIWidget::create());
    for (auto _ : state) {
        for (const UIWidgetPtr& widget : widgets) {
            const QMMLNodePtr merged = QMMLNode::create();
            merged->merge(style->clone());
            widget->applyStyle(merged);
        }
    }
    state.SetItemsProcessed(state.iterations() * kWidgets);
    destroyAll(widgets);
}

void StyleNodesOnly(benchmark::State& state)
{
    const QMMLNodePtr style = parseStyle(kThirtyKeys);
    for (auto _ : state) {
        for (int i = 0; i < kWidgets; ++i) {
            const QMMLNodePtr merged = QMMLNode::create();
            merged->merge(style->clone());
            benchmark::DoNotOptimize(merged);
        }
    }
    state.SetItemsProcessed(state.iterations() * kWidgets);
}

} // namespace

BENCHMARK(UpdateStyleToggleOn)->Unit(benchmark::kMillisecond);
BENCHMARK(StateStyleNodesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyStyle30Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(StyleNodesOnly)->Unit(benchmark::kMillisecond);
