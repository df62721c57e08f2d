#include "engine/ui/UIAnchorLayout.h"

#include "engine/core/Logger.h"
#include "engine/ui/UIAnchor.h"
#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIWidget.h"

namespace {

constexpr uint8_t kAbsolutePositioning = 1;

// Where a pass has put the widget so far: an axis an anchor has touched is stretched by the next
// anchor on it instead of moved.
struct Placement
{
    Rect rect;
    bool horizontalTouched = false;
    bool verticalTouched = false;

    void setVerticalEdge(int& edge, int value)
    {
        if (verticalTouched)
            edge = value;
        else
            rect.translate(0, value - edge);
        verticalTouched = true;
    }
    void setHorizontalEdge(int& edge, int value)
    {
        if (horizontalTouched)
            edge = value;
        else
            rect.translate(value - edge, 0);
        horizontalTouched = true;
    }
};

// Whether an absolutely positioned widget's offset on the edge is set, so that the edge hangs on
// the widget's containing block instead of the layout's parent.
bool isOffsetSet(const UIWidget& widget, Fw::AnchorEdge edge)
{
    switch (edge) {
    case Fw::AnchorEdge::Top:
        return widget.getOffsetTop().unit != Unit::Auto;
    case Fw::AnchorEdge::Bottom:
        return widget.getOffsetBottom().unit != Unit::Auto;
    case Fw::AnchorEdge::Left:
        return widget.getOffsetLeft().unit != Unit::Auto;
    case Fw::AnchorEdge::Right:
        return widget.getOffsetRight().unit != Unit::Auto;
    default:
        return false;
    }
}

} // namespace

void UIAnchorLayout::addWidget(const UIWidgetPtr&)
{
    update();
}

