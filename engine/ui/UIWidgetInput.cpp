// Input notifications of UIWidget: the default notifications raise the script field of their
// name; the key propagations walk the chain of focused children and the mouse collection gathers
// the widgets under a point for the UI manager.
#include "engine/ui/UIWidget.h"

#include "engine/core/Clock.h"
#include "engine/script/LuaEvents.h"

#include <absl/container/inlined_vector.h>

#include <vector>

namespace {

// A second left press within this many milliseconds of the first is a double click.
constexpr int64_t DoubleClickMillis = 200;

} // namespace

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    if (isTextWrap() && oldRect.size() != newRect.size())
        updateText();
    // Binding a child runs layouts, whose script hooks may change the children: they are walked
    // in a copy, made only when there are any (most changed widgets of a page are leaves).
    if (!m_children.empty())
        for (const UIWidgetPtr& child : getChildren())
            if (!child->isHidden() && !child->isAnchored())
                child->bindRectToParent();
    callLuaField("onGeometryChange", newRect, oldRect);
    repaint();
}

void UIWidget::onLayoutUpdate()
{
    callLuaField("onLayoutUpdate");
}

void UIWidget::onHoverChange(bool hovered)
{
    callLuaField("onHoverChange", hovered);
}

void UIWidget::onVisibilityChange(bool visible)
{
    if (!isAnchored())
        bindRectToParent();
    callLuaField("onVisibilityChange", visible);
}

bool UIWidget::onDragEnter(const Point& mousePos)
{
    return callLuaField<bool>("onDragEnter", mousePos);
}

bool UIWidget::onDragLeave(UIWidgetPtr droppedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDragLeave", droppedWidget, mousePos);
}

bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onDragMove", mousePos, mouseMoved);
}

bool UIWidget::onDrop(UIWidgetPtr draggedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDrop", draggedWidget, mousePos);
}

bool UIWidget::onKeyText(std::string_view keyText)
{
    return callLuaField<bool>("onKeyText", keyText);
}

bool UIWidget::onKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyDown", keyCode, keyboardModifiers);
}

bool UIWidget::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    return callLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::onKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyUp", keyCode, keyboardModifiers);
}

bool UIWidget::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (button == Fw::MouseButton::Left) {
        if (m_clickTimer.isStopped() || m_clickTimer.ticksElapsed() > DoubleClickMillis) {
            m_clickTimer.restart();
            m_lastClickPosition = mousePos;
        } else {
            // A handled double click keeps the timer running from the first click.
            if (onDoubleClick(mousePos))
                return true;
            m_clickTimer.stop();
            m_lastClickPosition = mousePos;
        }
    }
    return callLuaField<bool>("onMousePress", mousePos, button);
}

bool UIWidget::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return callLuaField<bool>("onMouseRelease", mousePos, button);
}

bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onMouseMove", mousePos, mouseMoved);
}

bool UIWidget::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction)
{
    return callLuaField<bool>("onMouseWheel", mousePos, direction);
}

bool UIWidget::onClick(const Point& mousePos)
{
    return callLuaField<bool>("onClick", mousePos);
}

bool UIWidget::onDoubleClick(const Point& mousePos)
{
    return callLuaField<bool>("onDoubleClick", mousePos);
}

// The focused chain below this widget is copied first, so handlers may change the children
// while the event travels.
template<typename Propagate, typename Offer>
bool UIWidget::propagateKeyEvent(const Propagate& propagate, const Offer& offer)
{
    absl::InlinedVector<UIWidgetPtr, 4> focusedChildren;
    for (const UIWidgetPtr& child : m_children)
        if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->isFocused())
            focusedChildren.push_back(child);
    for (const UIWidgetPtr& child : focusedChildren)
        if (propagate(*child))
            return true;
    return offer();
}

bool UIWidget::propagateOnKeyText(std::string_view keyText)
{
    return propagateKeyEvent([&](UIWidget& child) { return child.propagateOnKeyText(keyText); },
                             [&] { return onKeyText(keyText); });
}

bool UIWidget::propagateOnKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    return propagateKeyEvent([&](UIWidget& child) { return child.propagateOnKeyDown(keyCode, keyboardModifiers); },
                             [&] { return onKeyDown(keyCode, keyboardModifiers); });
}

bool UIWidget::propagateOnKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    return propagateKeyEvent(
        [&](UIWidget& child) { return child.propagateOnKeyPress(keyCode, keyboardModifiers, autoRepeatTicks); },
        [&] {
            // Each widget filters key repeats by its own delay.
            if (autoRepeatTicks != 0 && autoRepeatTicks < m_autoRepeatDelay)
                return false;
            return onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks);
        });
}

bool UIWidget::propagateOnKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    return propagateKeyEvent([&](UIWidget& child) { return child.propagateOnKeyUp(keyCode, keyboardModifiers); },
                             [&] { return onKeyUp(keyCode, keyboardModifiers); });
}

bool UIWidget::propagateOnMouseEvent(const Point& mousePos, std::deque<UIWidgetPtr>& widgetList,
                                     bool checkContainsPoint)
{
    // Depth first over an explicit stack (trees built from documents nest far deeper than native
    // frames allow). Each entry holds how many of its children, counted from the last, are left
    // and whether one of them made the collection final.
    struct Level
    {
        UIWidget* widget;
        size_t remaining;
        bool checkContainsPoint;
        bool final;
    };
    std::vector<Level> levels;
    const auto enter = [&](UIWidget& widget, bool check) {
        if (!widget.isClipping() || widget.containsPaddingPoint(mousePos))
            levels.push_back({&widget, widget.m_children.size(), check, false});
    };
    enter(*this, checkContainsPoint);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (!level.final && level.remaining > 0) {
            UIWidget& child = *level.widget->m_children[--level.remaining];
            if (child.isExplicitlyEnabled() && child.isExplicitlyVisible())
                enter(child, true);
            continue;
        }
        UIWidget& widget = *level.widget;
        bool result = level.final;
        if (!level.checkContainsPoint || widget.containsPoint(mousePos)) {
            widgetList.push_back(widget.selfPointer());
            // Phantom and HTML widgets let the search go on into the siblings beneath them.
            result = (!widget.isPhantom() && !widget.isOnHtml()) || level.final || widget.isDraggable();
        }
        levels.pop_back();
        if (levels.empty())
            return result;
        if (result)
            levels.back().final = true;
    }
    return false;
}
