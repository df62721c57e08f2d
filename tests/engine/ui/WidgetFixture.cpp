#include "tests/engine/ui/WidgetFixture.h"

#include "engine/core/Platform.h"
#include "engine/script/LuaBinder.h"
#include "engine/ui/UIManager.h"

#include <fmt/format.h>

void WidgetTest::SetUp()
{
    g_lua.init();
    uibindings::registerWidgetClasses();
    g_lua.registerClass<CountedWidget, UIWidget>();
    g_lua.bindClassStaticFunction<CountedWidget>("create", [] { return std::make_shared<CountedWidget>(); });
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    CountedWidget::s_alive = 0;
    g_ui.init();
    // No widget lies under the pointer unless a test puts it there.
    WindowPointer::moveTo({-100, -100});
}

void WidgetTest::TearDown()
{
    for (const UIWidgetPtr& widget : m_made)
        if (!widget->isDestroyed())
            widget->destroy();
    m_made.clear();
    m_layouts = {};
    // Other suites of this program count on the pointer where the window starts it.
    WindowPointer::moveTo({0, 0});
    // Trees the tests left behind are broken up before the state closes.
    g_ui.terminate();
    g_dispatcher.poll();
    g_lua.closeState();
}

std::shared_ptr<RecordingLayout> WidgetTest::recordLayout(const UIWidgetPtr& widget)
{
    return m_layouts.attach(fmt::format("#{}", m_layouts.layouts.size() + 1), widget);
}

std::vector<std::string> WidgetTest::ids(const std::deque<UIWidgetPtr>& widgets)
{
    std::vector<std::string> result;
    for (const UIWidgetPtr& widget : widgets)
        result.push_back(name(widget));
    return result;
}

std::vector<int> WidgetTest::indices(const std::deque<UIWidgetPtr>& widgets)
{
    std::vector<int> result;
    for (const UIWidgetPtr& widget : widgets)
        result.push_back(widget->getChildIndex());
    return result;
}

UIWidgetPtr WidgetTest::make(const std::string& id)
{
    auto widget = track(std::make_shared<UIWidget>());
    widget->setId(id);
    return widget;
}
