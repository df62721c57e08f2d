#pragma once

#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/ui/WidgetTypes.h"
#include "engine/ui/declarations.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// One edge of a widget tied to an edge of another widget, named by id ("parent", "next", "prev"
// or a sibling's id). The anchor layout reaches the hooked widget and point only through the two
// virtual operations, so other widgets can derive anchors that hook to something else. Held by
// the anchor group of its widget; logic thread only.
class UIAnchor : public std::enable_shared_from_this<UIAnchor>
{
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
        : m_hookedWidgetId(hookedWidgetId), m_anchoredEdge(anchoredEdge), m_hookedEdge(hookedEdge),
          m_hook(hookOf(hookedWidgetId))
    {
    }
    virtual ~UIAnchor() = default;

    // The widget `widget` hangs on among the children of `parentWidget`, or null.
    virtual UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget);
    // The coordinate of the hooked edge; the parent's edges are those of its padding rectangle,
    // less its virtual offset.
    virtual int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget);
    // What getHookedPoint of this class answers for that edge.
    static int hookedPoint(const UIWidget& hookedWidget, const UIWidget* parentWidget, Fw::AnchorEdge hookedEdge);
    // The coordinate of the edge of `rect`, less `offset`.
    static int edgePoint(const Rect& rect, const Point& offset, Fw::AnchorEdge edge)
    {
        switch (edge) {
        case Fw::AnchorEdge::Top:
            return rect.y1 - offset.y;
        case Fw::AnchorEdge::Bottom:
            return rect.y2 - offset.y;
        case Fw::AnchorEdge::Left:
            return rect.x1 - offset.x;
        case Fw::AnchorEdge::Right:
            return rect.x2 - offset.x;
        case Fw::AnchorEdge::VerticalCenter:
            return rect.y1 + (rect.y2 - rect.y1) / 2 - offset.y;
        case Fw::AnchorEdge::HorizontalCenter:
            return rect.x1 + (rect.x2 - rect.x1) / 2 - offset.x;
        case Fw::AnchorEdge::None:
            break;
        }
        return 0;
    }

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }
    // The caller tells the anchor's group (UIAnchorGroup::hookChanged).
    void setHook(std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
    {
        m_hookedWidgetId = hookedWidgetId;
        m_hookedEdge = hookedEdge;
        m_hook = hookOf(hookedWidgetId);
    }

protected:
    // What the id names, read once when it is set rather than at every pass.
    enum class Hook : uint8_t
    {
        Parent,
        Next,
        Prev,
        Sibling
    };
    static Hook hookOf(std::string_view hookedWidgetId)
    {
        if (hookedWidgetId == "parent")
            return Hook::Parent;
        if (hookedWidgetId == "next")
            return Hook::Next;
        if (hookedWidgetId == "prev")
            return Hook::Prev;
        return Hook::Sibling;
    }

    std::string m_hookedWidgetId;
    Fw::AnchorEdge m_anchoredEdge;
    Fw::AnchorEdge m_hookedEdge;
    Hook m_hook;
};
