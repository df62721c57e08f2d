/*
 * Routes input events to widgets and keeps track of which widgets are pressed, dragged and
 * hovered. Key events go to the keyboard receiver, while a mouse event gathers a list of widgets
 * at the pointer and offers itself down that list until a handler returns true. The handlers share
 * state: a press sets m_pressedWidget, a long enough move makes it m_draggingWidget, and a release
 * ends the drag before it clears the press. HTML widgets are tracked as whole lists beside the
 * single pressed and hovered widget. Hover is recomputed at once on a move and deferred through
 * the dispatcher when a widget appears.
 */
#include "engine/ui/UIManager.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/InputEvent.h"
#include "engine/core/PlatformWindow.h"
#include "engine/core/Rect.h"
#include "engine/ui/UIWidget.h"

#include <algorithm>
#include <cmath>

namespace {

bool contains(const std::deque<UIWidgetPtr>& list, const UIWidgetPtr& widget)
{
    return std::find(list.begin(), list.end(), widget) != list.end();
}

} // namespace

// Key events are dropped while there is no keyboard receiver, and event types without a case here
// are ignored.
void UIManager::inputEvent(const InputEvent& event)
{
    switch (event.type) {
    case Fw::InputEventType::KeyText:
        if (m_keyboardReceiver)
            m_keyboardReceiver->propagateOnKeyText(event.keyText);
        break;
    case Fw::InputEventType::KeyDown:
        if (m_keyboardReceiver)
            m_keyboardReceiver->propagateOnKeyDown(uint8_t(event.keyCode), event.keyboardModifiers);
        break;
    case Fw::InputEventType::KeyPress:
        if (m_keyboardReceiver)
            m_keyboardReceiver->propagateOnKeyPress(uint8_t(event.keyCode), event.keyboardModifiers,
                                                    event.autoRepeatTicks);
        break;
    case Fw::InputEventType::KeyUp:
        if (m_keyboardReceiver)
            m_keyboardReceiver->propagateOnKeyUp(uint8_t(event.keyCode), event.keyboardModifiers);
        break;
    case Fw::InputEventType::MousePress:
        onMousePress(event);
        break;
    case Fw::InputEventType::MouseRelease:
        onMouseRelease(event);
        break;
    case Fw::InputEventType::MouseMove:
        onMouseMove(event);
        break;
    case Fw::InputEventType::MouseWheel:
        onMouseWheel(event);
        break;
    default:
        break;
    }
}

void UIManager::onMousePress(const InputEvent& event)
{
    if (!m_mouseReceiver)
        return;
    std::deque<UIWidgetPtr> list;
    m_mouseReceiver->propagateOnMouseEvent(event.mousePos, list, false);

    if (event.mouseButton == Fw::MouseButton::Left && !m_mouseReceiver->isHidden()) {
        UIWidgetPtr child = m_mouseReceiver->recursiveGetChildByPos(event.mousePos, false);
        // Read before a disabled child is dropped: a disabled HTML widget still takes the HTML
        // path, with an empty list, so the widgets pressed before it are released.
        const bool onHtml = child && child->isOnHtml();
        if (child && child->isDisabled())
            child = nullptr;
        if (onHtml)
            updatePressedWidgetHTML(child ? std::deque<UIWidgetPtr>(list.begin(), list.end())
                                          : std::deque<UIWidgetPtr>(),
                                    event.mousePos, true);
        else
            updatePressedWidget(child, event.mousePos, true);
    }

    // Every widget up to and including the one that consumes the press is asked to take focus;
    // those after it are left alone. This loop runs for all buttons, unlike the pressed state
    // above.
    for (const UIWidgetPtr& widget : list) {
        widget->recursiveFocus(Fw::FocusReason::Mouse);
        if (widget->onMousePress(event.mousePos, event.mouseButton))
            break;
    }
}

void UIManager::onMouseRelease(const InputEvent& event)
{
    if (!m_mouseReceiver)
        return;
    const bool left = event.mouseButton == Fw::MouseButton::Left;
    bool clicks = false;
    bool consumed = false;
    // The result is what the dragged widget's onDragLeave returned. True means that the drag used
    // up this release, so no widget gets onMouseRelease and no click follows.
    if (m_draggingWidget && left)
        consumed = updateDraggingWidget(nullptr, event.mousePos);

    if (!consumed) {
        std::deque<UIWidgetPtr> list;
        m_mouseReceiver->propagateOnMouseEvent(event.mousePos, list, false);
        // The pressed widget hears of the release first, even when the pointer has left it. Its
        // own entry is erased before it is put in front, so that it is not called twice.
        if (m_pressedWidget) {
            if (const auto it = std::find(list.begin(), list.end(), m_pressedWidget); it != list.end())
                list.erase(it);
            list.push_front(m_pressedWidget);
        }
        // The list holds its own shares: a handler may destroy the widgets it names.
        for (const UIWidgetPtr& widget : list)
            if (widget->onMouseRelease(event.mousePos, event.mouseButton))
                break;
        // Clicks follow even if a handler consumed the release; a consumed drag is what suppresses
        // them.
        clicks = true;
    }

    // Tested afresh, because the release handlers above may have changed the field.
    if (m_pressedWidget && left) {
        if (m_pressedWidget->isOnHtml())
            updatePressedWidgetHTML({}, event.mousePos, clicks);
        else
            updatePressedWidget(nullptr, event.mousePos, clicks);
    }
}

