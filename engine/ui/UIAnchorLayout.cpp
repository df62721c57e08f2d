#include "engine/ui/UIAnchorLayout.h"

#include "engine/core/Logger.h"
#include "engine/ui/UIAnchor.h"
#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIWidget.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <typeinfo>
#include <vector>

namespace {

constexpr uint8_t kAbsolutePositioning = 1;
constexpr uint8_t kRelativePositioning = 2;
constexpr uint8_t kJustifyCenter = 1;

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

bool isSet(const Dimension& offset)
{
    return offset.unit != Unit::Auto;
}

// Whether an absolutely positioned widget's offset on the edge is set, so that the edge hangs on
// the widget's containing block instead of the layout's parent.
bool isOffsetSet(const UIWidget& widget, Fw::AnchorEdge edge)
{
    switch (edge) {
    case Fw::AnchorEdge::Top:
        return isSet(widget.getOffsetTop());
    case Fw::AnchorEdge::Bottom:
        return isSet(widget.getOffsetBottom());
    case Fw::AnchorEdge::Left:
        return isSet(widget.getOffsetLeft());
    case Fw::AnchorEdge::Right:
        return isSet(widget.getOffsetRight());
    default:
        return false;
    }
}

bool isFlexContainer(DisplayType display)
{
    return display == DisplayType::Flex || display == DisplayType::InlineFlex;
}

// Inline or inline-block, unless a flex container lays the widget out.
bool isInlineish(const UIWidget& widget)
{
    const UIWidgetPtr parent = widget.getParent();
    if (parent && isFlexContainer(parent->getDisplay()))
        return false;
    return widget.getDisplay() == DisplayType::Inline || widget.getDisplay() == DisplayType::InlineBlock;
}

// The pixel line height of a widget; one without a line height counts none.
int lineHeight(const UIWidget& widget)
{
    return std::max<int>(0, widget.getLineHeightDimension().resolved);
}

// What an inline widget's run of following inline siblings brings: the largest top margin of the
// run, carried once by the widget that starts the line, and, in a centring parent, the width the
// run adds beside the widget.
struct InlineRun
{
    int topMargin = 0;
    int width = 0;
};

InlineRun inlineRunOf(const UIWidget& widget, const UIWidget& layoutParent)
{
    if (!isInlineish(widget))
        return {};
    const bool centres =
        layoutParent.getTextAlign() == Fw::AlignmentFlag::Center || layoutParent.getJustifyItems() == kJustifyCenter;
    const UIWidgetPtr previous = widget.getPrevWidget();
    const bool startsLine = !previous || previous->getDisplay() == DisplayType::Block;
    const bool measuresWidth = centres && (startsLine || !isInlineish(*previous));
    if (!startsLine && !measuresWidth)
        return {};

    InlineRun run;
    if (startsLine && widget.getDisplay() == DisplayType::InlineBlock)
        run.topMargin = widget.getMarginTop();
    int extents = 0;
    const UIWidgetPtr parent = widget.getParent();
    if (parent && !isFlexContainer(parent->getDisplay())) {
        const std::vector<UIWidgetPtr>& siblings = parent->getChildrenList();
        for (size_t index = static_cast<size_t>(widget.getChildIndex()); index < siblings.size(); ++index) {
            const UIWidget& member = *siblings[index];
            const DisplayType display = member.getDisplay();
            if (!member.isHtmlFlow() || member.getPositioning() == kAbsolutePositioning ||
                (display != DisplayType::Inline && display != DisplayType::InlineBlock))
                break;
            if (startsLine && display == DisplayType::InlineBlock)
                run.topMargin = std::max(run.topMargin, member.getMarginTop());
            extents += member.getMarginLeft() + member.getWidth() + member.getPaddingLeft() + member.getPaddingRight();
        }
    }
    if (measuresWidth)
        run.width = (widget.getPaddingLeft() + widget.getPaddingRight()) / 2 + extents;
    return run;
}

// Two adjoining block margins become the larger of them; a zero or negative one adds to the other.
int collapse(int a, int b)
{
    return a > 0 && b > 0 ? std::max(a, b) : a + b;
}

// What a positioned widget's offset adds on its top or left edge: a set offset counts from the
// hooked widget's border box instead of its padding box.
int nearOffset(bool positioned, const Dimension& offset, int hookedPadding)
{
    if (!positioned)
        return 0;
    return offset.value - (isSet(offset) ? hookedPadding : 0);
}

// What the offset adds on the bottom or right edge, where the top or left offset wins when both
// are set.
int farOffset(uint8_t positioning, const Dimension& offset, const Dimension& nearSide, int hookedPadding)
{
    int margin = 0;
    if (positioning == kAbsolutePositioning) {
        if (isSet(offset))
            margin -= hookedPadding;
        if (!isSet(nearSide))
            margin += offset.value;
    } else if (positioning == kRelativePositioning && !isSet(nearSide))
        margin += offset.value;
    return margin;
}

// The margin of the anchored edge of a widget of an HTML document, hung on `hooked` inside
// `container`: block margins collapse, inline widgets carry their run's top margin and the
// difference of line heights, positioned widgets add their offsets, and an edge hung on the
// opposite edge of another starts one pixel past it (rectangles are inclusive).
int htmlMargin(const UIWidget& widget, const UIAnchor& anchor, const UIWidget& hooked, const UIWidget& container,
               const InlineRun& run)
{
    const bool inlineish = isInlineish(widget);
    const bool floating = widget.getFloatSide() != 0;
    const uint8_t positioning = widget.getPositioning();
    const bool positioned = positioning == kAbsolutePositioning || positioning == kRelativePositioning;
    const bool hookedIsContainer = &hooked == &container;
    const bool hookedRelative = hooked.getPositioning() == kRelativePositioning;
    const bool hookedBlock = hooked.getDisplay() == DisplayType::Block;
    const bool extraPixel = anchor.getHookedEdge() != anchor.getAnchoredEdge();

    int margin = 0;
    switch (anchor.getAnchoredEdge()) {
    case Fw::AnchorEdge::Top:
        if (hookedIsContainer)
            margin = inlineish ? run.topMargin + lineHeight(widget) - lineHeight(container) : widget.getMarginTop();
        else {
            if (inlineish)
                margin = run.topMargin;
            else if (floating)
                margin = widget.getMarginTop() - hooked.getMarginTop();
            else if (hookedBlock)
                margin = collapse(widget.getMarginTop(), hooked.getMarginBottom());
            else
                margin = widget.getMarginTop();
            if (hookedRelative)
                margin -= hooked.getOffsetTop().value;
            if (inlineish)
                margin += lineHeight(widget) - lineHeight(hooked);
        }
        margin += nearOffset(positioned, widget.getOffsetTop(), hooked.getPaddingTop());
        return margin + (extraPixel ? 1 : 0) + widget.getFlexOffset().y;
    case Fw::AnchorEdge::Bottom:
        if (hookedIsContainer)
            margin = widget.getMarginBottom();
        else {
            if (floating)
                margin = widget.getMarginBottom() - hooked.getMarginBottom();
            else if (widget.getDisplay() == DisplayType::Inline)
                margin = 0;
            else if (hookedBlock)
                margin = collapse(widget.getMarginBottom(), hooked.getMarginTop());
            else
                margin = widget.getMarginBottom();
            if (hookedRelative)
                margin += hooked.getOffsetBottom().value;
        }
        return margin +
               farOffset(positioning, widget.getOffsetBottom(), widget.getOffsetTop(), hooked.getPaddingBottom());
    case Fw::AnchorEdge::Left:
        margin = widget.getMarginLeft();
        if (!hookedIsContainer && isInlineish(hooked))
            margin += hooked.getMarginRight();
        margin += nearOffset(positioned, widget.getOffsetLeft(), hooked.getPaddingLeft());
        return margin + (extraPixel ? 1 : 0) + widget.getFlexOffset().x;
    case Fw::AnchorEdge::Right:
        return widget.getMarginRight() +
               farOffset(positioning, widget.getOffsetRight(), widget.getOffsetLeft(), hooked.getPaddingRight());
    default:
        return 0;
    }
}

// Moves or stretches the placement by one anchor whose hooked edge lies at `point`; `margin(own,
// flex)` gives the edge's margin from the widget's own margin and flex offset, and `runWidth` is
// the width a centred inline run adds (0 outside HTML documents).
template<typename Margin>
void applyAnchor(Placement& placement, const UIWidget& widget, Fw::AnchorEdge anchoredEdge, int point, int runWidth,
                 const Margin& margin)
{
    const Point& flexOffset = widget.getFlexOffset();
    Rect& rect = placement.rect;
    switch (anchoredEdge) {
    case Fw::AnchorEdge::Top:
        placement.setVerticalEdge(rect.y1, point + margin(widget.getMarginTop(), flexOffset.y));
        break;
    case Fw::AnchorEdge::Bottom:
        placement.setVerticalEdge(rect.y2, point - margin(widget.getMarginBottom(), 0));
        break;
    case Fw::AnchorEdge::Left:
        placement.setHorizontalEdge(rect.x1, point + margin(widget.getMarginLeft(), flexOffset.x));
        break;
    case Fw::AnchorEdge::Right:
        placement.setHorizontalEdge(rect.x2, point - margin(widget.getMarginRight(), 0));
        break;
    case Fw::AnchorEdge::VerticalCenter: {
        const int top = point + widget.getMarginTop() - widget.getMarginBottom() - (rect.y2 - rect.y1) / 2;
        rect.translate(0, top - rect.y1);
        placement.verticalTouched = true;
        break;
    }
    case Fw::AnchorEdge::HorizontalCenter: {
        // A centred inline run is centred as a whole: its first widget moves left by half of
        // what follows it.
        const int offset = runWidth > 0 ? -(runWidth / 2) : widget.getMarginLeft() - widget.getMarginRight();
        const int left = point + offset - (rect.x2 - rect.x1) / 2;
        rect.translate(left - rect.x1, 0);
        placement.horizontalTouched = true;
        break;
    }
    case Fw::AnchorEdge::None:
        break;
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
        group->hookChanged();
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

bool UIAnchorLayout::placeWidget(const UIWidgetPtr& widget)
{
    if (!m_parentWidget || isUpdating())
        return false;
    const UIAnchorGroupPtr group = getAnchorGroup(widget);
    return group ? updateWidget(widget, group, nullptr) : false;
}

bool UIAnchorLayout::internalUpdate()
{
    if (!m_parentWidget || m_anchorGroups.empty())
        return false;
    if (planHolds()) {
        bool changed = false;
        switch (replayPlan(changed)) {
        case Replay::Done:
        case Replay::Interrupted:
            return changed;
        case Replay::Stale:
            // The widgets placed so far come out of the full pass where they are.
            m_plan.valid = false;
            return placeAll() || changed;
        }
    }
    return placeAll();
}

bool UIAnchorLayout::placeAll()
{
    if (!m_parentWidget)
        return false;
    for (auto& [widget, group] : m_anchorGroups)
        group->setUpdated(false);

    bool changed = false;
    m_loopFound = false;
    const uint64_t version = m_groupsVersion;
    m_plan.valid = false;
    m_plan.widgets.clear();
    m_plan.anchors.clear();
    m_plan.parent = m_parentWidget.get();
    m_plan.groupsVersion = version;
    m_plan.childrenVersion = m_parentWidget->getChildrenVersion();
    m_recording = true;
    for (auto it = m_anchorGroups.begin(); it != m_anchorGroups.end(); ++it) {
        if (it->second->isUpdated())
            continue;
        const UIWidgetPtr widget = it->first;
        const UIAnchorGroupPtr group = it->second;
        changed |= updateWidget(widget, group, nullptr);
        // Scripts run by the placements added or removed anchored widgets: the walk cannot go on
        // over the changed map, and a later pass places everything from the new set.
        if (m_groupsVersion != version) {
            m_recording = false;
            updateLater();
            break;
        }
    }
    // The widgets on a loop never come to rest: each pass moves them again, and their moves ask
    // for the next pass. That request is dropped, so the loop is placed (and reported) once per
    // pass that something else asks for.
    if (m_loopFound && m_groupsVersion == version)
        cancelUpdateLater();
    m_plan.valid = m_recording && !m_loopFound && m_parentWidget.get() == m_plan.parent &&
                   m_parentWidget->getChildrenVersion() == m_plan.childrenVersion;
    m_recording = false;
    return changed;
}

bool UIAnchorLayout::planHolds() const
{
    return m_plan.valid && m_plan.parent == m_parentWidget.get() && m_plan.groupsVersion == m_groupsVersion &&
           m_plan.childrenVersion == m_parentWidget->getChildrenVersion();
}

void UIAnchorLayout::recordPlacement(UIWidget& widget, UIAnchorGroup& group, bool topLevel,
                                     const PlannedAnchor* anchors, size_t anchorCount)
{
    m_plan.widgets.push_back({&widget, &group, group.getVersion(), static_cast<uint32_t>(m_plan.anchors.size()),
                              static_cast<uint32_t>(anchorCount), topLevel});
    m_plan.anchors.insert(m_plan.anchors.end(), anchors, anchors + anchorCount);
}

UIAnchorLayout::Replay UIAnchorLayout::replayPlan(bool& changed)
{
    const UIWidget* const parent = m_plan.parent;
    const uint64_t version = m_groupsVersion;
    const auto ownMargin = [](int own, int flex) { return own + flex; };
    for (const PlannedWidget& planned : m_plan.widgets) {
        UIWidget& widget = *planned.widget;
        if (planned.group->getVersion() != planned.groupVersion || widget.isOnHtml() ||
            widget.getPositioning() == kAbsolutePositioning)
            return Replay::Stale;
        Placement placement{widget.getRect()};
        const PlannedAnchor* anchor = m_plan.anchors.data() + planned.firstAnchor;
        for (const PlannedAnchor* end = anchor + planned.anchorCount; anchor != end; ++anchor) {
            const int point = anchor->hooked == parent
                                  ? UIAnchor::hookedPoint(*anchor->hooked, parent, anchor->hookedEdge)
                                  : UIAnchor::edgePoint(anchor->hooked->getRect(), Point(), anchor->hookedEdge);
            applyAnchor(placement, widget, anchor->anchoredEdge, point, 0, ownMargin);
        }
        planned.group->setUpdated(true);
        // A widget with a layout of its own runs script handlers within the move, which may let go
        // of it.
        const LuaObjectPtr held = widget.hasLayout() ? widget.asLuaObject() : nullptr;
        const bool moved = widget.setRect(placement.rect);
        if (planned.topLevel)
            changed |= moved;
        if (m_groupsVersion != version) {
            m_plan.valid = false;
            updateLater();
            return Replay::Interrupted;
        }
        if (m_parentWidget.get() != parent || parent->getChildrenVersion() != m_plan.childrenVersion)
            return Replay::Stale;
    }
    return Replay::Done;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& group, const UIWidgetPtr& first)
{
    if (!m_parentWidget) {
        m_recording = false;
        return false;
    }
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
    const bool html = widget->isOnHtml();
    const InlineRun run = html ? inlineRunOf(*widget, *parent) : InlineRun{};
    const bool absolute = widget->getPositioning() == kAbsolutePositioning;
    const UIWidgetPtr virtualParent = absolute ? widget->getVirtualParent() : nullptr;
    if (html || absolute)
        m_recording = false;
    absl::InlinedVector<PlannedAnchor, 4> planned;
    group->setPlacing(true);

    // Scripts run by the placements below may change the list: it is read afresh each step.
    const auto& anchors = group->getAnchors();
    for (size_t index = 0; index < anchors.size(); ++index) {
        const UIAnchorPtr anchor = anchors[index];
        const Fw::AnchorEdge anchoredEdge = anchor->getAnchoredEdge();
        if (anchor->getHookedEdge() == Fw::AnchorEdge::None)
            continue;
        // Anchors of derived kinds hook and measure in their own way.
        if (m_recording && typeid(*anchor) != typeid(UIAnchor))
            m_recording = false;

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
        if (m_recording)
            planned.push_back({hooked.get(), anchoredEdge, anchor->getHookedEdge()});

        // The margin of an edge is the widget's own margin (plus the flex offset on the top and
        // left); widgets of HTML documents take theirs from the CSS flow rules.
        const auto margin = [&](int own, int flex) {
            return html ? htmlMargin(*widget, *anchor, *hooked, *container, run) : own + flex;
        };
        applyAnchor(placement, *widget, anchoredEdge, point, html ? run.width : 0, margin);
    }

    group->setPlacing(false);
    group->setUpdated(true);
    if (m_recording)
        recordPlacement(*widget, *group, first == nullptr, planned.data(), planned.size());
    return widget->setRect(placement.rect);
}
