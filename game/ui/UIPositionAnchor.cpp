/*
 * Turns an edge of a map square into a coordinate for the anchor layout, asking the minimap for
 * the square's rectangle on each call so that the result follows camera and zoom.
 */
#include "game/ui/UIPositionAnchor.h"

#include "game/ui/UIMinimap.h"

UIWidgetPtr UIPositionAnchor::getHookedWidget(const UIWidgetPtr&, const UIWidgetPtr& parentWidget)
{
    return parentWidget;
}

int UIPositionAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr&)
{
    const auto minimap = std::dynamic_pointer_cast<UIMinimap>(hookedWidget);
    if (!minimap)
        return 0;
    const Rect rect = minimap->getTileRect(m_hookedPosition);
    if (rect.isEmpty())
        return 0;
    // The square's side is at least 1 here, so the halving needs no rounding towards minus infinity.
    const int halfSide = (rect.width() - 1) / 2;
    switch (m_hookedEdge) {
    case Fw::AnchorEdge::Top:
        return rect.y1;
    case Fw::AnchorEdge::Bottom:
        return rect.y2;
    case Fw::AnchorEdge::Left:
        return rect.x1;
    case Fw::AnchorEdge::Right:
        return rect.x2;
    case Fw::AnchorEdge::VerticalCenter:
        return rect.y1 + halfSide;
    case Fw::AnchorEdge::HorizontalCenter:
        return rect.x1 + halfSide;
    case Fw::AnchorEdge::None:
        break;
    }
    return 0;
}