void UIManager::onMouseMove(const InputEvent& event)
{
    if (m_pressedWidget && m_pressedWidget->isDraggable() && m_pressedWidget != m_draggingWidget) {
        // The distance is taken from the click position, not from the previous move, so slow
        // movement adds up. A delta of (3, 4) gives 5, which is then compared with DragThreshold.
        const Point delta = event.mousePos - m_pressedWidget->getLastClickPosition();
        const float distance = std::sqrt(float(delta.x * delta.x + delta.y * delta.y));
        // The drag starts at the position before this move; the onDragMove call below then
        // delivers the move itself, so its distance is not lost.
        if (distance >= DragThreshold)
            updateDraggingWidget(m_pressedWidget, event.mousePos - event.mouseMoved);
    }

    updateHoveredWidget(true);

    // The dragged widget comes first, then the pressed one, then those the mouse receiver
    // collects; a true result ends the chain. The local copies keep each widget alive if its
    // handler clears the field.
    if (const UIWidgetPtr dragging = m_draggingWidget)
        if (dragging->onDragMove(event.mousePos, event.mouseMoved))
            return;
    if (const UIWidgetPtr pressed = m_pressedWidget)
        if (pressed->onMouseMove(event.mousePos, event.mouseMoved))
            return;

    if (!m_mouseReceiver)
        return;
    std::deque<UIWidgetPtr> list;
    m_mouseReceiver->propagateOnMouseMove(event.mousePos, event.mouseMoved, list);
    for (const UIWidgetPtr& widget : list)
        if (widget->onMouseMove(event.mousePos, event.mouseMoved))
            break;
}

// Starts from the root widget rather than the mouse receiver, so the wheel also reaches widgets
// outside the receiver's subtree.
void UIManager::onMouseWheel(const InputEvent& event)
{
    if (!m_rootWidget)
        return;
    std::deque<UIWidgetPtr> list;
    m_rootWidget->propagateOnMouseEvent(event.mousePos, list, false);
    for (const UIWidgetPtr& widget : list)
        if (widget->onMouseWheel(event.mousePos, event.wheelDirection))
            break;
}

// Swaps the pressed widget before calling anything, so an onClick handler already sees the new
// value of m_pressedWidget, which is null on a release. The click needs clickedPos inside the old
// widget: releasing outside it cancels the click but still updates its state.
void UIManager::updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos, bool fireClicks)
{
    const UIWidgetPtr oldPressedWidget = std::exchange(m_pressedWidget, newPressedWidget);
    // The argument may be the field a handler clears: keep the new widget alive through the calls.
    const UIWidgetPtr pressed = newPressedWidget;

    if (fireClicks && oldPressedWidget && !oldPressedWidget->isDisabled() &&
        oldPressedWidget->getRect().contains(clickedPos))
        oldPressedWidget->onClick(clickedPos);

    if (pressed)
        pressed->updateState(Fw::WidgetState::Pressed);
    if (oldPressedWidget)
        oldPressedWidget->updateState(Fw::WidgetState::Pressed);
}

void UIManager::updatePressedWidgetHTML(const std::deque<UIWidgetPtr>& widgets, const Point& clickedPos,
                                        bool fireClicks)
{
    const std::deque<UIWidgetPtr> oldList = std::exchange(m_htmlPressedWidgets, widgets);
    const std::deque<UIWidgetPtr> newList = m_htmlPressedWidgets;
    // The front widget stands for the whole list in the single field, which is what the release
    // and drag code test.
    m_pressedWidget = newList.empty() ? nullptr : newList.front();

    for (const UIWidgetPtr& widget : newList)
        if (!widget->isDisabled())
            widget->updateState(Fw::WidgetState::Pressed, true);

    for (auto it = oldList.rbegin(); it != oldList.rend(); ++it) {
        const UIWidgetPtr& widget = *it;
        if (fireClicks && !widget->isDisabled() && widget->getRect().contains(clickedPos))
            widget->onClick(clickedPos);
        widget->updateState(Fw::WidgetState::Pressed, false);
    }
}

