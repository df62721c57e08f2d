#pragma once

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UIWidgetSeams.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/engine/ui/TextLayoutRecorder.h"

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
// clock, real polls of g_dispatcher, and seams that record what the widget asks of the layouts and
// the UI manager. Layouts are stand-ins known by name only: the widget passes them to the seams and
// never looks inside. Every widget made through the fixture is destroyed at the end, which breaks
// the parent-child ownership cycles.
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
        installRecordingSeams();
    }

    void TearDown() override
    {
        for (const UIWidgetPtr& widget : m_widgets)
            if (!widget->isDestroyed())
                widget->destroy();
        g_dispatcher.poll();
        m_widgets.clear();
        UIWidget::seams() = UIWidgetSeams();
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

    // A stand-in layout; anchor layouts answer the anchor-layout test of the widget.
    UILayoutPtr makeLayout(const std::string& name, bool anchors = false)
    {
        auto owner = std::make_shared<std::string>(name);
        UILayoutPtr layout(owner, reinterpret_cast<UILayout*>(owner.get()));
        m_layoutNames[layout.get()] = name;
        if (anchors)
            m_anchorLayouts[layout.get()] = UIAnchorLayoutPtr(owner, reinterpret_cast<UIAnchorLayout*>(owner.get()));
        return layout;
    }

    std::string layoutName(const void* layout) const
    {
        const auto it = m_layoutNames.find(layout);
        return it == m_layoutNames.end() ? "?" : it->second;
    }

    static std::string widgetName(const UIWidgetPtr& widget) { return widget ? widget->getId() : "null"; }

    void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }

    // Calls of the seams, in order.
    std::vector<std::string> calls;
    // The anchor group the layout answers for each widget id.
    std::map<std::string, std::vector<UIWidgetSeams::AnchorEntry>> anchorGroups;
    bool debugBoxes = false;

private:
    void installRecordingSeams()
    {
        UIWidgetSeams& seams = UIWidget::seams();
        seams.layoutUpdate = [this](const UILayoutPtr& layout) {
            calls.push_back("update " + layoutName(layout.get()));
        };
        seams.layoutUpdateLater = [this](const UILayoutPtr& layout) {
            calls.push_back("updateLater " + layoutName(layout.get()));
        };
        seams.layoutDisableUpdates = [this](const UILayoutPtr& layout) {
            calls.push_back("disable " + layoutName(layout.get()));
        };
        seams.layoutEnableUpdates = [this](const UILayoutPtr& layout) {
            calls.push_back("enable " + layoutName(layout.get()));
        };
        seams.layoutDetach = [this](const UILayoutPtr& layout) {
            calls.push_back("detach " + layoutName(layout.get()));
        };
        seams.layoutSetParent = [this](const UILayoutPtr& layout, const UIWidgetPtr& widget) {
            calls.push_back("setParent " + layoutName(layout.get()) + " " + widgetName(widget));
        };
        seams.layoutAddWidget = [this](const UILayoutPtr& layout, const UIWidgetPtr& widget) {
            calls.push_back("add " + layoutName(layout.get()) + " " + widgetName(widget));
        };
        seams.layoutRemoveWidget = [this](const UILayoutPtr& layout, const UIWidgetPtr& widget) {
            calls.push_back("remove " + layoutName(layout.get()) + " " + widgetName(widget));
        };
        seams.asAnchorLayout = [this](const UILayoutPtr& layout) -> UIAnchorLayoutPtr {
            const auto it = m_anchorLayouts.find(layout.get());
            return it == m_anchorLayouts.end() ? nullptr : it->second;
        };
        seams.addAnchor = [this](const UIAnchorLayoutPtr& layout, const UIWidgetPtr& widget,
                                 Fw::AnchorEdge anchoredEdge, std::string_view hookedId, Fw::AnchorEdge hookedEdge) {
            calls.push_back(fmt::format("addAnchor {} {} {} {} {}", layoutName(layout.get()), widgetName(widget),
                                        int(anchoredEdge), hookedId, int(hookedEdge)));
        };
        seams.removeAnchors = [this](const UIAnchorLayoutPtr& layout, const UIWidgetPtr& widget) {
            calls.push_back("removeAnchors " + layoutName(layout.get()) + " " + widgetName(widget));
        };
        seams.readAnchorGroup = [this](const UIAnchorLayoutPtr&, const UIWidgetPtr& widget,
                                       std::vector<UIWidgetSeams::AnchorEntry>& anchors) {
            const auto it = anchorGroups.find(widget->getId());
            if (it == anchorGroups.end())
                return false;
            anchors = it->second;
            return true;
        };
        seams.updateHoveredWidget = [this](bool now) { calls.push_back(now ? "hover now" : "hover later"); };
        seams.isDrawingDebugBoxes = [this] { return debugBoxes; };
    }

    std::vector<UIWidgetPtr> m_widgets;
    std::set<std::type_index> m_testClasses;
    std::map<const void*, std::string> m_layoutNames;
    std::map<const void*, UIAnchorLayoutPtr> m_anchorLayouts;
};
