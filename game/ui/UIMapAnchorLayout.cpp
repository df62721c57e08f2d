/*
 * Edits the widget-to-group map that the base anchor layout works from: one method adds an anchor
 * hooked to a map position, the other takes over whole groups from another layout, and both bump
 * the version when the map gains a group.
 */
#include "game/ui/UIMapAnchorLayout.h"

#include "engine/ui/UIAnchorGroup.h"
#include "game/ui/UIPositionAnchor.h"

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge,
                                          const Position& position, Fw::AnchorEdge hookedEdge)
{
    if (!widget)
        return;
    UIAnchorGroupPtr& group = m_anchorGroups[widget];
    if (!group) {
        group = std::make_shared<UIAnchorGroup>();
        ++m_groupsVersion;
    }
    group->replaceAnchor(std::make_shared<UIPositionAnchor>(anchoredEdge, position, hookedEdge));
    update();
}

void UIMapAnchorLayout::takeAnchors(const UIAnchorLayout& other, const std::vector<UIWidgetPtr>& widgets)
{
    for (const UIWidgetPtr& widget : widgets) {
        if (UIAnchorGroupPtr group = other.getAnchorGroup(widget)) {
            // The group is shared with the other layout, not cloned, and nothing is laid out here:
            // the caller updates once this layout is installed.
            m_anchorGroups[widget] = std::move(group);
            ++m_groupsVersion;
        }
    }
}