// Ends the current drag, if there is one, and then tries to start the new one; a null
// draggingWidget just ends it. The result is true if onDragLeave returned true or the new drag was
// accepted.
bool UIManager::updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos)
{
    const UIWidgetPtr newDragging = draggingWidget;
    // The field is emptied before the callbacks, so drop and leave handlers run with no drag in
    // progress.
    const UIWidgetPtr oldDragging = std::exchange(m_draggingWidget, nullptr);
    bool accepted = false;

    if (oldDragging) {
        UIWidgetPtr droppedWidget;
        // A null position skips the search for a drop target, and onDragLeave then receives a null
        // widget. Otherwise the first candidate whose onDrop returns true takes the drop.
        if (!clickedPos.isNull() && m_rootWidget) {
            for (const UIWidgetPtr& candidate : m_rootWidget->recursiveGetChildrenByPos(clickedPos)) {
                if (candidate->onDrop(oldDragging, clickedPos)) {
                    droppedWidget = candidate;
                    break;
                }
            }
        }
        accepted = oldDragging->onDragLeave(droppedWidget, clickedPos);
        oldDragging->updateState(Fw::WidgetState::Dragging);
    }

    // A widget that refuses onDragEnter is not stored, so onMouseMove asks it again at the next
    // move while it stays pressed and beyond the threshold.
    if (newDragging && newDragging->onDragEnter(clickedPos)) {
        m_draggingWidget = newDragging;
        newDragging->updateState(Fw::WidgetState::Dragging);
        accepted = true;
    }
    return accepted;
}

void UIManager::onWidgetAppear(const UIWidgetPtr& widget)
{
    if (widget && widget->getRect().contains(g_window.getMousePosition()))
        updateHoveredWidget(false);
}

// At most one update is marked as pending, so several widgets appearing together share it. A call
// with now set runs at once; an event already queued is not cancelled and simply recomputes later.
void UIManager::updateHoveredWidget(bool now)
{
    if (m_hoverUpdateScheduled) {
        if (now)
            runHoveredWidgetUpdate();
        return;
    }
    if (now) {
        runHoveredWidgetUpdate();
        return;
    }
    // Returns before the flag is set; a flag with no queued event behind it would block later
    // requests.
    if (g_dispatcher.isDisabled())
        return;
    m_hoverUpdateScheduled = true;
    g_dispatcher.deferEvent([this] { runHoveredWidgetUpdate(); });
}

void UIManager::runHoveredWidgetUpdate()
{
    if (!m_rootWidget)
        return;
    // Cleared before any handler runs, so that a hover handler that makes another widget appear
    // can schedule a new update.
    m_hoverUpdateScheduled = false;
    const Point mousePos = g_window.getMousePosition();

    UIWidgetPtr candidate = m_rootWidget->recursiveGetChildByPos(mousePos, false);

    if (candidate && candidate->isOnHtml()) {
        std::deque<UIWidgetPtr> list;
        if (m_mouseReceiver)
            m_mouseReceiver->propagateOnMouseEvent(mousePos, list, false);
        const std::deque<UIWidgetPtr> oldList = m_htmlHoveredWidgets;
        const std::deque<UIWidgetPtr> newList(list.begin(), list.end());
        // Only differences are reported: going from {a, b} to {b, c}, a is left, b is untouched
        // and c is entered. Leaving runs through the list backwards, entering forwards.
        for (auto it = oldList.rbegin(); it != oldList.rend(); ++it) {
            if (contains(newList, *it))
                continue;
            (*it)->updateState(Fw::WidgetState::Hover, false);
            (*it)->onHoverChange(false);
        }
        for (const UIWidgetPtr& widget : newList) {
            if (widget->isDisabled() || contains(oldList, widget))
                continue;
            widget->updateState(Fw::WidgetState::Hover, true);
            widget->onHoverChange(true);
        }
        m_htmlHoveredWidgets = newList;
    } else if (!m_htmlHoveredWidgets.empty()) {
        // The pointer is no longer on an HTML widget, so the whole remembered list is left.
        const std::deque<UIWidgetPtr> oldList = std::exchange(m_htmlHoveredWidgets, {});
        for (auto it = oldList.rbegin(); it != oldList.rend(); ++it) {
            (*it)->updateState(Fw::WidgetState::Hover, false);
            (*it)->onHoverChange(false);
        }
    }

    if (candidate && candidate->isDisabled())
        candidate = nullptr;
    if (candidate == m_hoveredWidget)
        return;
    const UIWidgetPtr oldHovered = std::exchange(m_hoveredWidget, candidate);
    if (oldHovered) {
        // HTML widgets get their Hover state from the list handling above, so here it is updated
        // just for the others.
        if (!oldHovered->isOnHtml())
            oldHovered->updateState(Fw::WidgetState::Hover);
        oldHovered->onHoverChange(false);
    }
    if (candidate) {
        if (!candidate->isOnHtml())
            candidate->updateState(Fw::WidgetState::Hover);
        candidate->onHoverChange(true);
    }
}
