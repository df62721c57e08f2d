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
