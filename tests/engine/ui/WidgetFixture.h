#pragma once

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/engine/ui/RecordingLayout.h"
#include "tests/engine/ui/TextLayoutRecorder.h"
#include "tests/engine/ui/UIManagerTestPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A widget class that counts its live objects, for the lifetime checks.
class CountedWidget : public UIWidget
{
public:
    CountedWidget() { ++s_alive; }
    ~CountedWidget() override { --s_alive; }
    static inline int s_alive = 0;
};

// A fresh script state with the widget classes, a dispatcher polled by the test and g_ui
// initialised, the pointer away from every widget. Layouts that the test makes with recordLayout
// write what the widget core asks of them.
class WidgetTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a chunk under a protected call and leaves its results on the stack.
    int run(const std::string& code, const std::string& chunkName = "@/test.lua", int numRets = -1)
    {
        g_lua.loadBuffer(code, chunkName);
        return g_lua.safeCall(0, numRets);
    }
    std::string eval(const std::string& expression)
    {
        g_lua.evaluateExpression(expression, "@/test.lua");
        return g_lua.popString();
    }
    void setGlobal(const char* name, const UIWidgetPtr& widget)
    {
        g_lua.pushObject(widget);
        g_lua.setGlobal(name);
    }

    // One poll of g_dispatcher: due events, then the deferred ones.
    void poll() { g_dispatcher.poll(); }

    // The calls recorded since the last take, then the HTML tasks the made widgets are queued for
    // ("size", "place"; the marks are taken off), then forgets them.
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> taken = m_layouts.take();
        taken.insert(taken.end(), m_calls.begin(), m_calls.end());
        m_calls.clear();
        for (const UIWidgetPtr& widget : m_made) {
            std::string kinds;
            if (widget->hasProp(PropHtmlSizeTask))
                kinds += " size";
            if (widget->hasProp(PropHtmlPlacementTask))
                kinds += " place";
            if (!kinds.empty())
                taken.push_back("task " + widget->getId() + kinds);
            widget->setProp(static_cast<FlagProp>(PropHtmlSizeTask | PropHtmlPlacementTask), false);
        }
        return taken;
    }
    // The ids of the widgets, in order.
    static std::vector<std::string> ids(const std::deque<UIWidgetPtr>& widgets);
    static std::vector<int> indices(const std::deque<UIWidgetPtr>& widgets);
    static std::string name(const UIWidgetPtr& widget) { return widget ? widget->getId() : "nil"; }

    // A widget with the given id, destroyed at the end of the test: trees hold themselves (parents
    // and children own each other) until destruction breaks them.
    UIWidgetPtr make(const std::string& id);
    template<class W> std::shared_ptr<W> track(std::shared_ptr<W> widget)
    {
        m_made.push_back(widget);
        return widget;
    }
    // Gives the widget a recording anchor layout named "#1", "#2"... in the order they are made.
    std::shared_ptr<RecordingLayout> recordLayout(const UIWidgetPtr& widget);

    // Calls the test's own widget classes write.
    std::vector<std::string> m_calls;
    std::vector<UIWidgetPtr> m_made;
    RecordingLayout::Log m_layouts;
};
