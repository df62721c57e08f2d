/*
 * Resolves an anchor in two steps: getHookedWidget finds the widget it hangs on, then
 * getHookedPoint gives the coordinate of the hooked edge.
 */
#include "engine/ui/UIAnchor.h"

#include "engine/ui/UIWidget.h"

UIWidgetPtr UIAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget)
{
    if (!parentWidget)
        return nullptr;
    switch (m_hook) {
    case Hook::Parent:
        return parentWidget;
    case Hook::Next:
        return parentWidget->getChildAfter(widget);
    case Hook::Prev:
        return parentWidget->getChildBefore(widget);
    case Hook::Sibling:
        break;
    }
    // Looked up afresh at each call; the anchor holds the id and no pointer to the widget.
    return parentWidget->getChildById(m_hookedWidgetId);
}

int UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget)
{
    // The hooked widget is dereferenced, so callers must rule out a null answer of getHookedWidget
    // first.
    return hookedPoint(*hookedWidget, parentWidget.get(), m_hookedEdge);
}

int UIAnchor::hookedPoint(const UIWidget& hookedWidget, const UIWidget* parentWidget, Fw::AnchorEdge hookedEdge)
{
    if (&hookedWidget == parentWidget)
        return edgePoint(parentWidget->getPaddingRect(), parentWidget->getVirtualOffset(), hookedEdge);
    return edgePoint(hookedWidget.getRect(), Point(), hookedEdge);
}
