#pragma once

#include "bench/LiteHtmlContainer.h"
#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

// What the HTML layout benchmarks share: the widget layer set up as the application sets it up, and
// the timing of a flush beside litehtml's render of the same document.
namespace htmlbench {

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Widgets with their script classes; close the Lua state at the end.
inline void setUpWidgets()
{
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    g_lua.init();
    uibindings::registerWidgetClasses();
    g_dispatcher.poll();
}

// The fastest of the runs of each side, so that other work on the machine weighs on neither, and
// the height each layout gave the document.
struct BesideLiteHtml
{
    void ownRun(double seconds, int height)
    {
        own = std::min(own, seconds);
        ownHeight = height;
    }

    void renderPeer(LiteHtmlContainer& container, const std::string& html, int width)
    {
        litehtml::document::ptr document = container.load(html);
        const auto start = std::chrono::steady_clock::now();
        document->render(width);
        peer = std::min(peer, secondsSince(start));
        peerHeight = document->height();
    }

    // Goal: the flush at most as slow as the render.
    void report(benchmark::State& state) const
    {
        state.counters["flush_ms"] = own * 1e3;
        state.counters["litehtml_ms"] = peer * 1e3;
        state.counters["ratio"] = own / peer;
        state.counters["goal"] = 1.0;
        state.counters["height"] = ownHeight;
        state.counters["litehtml_height"] = peerHeight;
    }

    double own = 1e9;
    double peer = 1e9;
    int ownHeight = 0;
    int peerHeight = 0;
};

} // namespace htmlbench
