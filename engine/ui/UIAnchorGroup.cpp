/*
 * Finds and replaces a widget's anchors by scanning the list for their anchored edge.
 */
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

void UIAnchorGroup::replaceAnchor(const UIAnchorPtr& anchor)
{
    for (UIAnchorPtr& held : m_anchors) {
        if (held->getAnchoredEdge() == anchor->getAnchoredEdge()) {
            // Keeping the slot preserves the order in which anchors move, then stretch, the
            // widget.
            held = anchor;
            ++m_version;
            return;
        }
    }
    m_anchors.push_back(anchor);
    ++m_version;
}
