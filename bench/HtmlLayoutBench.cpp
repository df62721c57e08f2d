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

// One flush of the HTML layout task over a freshly built flow of 1,000 widgets beside litehtml's
// first render of the same document through a fixed-metric container. The flow is 40 rows of 24
// inline-blocks (40 x 12 with a 2 pixel right margin, so that each row wraps once in the 800 pixel
// body) followed by a block of auto width, 20 high, with margins 10 above and 20 below that collapse
// with the next row's. Building the widgets and parsing the document are left out; the flush is
// the dispatcher poll that sizes and places every queued widget, with the anchor passes it runs.

namespace {

constexpr int kBodyWidth = 800;
constexpr int kRows = 40;
constexpr int kInlinePerRow = 24;

std::string generatedDocument()
{
    std::string html = "<html><body style=\"margin:0;width:800px\">";
    for (int row = 0; row < kRows; ++row) {
        for (int i = 0; i < kInlinePerRow; ++i)
            html += "<span style=\"display:inline-block;width:40px;height:12px;margin-right:2px\"></span>";
        html += "<div style=\"height:20px;margin-top:10px;margin-bottom:20px\"></div>";
    }
    html += "</body></html>";
    return html;
}

UIWidgetPtr htmlWidget(const std::string& id, DisplayType display)
{
    UIWidgetPtr widget = UIWidget::create();
    widget->setHtmlNode(std::make_shared<HtmlNode>());
    widget->setId(id);
    widget->setDisplay(display);
    return widget;
}

// The widgets of the document as the HTML manager leaves them after building: styled, in the
// tree, and queued for their size and placement.
struct Flow
{
    Flow()
    {
        body = htmlWidget("body", DisplayType::Block);
        body->setRect(Rect(0, 0, kBodyWidth, 100000));
        // Left-aligned as the CSS default, not centred as widgets are.
        body->setTextAlign(Fw::AlignmentFlag::TopLeft);
        body->setLayout(std::make_shared<UIAnchorLayout>(body));
        int n = 0;
        for (int row = 0; row < kRows; ++row) {
            for (int i = 0; i < kInlinePerRow; ++i) {
                UIWidgetPtr box = htmlWidget("w" + std::to_string(n++), DisplayType::InlineBlock);
                box->setWidth("40px");
                box->setHeight("12px");
                box->setMarginRight(2);
                add(box);
            }
            UIWidgetPtr block = htmlWidget("w" + std::to_string(n++), DisplayType::Block);
            block->setHeight("20px");
            block->setMarginTop(10);
            block->setMarginBottom(20);
            add(block);
            // An auto width is measured against the body once the block is in it.
            block->setWidth("auto");
        }
        for (const UIWidgetPtr& child : children)
            child->scheduleHtmlTask(PropHtmlPlacementTask);
    }
    ~Flow() { body->destroy(); }

    void add(const UIWidgetPtr& child)
    {
        body->addChild(child);
        children.push_back(child);
    }

    // The bottom of the content, margins included.
    int height() const
    {
        int bottom = 0;
        for (const UIWidgetPtr& child : children)
            bottom = std::max(bottom, child->getRect().y2 + 1 + child->getMarginBottom());
        return bottom;
    }

    UIWidgetPtr body;
    std::vector<UIWidgetPtr> children;
};

// Goal: the flush at most as slow as litehtml's render of the same flow.
void HtmlFlowFlushBesideLiteHtml(benchmark::State& state)
{
    htmlbench::setUpWidgets();

    const std::string html = generatedDocument();
    LiteHtmlContainer container(kBodyWidth);
    htmlbench::BesideLiteHtml timing;
    for (auto _ : state) {
        {
            Flow flow;
            const auto start = std::chrono::steady_clock::now();
            g_dispatcher.poll();
            timing.ownRun(htmlbench::secondsSince(start), flow.height());
        }
        // The released widgets' last deferred work.
        g_dispatcher.poll();
        timing.renderPeer(container, html, kBodyWidth);
    }
    g_dispatcher.poll();
    g_lua.closeState();
    // The heights of both layouts, side by side: here a line is as high as its boxes and an inline
    // line after a block starts at its border, while litehtml's lines take the font's 16 pixels and
    // keep the block's bottom margin.
    timing.report(state);
}
BENCHMARK(HtmlFlowFlushBesideLiteHtml)->Unit(benchmark::kMillisecond)->Iterations(benchquick::pick(30, 2));

} // namespace
