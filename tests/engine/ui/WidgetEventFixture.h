#pragma once

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UIVerticalLayout.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/engine/ui/RecordingLayout.h"
#include "tests/engine/ui/TextLayoutRecorder.h"
#include "tests/engine/ui/UIManagerTestPeer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <typeindex>
#include <string>
#include <vector>

// A fresh script state in which widgets raise their events into a log kept by the script, a driven
// clock, real polls of g_dispatcher, and layouts that record what the widget asks of them. Every
// widget made through the fixture is destroyed at the end, which breaks the parent-child ownership
// cycles.
class WidgetEventTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_clock.setMicros(0);
        uibindings::registerWidgetClasses();
        run(R"(
            events = {}
            answers = {}
            local function show(v)
                if type(v) == 'table' and v.width then
                    return string.format('{%d,%d,%d,%d}', v.x, v.y, v.width, v.height)
                elseif type(v) == 'table' then
                    return string.format('(%d,%d)', v.x, v.y)
                elseif type(v) == 'userdata' then
                    return v:getId()
                end
                return tostring(v)
            end
            function record(name, ...)
                local parts = {}
                for i = 1, select('#', ...) do parts[#parts + 1] = show(select(i, ...)) end
                events[#events + 1] = name .. '(' .. table.concat(parts, ',') .. ')'
                return answers[name]
            end
        )",
            0);
    }

    void TearDown() override
    {
        for (const UIWidgetPtr& widget : m_widgets)
            if (!widget->isDestroyed())
                widget->destroy();
        g_dispatcher.poll();
        m_widgets.clear();
        layoutLog = {};
        LuaFixture::TearDown();
    }

    // A widget known to the script under `name`, with that id.
    template<typename T = UIWidget> std::shared_ptr<T> make(const std::string& name)
    {
        // Widget classes of the tests are script classes too.
        if constexpr (!std::is_same_v<T, UIWidget>)
            if (m_testClasses.insert(std::type_index(typeid(T))).second)
                g_lua.registerClass<T, UIWidget>();
        auto widget = std::make_shared<T>();
        widget->setId(name);
        m_widgets.push_back(widget);
        g_lua.pushObject(widget);
        g_lua.setGlobal(name);
        return widget;
    }

    // The named widget's script fields record their calls as "name.event(arguments)".
    void watch(const std::string& name, std::initializer_list<const char*> events)
    {
        for (const char* event : events)
            run(fmt::format("{0}.{1} = function(self, ...) return record('{0}.{1}', ...) end", name, event), 0);
    }

    // What the handler of "name.event" answers.
    void answer(const std::string& handler, const std::string& value)
    {
        run(fmt::format("answers['{}'] = {}", handler, value), 0);
    }

    // The events recorded since the last call, separated by blanks.
    std::string takeEvents()
    {
        const std::string events = eval("table.concat(events, ' ')");
        run("events = {}", 0);
        return events;
    }

    // A recording anchor layout of that name, given to no widget yet.
    std::shared_ptr<RecordingLayout> makeLayout(const std::string& name)
    {
        auto layout = std::make_shared<RecordingLayout>(nullptr, name, layoutLog);
        layoutLog.layouts.push_back(layout);
        return layout;
    }
    // A layout of another kind than the anchor layout, which records nothing.
    static UILayoutPtr makeBoxLayout() { return std::make_shared<UIVerticalLayout>(nullptr); }

    static std::string widgetName(const UIWidgetPtr& widget) { return widget ? widget->getId() : "null"; }

    void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }

    // What the recording layouts were asked, in order; takeCalls adds their deferred passes.
    RecordingLayout::Log layoutLog;
    std::vector<std::string>& calls = layoutLog.calls;
    std::vector<std::string> takeCalls() { return layoutLog.take(); }

private:
    std::vector<UIWidgetPtr> m_widgets;
    std::set<std::type_index> m_testClasses;
};
