#pragma once

#include "engine/core/EventDispatcher.h"
#include "engine/core/PlatformWindow.h"

#include <chrono>
#include <functional>
#include <thread>

// Polls `window` and the logic dispatcher until `done` holds or five seconds pass; false on the
// time limit. Window tests wait this way for what the X server sends back.
inline bool pumpWindowUntil(PlatformWindow& window, const std::function<bool()>& done)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        window.poll();
        g_dispatcher.poll();
        if (done())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}
