#pragma once

#include "engine/ui/UILayout.h"
#include "engine/ui/WidgetTypes.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <string_view>
#include <vector>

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
    // The full pass: every widget placed after the widgets it hangs on.
    bool placeAll();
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

private:
    // What a full pass did, in its order: each widget it placed with the widgets its anchors
    // hooked. The next passes replay it (no look-ups, no shares taken) while the map, the
    // parent's children and ids, every group's anchors and the widgets' kinds stay as they were;
    // only plain anchors of widgets outside HTML documents and not absolutely positioned are
    // replayed, in a pass that met no loop.
    struct PlannedAnchor
    {
        const UIWidget* hooked;
        Fw::AnchorEdge anchoredEdge;
        Fw::AnchorEdge hookedEdge;
    };
    struct PlannedWidget
    {
        UIWidget* widget;
        UIAnchorGroup* group;
        uint32_t groupVersion;
        uint32_t firstAnchor;
        uint32_t anchorCount;
        // Placed by the pass's own walk, not on behalf of a widget hanging on it.
        bool topLevel;
    };
    struct Plan
    {
        std::vector<PlannedWidget> widgets;
        std::vector<PlannedAnchor> anchors;
        const UIWidget* parent = nullptr;
        uint64_t groupsVersion = 0;
        uint32_t childrenVersion = 0;
        bool valid = false;
    };
    enum class Replay : uint8_t
    {
        Done,
        // Something the plan stands on changed: a full pass places everything.
        Stale,
        // The map changed under the pass: a later pass places everything.
        Interrupted
    };
    bool planHolds() const;
    Replay replayPlan(bool& changed);
    void recordPlacement(UIWidget& widget, UIAnchorGroup& group, bool topLevel, const PlannedAnchor* anchors,
                         size_t anchorCount);

    Plan m_plan;
    // Set while a full pass records its placements; cleared when one of them cannot be replayed.
    bool m_recording = false;
};