void UIAnchorLayout::removeWidget(const UIWidgetPtr& widget)
{
    removeAnchors(widget);
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
                               Fw::AnchorEdge hookedEdge)
{
    if (!widget)
        return;
    UIAnchorGroupPtr& group = m_anchorGroups[widget];
    if (!group) {
        group = std::make_shared<UIAnchorGroup>();
        ++m_groupsVersion;
    }
    if (const UIAnchorPtr anchor = group->getAnchor(anchoredEdge)) {
        if (anchor->getHookedWidgetId() == hookedWidgetId && anchor->getHookedEdge() == hookedEdge)
            return;
        anchor->setHook(hookedWidgetId, hookedEdge);
    } else {
        if (hookedWidgetId == "none")
            return;
        group->addAnchor(std::make_shared<UIAnchor>(anchoredEdge, hookedWidgetId, hookedEdge));
    }
    update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& widget)
{
    if (m_anchorGroups.erase(widget) == 0)
        return;
    ++m_groupsVersion;
    update();
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& widget, std::string_view hookedWidgetId)
{
    addAnchor(widget, Fw::AnchorEdge::HorizontalCenter, hookedWidgetId, Fw::AnchorEdge::HorizontalCenter);
    addAnchor(widget, Fw::AnchorEdge::VerticalCenter, hookedWidgetId, Fw::AnchorEdge::VerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& widget, std::string_view hookedWidgetId)
{
    addAnchor(widget, Fw::AnchorEdge::Left, hookedWidgetId, Fw::AnchorEdge::Left);
    addAnchor(widget, Fw::AnchorEdge::Right, hookedWidgetId, Fw::AnchorEdge::Right);
    addAnchor(widget, Fw::AnchorEdge::Top, hookedWidgetId, Fw::AnchorEdge::Top);
    addAnchor(widget, Fw::AnchorEdge::Bottom, hookedWidgetId, Fw::AnchorEdge::Bottom);
}

UIAnchorGroupPtr UIAnchorLayout::getAnchorGroup(const UIWidgetPtr& widget) const
{
    const auto it = m_anchorGroups.find(widget);
    return it != m_anchorGroups.end() ? it->second : nullptr;
}

bool UIAnchorLayout::internalUpdate()
{
    if (!m_parentWidget || m_anchorGroups.empty())
        return false;
    for (auto& [widget, group] : m_anchorGroups)
        group->setUpdated(false);

    bool changed = false;
    m_loopFound = false;
    const uint64_t version = m_groupsVersion;
    for (auto it = m_anchorGroups.begin(); it != m_anchorGroups.end(); ++it) {
        if (it->second->isUpdated())
            continue;
        const UIWidgetPtr widget = it->first;
        const UIAnchorGroupPtr group = it->second;
        changed |= updateWidget(widget, group, nullptr);
        // Scripts run by the placements added or removed anchored widgets: the walk cannot go on
        // over the changed map, and a later pass places everything from the new set.
        if (m_groupsVersion != version) {
            updateLater();
            break;
        }
    }
    // The widgets on a loop never come to rest: each pass moves them again, and their moves ask
    // for the next pass. That request is dropped, so the loop is placed (and reported) once per
    // pass that something else asks for.
    if (m_loopFound && m_groupsVersion == version)
        cancelUpdateLater();
    return changed;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& group, const UIWidgetPtr& first)
{
    if (!m_parentWidget)
        return false;
    const UIWidgetPtr parent = m_parentWidget;
    // A chain that comes back to its start, or to any widget still being placed (a loop that
    // does not pass through the start), ends here; the widgets on the way keep this one's old
    // rectangle.
    if (widget == first || group->isPlacing()) {
        m_loopFound = true;
        g_logger.error(fmt::runtime(kRecursiveAnchorMessage), widget->getId(), parent->getId());
        return false;
    }
    const UIWidgetPtr& start = first ? first : widget;

    Placement placement{widget->getRect()};
    const bool absolute = widget->getPositioning() == kAbsolutePositioning;
    const UIWidgetPtr virtualParent = absolute ? widget->getVirtualParent() : nullptr;
    const Point& flexOffset = widget->getFlexOffset();
    group->setPlacing(true);

    // Scripts run by the placements below may change the list: it is read afresh each step.
    const auto& anchors = group->getAnchors();
    for (size_t index = 0; index < anchors.size(); ++index) {
        const UIAnchorPtr anchor = anchors[index];
        const Fw::AnchorEdge anchoredEdge = anchor->getAnchoredEdge();
        if (anchor->getHookedEdge() == Fw::AnchorEdge::None)
            continue;

        const UIWidgetPtr& container = absolute && isOffsetSet(*widget, anchoredEdge) ? virtualParent : parent;
        const UIWidgetPtr hooked = anchor->getHookedWidget(widget, container);
        if (!hooked)
            continue;
        if (hooked != parent) {
            const auto it = m_anchorGroups.find(hooked);
            if (it != m_anchorGroups.end() && !it->second->isUpdated()) {
                const UIAnchorGroupPtr hookedGroup = it->second;
                updateWidget(hooked, hookedGroup, start);
            }
        }
        const int point = anchor->getHookedPoint(hooked, container);

        // The margin of each edge is the widget's own margin (plus the flex offset on the top and
        // left). Widgets of HTML documents will take theirs from the CSS flow rules (collapsing
        // block margins, inline runs, positioned offsets) once the HTML layout is built on this.
        Rect& rect = placement.rect;
        switch (anchoredEdge) {
        case Fw::AnchorEdge::Top:
            placement.setVerticalEdge(rect.y1, point + widget->getMarginTop() + flexOffset.y);
            break;
        case Fw::AnchorEdge::Bottom:
            placement.setVerticalEdge(rect.y2, point - widget->getMarginBottom());
            break;
        case Fw::AnchorEdge::Left:
            placement.setHorizontalEdge(rect.x1, point + widget->getMarginLeft() + flexOffset.x);
            break;
        case Fw::AnchorEdge::Right:
            placement.setHorizontalEdge(rect.x2, point - widget->getMarginRight());
            break;
        case Fw::AnchorEdge::VerticalCenter: {
            const int top = point + widget->getMarginTop() - widget->getMarginBottom() - (rect.y2 - rect.y1) / 2;
            rect.translate(0, top - rect.y1);
            placement.verticalTouched = true;
            break;
        }
        case Fw::AnchorEdge::HorizontalCenter: {
            const int left = point + widget->getMarginLeft() - widget->getMarginRight() - (rect.x2 - rect.x1) / 2;
            rect.translate(left - rect.x1, 0);
            placement.horizontalTouched = true;
            break;
        }
        case Fw::AnchorEdge::None:
            break;
        }
    }

    group->setPlacing(false);
    group->setUpdated(true);
    return widget->setRect(placement.rect);
}
