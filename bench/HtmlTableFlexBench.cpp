#include "bench/BenchQuick.h"
#include "bench/HtmlBenchSupport.h"
#include "engine/core/EventDispatcher.h"
#include "engine/html/HtmlNode.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

// One flush of the HTML layout task over a freshly built table of 100 rows of 10 cells beside
// litehtml's first render of the same table, and one flush over a wrapping flex container of 1,000
// items beside the floor of one setRect per item. Building the widgets and parsing the document are
// left out; a flush is the dispatcher poll that sizes and places every queued widget.

namespace {

constexpr int kWidth = 800;
constexpr int kRows = 100;
constexpr int kColumns = 10;
constexpr int kFlexItems = 1000;

UIWidgetPtr htmlWidget(DisplayType display, const UIWidgetPtr& parent)
{
    UIWidgetPtr widget = UIWidget::create();
    widget->setHtmlNode(std::make_shared<HtmlNode>());
    widget->setDisplay(display);
    if (parent)
        parent->addChild(widget);
    return widget;
}

using htmlbench::secondsSince;
using htmlbench::setUpWidgets;

// A body holding the widgets, laid out by its anchor layout; released at the end.
struct Body
{
    Body()
    {
        body = htmlWidget(DisplayType::Block, nullptr);
        body->setRect(Rect(0, 0, kWidth, 100000));
        body->setTextAlign(Fw::AlignmentFlag::TopLeft);
        body->setLayout(std::make_shared<UIAnchorLayout>(body));
    }
    ~Body() { body->destroy(); }
    UIWidgetPtr body;
};

std::string tableDocument()
{
    std::string html = "<html><body style=\"margin:0;width:800px\"><table style=\"width:800px\">";
    for (int row = 0; row < kRows; ++row) {
        html += "<tr>";
        for (int column = 0; column < kColumns; ++column)
            html += "<td style=\"height:12px\"></td>";
        html += "</tr>";
    }
    html += "</table></body></html>";
    return html;
}

// Goal: the flush at most as slow as litehtml's render of the same table.
void HtmlTableFlushBesideLiteHtml(benchmark::State& state)
{
    setUpWidgets();
    const std::string html = tableDocument();
    LiteHtmlContainer container(kWidth);
    htmlbench::BesideLiteHtml timing;
    for (auto _ : state) {
        {
            Body body;
            const UIWidgetPtr table = htmlWidget(DisplayType::Table, body.body);
            table->setWidth(std::to_string(kWidth) + "px");
            table->setHeight("auto");
            std::vector<UIWidgetPtr> parts{table};
            for (int row = 0; row < kRows; ++row) {
                const UIWidgetPtr tr = htmlWidget(DisplayType::TableRow, table);
                tr->setWidth("auto");
                tr->setHeight("auto");
                parts.push_back(tr);
                for (int column = 0; column < kColumns; ++column) {
                    const UIWidgetPtr td = htmlWidget(DisplayType::TableCell, tr);
                    td->setWidth("auto");
                    td->setHeight("12px");
                    parts.push_back(td);
                }
            }
            for (const UIWidgetPtr& part : parts)
                part->scheduleHtmlTask(PropHtmlPlacementTask);
            table->scheduleHtmlTask(PropHtmlSizeTask);
            const auto start = std::chrono::steady_clock::now();
            g_dispatcher.poll();
            timing.ownRun(secondsSince(start), table->getHeight());
        }
        g_dispatcher.poll();

        timing.renderPeer(container, html, kWidth);
    }
    g_dispatcher.poll();
    g_lua.closeState();

    // Heights side by side: litehtml adds its cell spacing and paddings, which these cells have not.
    timing.report(state);
}
BENCHMARK(HtmlTableFlushBesideLiteHtml)->Unit(benchmark::kMillisecond)->Iterations(benchquick::pick(20, 2));

// The flush beside its floor, one setRect per item (the flex pass measures, breaks lines, places and
// then lays out the content of every item).
void FlexWrapFlushBesideSetRect(benchmark::State& state)
{
    setUpWidgets();
    double own = 1e9;
    double floor = 1e9;
    int lines = 0;
    for (auto _ : state) {
        Body body;
        const UIWidgetPtr flex = htmlWidget(DisplayType::Flex, body.body);
        flex->setWidth(std::to_string(kWidth) + "px");
        flex->setHeight("fit-content");
        flex->setFlexWrap(FlexWrap::Wrap);
        flex->setGap(2, 2);
        std::vector<UIWidgetPtr> items;
        items.reserve(kFlexItems);
        for (int i = 0; i < kFlexItems; ++i) {
            const UIWidgetPtr item = htmlWidget(DisplayType::Block, flex);
            item->setWidth(std::to_string(30 + i % 20) + "px");
            item->setHeight("12px");
            items.push_back(item);
        }
        flex->scheduleHtmlTask(PropHtmlSizeTask);
        auto start = std::chrono::steady_clock::now();
        g_dispatcher.poll();
        own = std::min(own, secondsSince(start));
        lines = (flex->getHeight() + 2) / 14;

        // The floor: each item moved to another size once.
        start = std::chrono::steady_clock::now();
        for (const UIWidgetPtr& item : items) {
            const Rect& rect = item->getRect();
            item->setRect(Rect(rect.x1, rect.y1, rect.width() + 1, rect.height()));
        }
        floor = std::min(floor, secondsSince(start));
        g_dispatcher.poll();
    }
    g_dispatcher.poll();
    g_lua.closeState();

    state.counters["flush_ms"] = own * 1e3;
    state.counters["setrect_floor_ms"] = floor * 1e3;
    state.counters["ratio"] = own / floor;
    state.counters["lines"] = lines;
}
BENCHMARK(FlexWrapFlushBesideSetRect)->Unit(benchmark::kMillisecond)->Iterations(benchquick::pick(20, 2));

} // namespace
