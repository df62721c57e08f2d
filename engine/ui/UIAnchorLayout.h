#pragma once

#include "engine/ui/UILayout.h"
#include "engine/ui/WidgetTypes.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <string_view>

// Places each anchored child of its parent by the anchors of its group: the first anchor on an
// axis moves the child, a second one on the same axis stretches it. A child is placed after the
// widgets it hangs on. Holds the anchored children until their anchors are removed. Logic thread
// only.
class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;

    static constexpr std::string_view kRecursiveAnchorMessage =
        "child '{}' of parent widget '{}' is recursively anchored to itself, please fix this";

    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override;
    bool isUIAnchorLayout() override { return true; }

    // Ties the edge of `widget` to the edge of the widget named by `hookedWidgetId`; re-hooks an
    // anchor already on that edge, and the id "none" hooks to nothing.
    void addAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
                   Fw::AnchorEdge hookedEdge);
    void removeAnchors(const UIWidgetPtr& widget);
    void centerIn(const UIWidgetPtr& widget, std::string_view hookedWidgetId);
    void fill(const UIWidgetPtr& widget, std::string_view hookedWidgetId);

    // The widget's group, or null when it has none.
    UIAnchorGroupPtr getAnchorGroup(const UIWidgetPtr& widget) const;

    // Places one anchored widget now, also while updates are disabled, from the rectangles the
    // widgets it hangs on have; true when its rectangle changed. The HTML task places the widgets
    // of a flush one by one this way and passes once at the end.
    bool placeWidget(const UIWidgetPtr& widget);

protected:
    bool internalUpdate() override;
    // Places `widget` by its group, placing the widgets it hangs on first; `first` is the widget
    // the current chain of placements started from (null for a fresh start). True when the
    // widget's rectangle changed.
    virtual bool updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& group, const UIWidgetPtr& first);

    absl::flat_hash_map<UIWidgetPtr, UIAnchorGroupPtr> m_anchorGroups;
    // Counts the changes of the map's membership, so that a pass notices when the placements it
    // causes add or remove groups under its walk.
    uint64_t m_groupsVersion = 0;
    // Set when the current pass met a loop of anchors.
    bool m_loopFound = false;
};
