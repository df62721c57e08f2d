#pragma once

#include "engine/ui/WidgetTypes.h"
#include "engine/ui/declarations.h"

#include <memory>
#include <vector>

// The anchors of one widget in its parent's anchor layout, at most one per anchored edge, in the
// order they were first added, with the marks of the pass that places them. Owned by the layout;
// logic thread only.
class UIAnchorGroup : public std::enable_shared_from_this<UIAnchorGroup>
{
public:
    // The anchor on that anchored edge, or null.
    UIAnchorPtr getAnchor(Fw::AnchorEdge anchoredEdge) const;
    void addAnchor(const UIAnchorPtr& anchor)
    {
        m_anchors.push_back(anchor);
        ++m_version;
    }
    // Puts the anchor in the place of the one on its anchored edge, or appends it when none is there.
    void replaceAnchor(const UIAnchorPtr& anchor);
    const std::vector<UIAnchorPtr>& getAnchors() const { return m_anchors; }
    void clearAnchors()
    {
        m_anchors.clear();
        ++m_version;
    }
    // Counts the changes of the anchors: every call above that changes the list, and hookChanged,
    // which whoever re-hooks an anchor of the group calls (UIAnchor::setHook).
    uint32_t getVersion() const { return m_version; }
    void hookChanged() { ++m_version; }

    // Placed in the current pass (true outside passes once placed).
    bool isUpdated() const { return m_updated; }
    void setUpdated(bool updated) { m_updated = updated; }
    // Being placed right now: the widgets it hangs on are placed first, and a request for it
    // meanwhile closes a loop of anchors.
    bool isPlacing() const { return m_placing; }
    void setPlacing(bool placing) { m_placing = placing; }

private:
    std::vector<UIAnchorPtr> m_anchors;
    uint32_t m_version = 0;
    bool m_updated = true;
    bool m_placing = false;
};
