#include "engine/ui/UIAnchorGroup.h"

#include "engine/ui/UIAnchor.h"

UIAnchorPtr UIAnchorGroup::getAnchor(Fw::AnchorEdge anchoredEdge) const
{
    for (const UIAnchorPtr& anchor : m_anchors) {
        if (anchor->getAnchoredEdge() == anchoredEdge)
            return anchor;
    }
    return nullptr;
}
