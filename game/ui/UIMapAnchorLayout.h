#pragma once

#include "engine/ui/UIAnchorLayout.h"
#include "game/base/Position.h"
#include "game/ui/declarations.h"

#include <vector>

// The anchor layout of a minimap widget: besides the anchors to widgets it holds position anchors,
// which hook a child's edge to the square a map position covers in the minimap, so the children
// move with the camera and the zoom. Made and owned by its minimap; logic thread only.
class UIMapAnchorLayout : public UIAnchorLayout
{
public:
    using UIAnchorLayout::UIAnchorLayout;

    // Adds a position anchor to the widget's group (made when missing), replacing the anchor on the
    // same anchored edge, and re-lays the children; a null widget changes nothing.
    void addPositionAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const Position& position,
                           Fw::AnchorEdge hookedEdge);
    // Shares the anchor groups that `other` holds for these widgets, so that this layout can take
    // its place as the parent's layout without the children losing their anchors.
    void takeAnchors(const UIAnchorLayout& other, const std::vector<UIWidgetPtr>& widgets);
};
