#pragma once

#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "game/session/Client.h"

#include <algorithm>
#include <mutex>
#include <vector>

// The live widgets of one kind that share world objects with the map. The first widget installs
// the kind's update as a preLoad step of the client, which runs it on the logic thread before the
// pool jobs start; widgets join on construction and leave on destruction.
template<class Widget> class LiveWidgets
{
public:
    void add(Widget* widget, void (*update)())
    {
        std::call_once(m_installed, [update] { g_client.addPreLoadStep(update); });
        const std::lock_guard lock(m_mutex);
        m_widgets.push_back(widget);
    }

    void remove(Widget* widget)
    {
        const std::lock_guard lock(m_mutex);
        m_widgets.erase(std::remove(m_widgets.begin(), m_widgets.end(), widget), m_widgets.end());
    }

    // Calls fn on every live widget, holding the lock.
    template<class Fn> void forEach(const Fn& fn)
    {
        const std::lock_guard lock(m_mutex);
        for (Widget* widget : m_widgets)
            fn(*widget);
    }

private:
    std::once_flag m_installed;
    std::mutex m_mutex;
    std::vector<Widget*> m_widgets;
};

// True on the logic thread, and on every thread while no logic loop runs (start-up, the tests),
// where everything runs on one thread.
inline bool onLogicThread()
{
    const int16_t logic = g_eventThreadId.load();
    return logic == -1 || logic == int16_t(stdext::getThreadId());
}
