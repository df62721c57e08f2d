#pragma once

#include "engine/ui/UIAnchor.h"
#include "game/base/Position.h"

// An anchor of a child of a minimap widget hooked to the square of a map position: the hooked widget
// is always the minimap itself, and the hooked point an edge or centre of the square's rectangle
// there (0 while the square is not shown). Held by the anchor group in the minimap's layout; logic
// thread only.
class UIPositionAnchor : public UIAnchor
{
public:
    UIPositionAnchor(Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
        : UIAnchor(anchoredEdge, "", hookedEdge), m_hookedPosition(hookedPosition)
    {
    }

    UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) override;
    int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) override;

    const Position& getHookedPosition() const { return m_hookedPosition; }

private:
    Position m_hookedPosition;
};
