#include "tests/engine/ui/WidgetFixture.h"

#include "engine/core/Platform.h"
#include "engine/script/LuaBinder.h"

#include <fmt/format.h>

namespace {

RecordedLayout& recorded(const UILayoutPtr& layout)
{
    return *reinterpret_cast<RecordedLayout*>(layout.get());
}

} // namespace

void WidgetTest::SetUp()
{
    g_lua.init();
    uibindings::registerWidgetClasses();
    g_lua.registerClass<CountedWidget, UIWidget>();
    g_lua.bindClassStaticFunction<CountedWidget>("create", [] { return std::make_shared<CountedWidget>(); });
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    CountedWidget::s_alive = 0;

    UIWidgetSeams& seams = UIWidget::seams();
    seams = UIWidgetSeams{};
    seams.rootWidget = [this] { return m_root; };
    seams.mouseReceiver = [this] { return m_mouseReceiver; };
    seams.keyboardReceiver = [this] { return m_keyboardReceiver; };
    seams.setMouseReceiver = [this](const UIWidgetPtr& widget) { m_mouseReceiver = widget; };
    seams.setKeyboardReceiver = [this](const UIWidgetPtr& widget) { m_keyboardReceiver = widget; };
    seams.hoveredWidget = [this] { return m_hovered; };
    seams.pressedWidget = [this] { return m_pressed; };
    seams.draggingWidget = [this] { return m_dragging; };
    seams.onWidgetAppear = [this](const UIWidgetPtr& widget) { m_calls.push_back("appear " + name(widget)); };
    seams.updateHoveredWidget = [this](bool now) { m_calls.push_back(fmt::format("updateHovered {}", now)); };
    seams.updatePressedWidget = [this](const UIWidgetPtr& widget, const Point& at, bool fire) {
        m_pressed = widget;
        m_calls.push_back(fmt::format("updatePressed {} {} {} {}", name(widget), at.x, at.y, fire));
    };
    seams.updateDraggingWidget = [this](const UIWidgetPtr& widget, const Point& at) {
        m_dragging = widget;
        m_calls.push_back(fmt::format("updateDragging {} {} {}", name(widget), at.x, at.y));
    };
    seams.forgetHtmlPressedWidget = [this](const UIWidgetPtr& widget) {
        m_calls.push_back("forgetHtml " + name(widget));
    };
    seams.addDestroyedWidget = [this](const UIWidgetPtr& widget) {
        m_calls.push_back("destroyedList " + name(widget));
    };

    seams.createAnchorLayout = [this](const UIWidgetPtr& widget) -> UILayoutPtr {
        if (!m_recordLayouts)
            return nullptr;
        auto layout = std::make_shared<RecordedLayout>();
        layout->serial = ++m_layoutSerial;
        m_calls.push_back(fmt::format("createAnchorLayout {} #{}", name(widget), layout->serial));
        // The widget core never looks inside a layout; the pointer only travels back to these seams.
        return UILayoutPtr(layout, reinterpret_cast<UILayout*>(layout.get()));
    };
    auto layoutCall = [this](const char* what) {
        return [this, what](const UILayoutPtr& layout) {
            m_calls.push_back(fmt::format("{} #{}", what, recorded(layout).serial));
        };
    };
    seams.layoutAddWidget = [this](const UILayoutPtr& layout, const UIWidgetPtr& child) {
        m_calls.push_back(fmt::format("layoutAdd #{} {}", recorded(layout).serial, name(child)));
    };
    seams.layoutRemoveWidget = [this](const UILayoutPtr& layout, const UIWidgetPtr& child) {
        m_calls.push_back(fmt::format("layoutRemove #{} {}", recorded(layout).serial, name(child)));
    };
    seams.layoutDisableUpdates = layoutCall("disableUpdates");
    seams.layoutEnableUpdates = layoutCall("enableUpdates");
    seams.layoutDetach = layoutCall("detach");
    seams.layoutUpdate = layoutCall("update");
    seams.layoutUpdateLater = layoutCall("updateLater");
}

void WidgetTest::TearDown()
{
    for (const UIWidgetPtr& widget : m_made)
        if (!widget->isDestroyed())
            widget->destroy();
    m_made.clear();
    // Trees the tests left behind are broken up before the state closes.
    for (UIWidgetPtr* held : {&m_root, &m_mouseReceiver, &m_keyboardReceiver, &m_hovered, &m_pressed, &m_dragging})
        held->reset();
    UIWidget::seams() = UIWidgetSeams{};
    g_dispatcher.poll();
    g_lua.closeState();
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
