#pragma once

#include "engine/core/PlatformWindow.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"

#include <deque>
#include <utility>
#include <vector>

// The window's stored pointer position, which the hover updates read, moved as the window's own
// motion handling moves it; the window itself stays closed and has no input handler.
struct WindowPointer : PlatformWindow
{
    static void moveTo(const Point& position)
    {
        (g_window.*(&WindowPointer::processMouseMove))(position.x, position.y);
    }
};

// Reaches into g_ui for the widget tests: stands a widget in the roles that only the input routing
// gives (hovered, pressed, dragged, the HTML chains) and reads what the widget core handed back.
struct UIManagerTestPeer
{
    static void setHovered(const UIWidgetPtr& widget) { g_ui.m_hoveredWidget = widget; }
    static void setPressed(const UIWidgetPtr& widget) { g_ui.m_pressedWidget = widget; }
    static void setDragging(const UIWidgetPtr& widget) { g_ui.m_draggingWidget = widget; }
    static std::deque<UIWidgetPtr>& htmlHovered() { return g_ui.m_htmlHoveredWidgets; }
    static std::deque<UIWidgetPtr>& htmlPressed() { return g_ui.m_htmlPressedWidgets; }
    static const std::vector<UIWidgetPtr>& destroyedWidgets() { return g_ui.m_destroyedWidgets; }
    // Whether a later hover update was asked for since the last take; the mark comes off, so the
    // next request queues one again (the queued one still runs at the next poll).
    static bool takeHoverRequest() { return std::exchange(g_ui.m_hoverUpdateScheduled, false); }
};
