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
    return parentWidget->getChildById(m_hookedWidgetId);
}

int UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget)
{
    return hookedPoint(*hookedWidget, parentWidget.get(), m_hookedEdge);
}

int UIAnchor::hookedPoint(const UIWidget& hookedWidget, const UIWidget* parentWidget, Fw::AnchorEdge hookedEdge)
{
    Rect rect;
    Point offset;
    if (&hookedWidget == parentWidget) {
        rect = parentWidget->getPaddingRect();
        offset = parentWidget->getVirtualOffset();
    } else
        rect = hookedWidget.getRect();

    switch (hookedEdge) {
    case Fw::AnchorEdge::Top:
        return rect.y1 - offset.y;
    case Fw::AnchorEdge::Bottom:
        return rect.y2 - offset.y;
    case Fw::AnchorEdge::Left:
        return rect.x1 - offset.x;
    case Fw::AnchorEdge::Right:
        return rect.x2 - offset.x;
    case Fw::AnchorEdge::VerticalCenter:
        return rect.y1 + (rect.y2 - rect.y1) / 2 - offset.y;
    case Fw::AnchorEdge::HorizontalCenter:
        return rect.x1 + (rect.x2 - rect.x1) / 2 - offset.x;
    case Fw::AnchorEdge::None:
        break;
    }
    return 0;
}
