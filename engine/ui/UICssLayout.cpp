// The CSS layout of the widgets of HTML documents: the queue of widgets whose size or placement must
// be worked out again, flushed once per dispatcher poll, and the placement of a widget in its parent,
// where the CSS flow (explicit placement, table cells, absolute and flex children, floats, inline
// lines, text alignment, grid and table parents and normal flow) becomes anchors of the parent's
// anchor layout. Runs on the thread that runs the UI.
#include "engine/ui/UICssLayout.h"

#include "engine/core/EventDispatcher.h"
#include "engine/html/HtmlNode.h"
#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UIWidget.h"

#include <absl/container/flat_hash_set.h>

#include <vector>

namespace {

std::vector<UIWidgetWeakPtr> s_pendingWidgets;
bool s_pendingFlush = false;
// The widget whose entry of the taken queue the flush is working through, and whether a task asked
// for it since then has put it in the new queue.
const UIWidget* s_processing = nullptr;
bool s_processingRequeued = false;
int32_t s_sizeVersionCounter = 1;
uint64_t s_changeCount = 0;

constexpr FlagProp kTaskBits = static_cast<FlagProp>(PropHtmlPlacementTask | PropHtmlSizeTask);

} // namespace

int32_t UICssLayout::sizeVersionCounter()
{
    return s_sizeVersionCounter;
}

uint64_t UICssLayout::changeCount()
{
    return s_changeCount;
}

void UICssLayout::noteChange()
{
    ++s_changeCount;
}

void UICssLayout::schedule(UIWidget& widget, FlagProp kind)
{
    if (!widget.m_htmlNode)
        return;
    ++s_changeCount;
    bool queue = (widget.m_flags & kTaskBits) == 0;
    // The entry being worked through is not read again: a task asked for it now, while its other
    // bit is still set, would otherwise stay marked without a queue entry, and no later request
    // could queue the widget again.
    if (&widget == s_processing) {
        queue = !s_processingRequeued;
        s_processingRequeued = true;
    }
    if (queue)
        s_pendingWidgets.push_back(widget.selfPointer());
    widget.setProp(kind, true);
    if (s_pendingFlush)
        return;
    s_pendingFlush = true;
    g_dispatcher.deferEvent(&UICssLayout::flush);
}

namespace {

// The anchor layouts whose children a flush places. Each new anchor would run a whole pass of its
// layout, which makes a flush of n siblings cost n passes over n widgets: instead the layouts are
// suspended, each placed widget is put in place alone (the siblings placed after it read where it
// went), and every layout passes once when the flush ends. A flush that fails resumes them with a
// pass at the end of the poll.
class SuspendedLayouts
{
public:
    SuspendedLayouts() = default;
    SuspendedLayouts(const SuspendedLayouts&) = delete;
    SuspendedLayouts& operator=(const SuspendedLayouts&) = delete;
    ~SuspendedLayouts()
    {
        for (const UIAnchorLayoutPtr& layout : m_layouts) {
            layout->enableUpdates();
            layout->updateLater();
        }
    }

    void suspend(const UIAnchorLayoutPtr& layout)
    {
        if (!m_known.insert(layout.get()).second)
            return;
        layout->disableUpdates();
        m_layouts.push_back(layout);
    }

    // The pass of each layout now stands in for a deferred pass asked for before it (by the sizes
    // of the flush); the moves this pass makes ask for their own.
    void resume()
    {
        const std::vector<UIAnchorLayoutPtr> layouts = std::exchange(m_layouts, {});
        for (const UIAnchorLayoutPtr& layout : layouts)
            layout->enableUpdates();
        for (const UIAnchorLayoutPtr& layout : layouts) {
            // A layout still held by someone else passes later, as it asked.
            if (!layout->isUpdateDisabled())
                layout->cancelUpdateLater();
            layout->update();
        }
    }

private:
    std::vector<UIAnchorLayoutPtr> m_layouts;
    absl::flat_hash_set<const UIAnchorLayout*> m_known;
};

} // namespace

void UICssLayout::flush()
{
    s_pendingFlush = false;
    // Work asked for during the flush starts a new queue and a new deferred flush.
    const std::vector<UIWidgetWeakPtr> queue = std::exchange(s_pendingWidgets, {});
    SuspendedLayouts layouts;
    forgetFlowScan();
    struct Processing
    {
        ~Processing() { s_processing = nullptr; }
    } processing;
    for (const UIWidgetWeakPtr& entry : queue) {
        const UIWidgetPtr widget = entry.lock();
        if (!widget)
            continue;
        s_processing = widget.get();
        s_processingRequeued = false;
        if (widget->hasProp(PropHtmlSizeTask)) {
            widget->setProp(PropHtmlSizeTask, false);
            const uint64_t changes = s_changeCount;
            widget->updateSize();
            // The sizes may have moved the siblings a placement would read; a task that changed no
            // size has moved nothing.
            if (s_changeCount != changes)
                forgetFlowScanAfterSizing(*widget);
        }
        if (widget->hasProp(PropHtmlPlacementTask)) {
            widget->setProp(PropHtmlPlacementTask, false);
            const UIAnchorLayoutPtr layout = widget->getAnchoredLayout();
            if (layout)
                layouts.suspend(layout);
            placeInFlow(*widget);
            if (layout)
                layout->placeWidget(widget);
        }
        s_processing = nullptr;
    }
    layouts.resume();
    ++s_sizeVersionCounter;
}

void UICssLayout::placeInFlow(UIWidget& widget)
{
    if (!widget.m_htmlNode || !widget.m_htmlFlow || !widget.m_parent)
        return;
    const UIAnchorLayoutPtr layout = widget.getAnchoredLayout();
    // A destroyed widget takes no anchors.
    if (!layout || widget.isDestroyed())
        return;
    const UIWidgetPtr self = widget.selfPointer();
    const auto stretched = [](const UIAnchorGroupPtr& group) {
        return group && group->getAnchor(Fw::AnchorEdge::Left) && group->getAnchor(Fw::AnchorEdge::Right);
    };
    bool wasStretched = false;
    if (const UIAnchorGroupPtr group = layout->getAnchorGroup(self)) {
        wasStretched = stretched(group);
        group->clearAnchors();
    }
    if (widget.m_display == DisplayType::None)
        return;
    anchorInFlow(widget, *layout, self);
    // Hung between two edges, the widget took the width between them. Hung on one, its own width
    // counts again: a length is applied as it was given, an auto or percent width is resolved anew.
    if (!wasStretched || stretched(layout->getAnchorGroup(self)))
        return;
    Dimension& width = widget.m_widthDimension;
    if (width.unit == Unit::Px || width.unit == Unit::Em) {
        const Rect& rect = widget.getRect();
        widget.setRect(Rect(rect.x1, rect.y1, width.value, rect.height()));
    } else if (width.unit == Unit::Auto || width.unit == Unit::Percent) {
        width.rearm();
        widget.scheduleHtmlTask(PropHtmlSizeTask);
    }
}

namespace {

using Edge = Fw::AnchorEdge;
using Display = DisplayType;

constexpr uint8_t kAbsolute = 1;
constexpr uint8_t kFloatLeft = 1;
constexpr uint8_t kFloatRight = 2;
constexpr uint8_t kFloatInlineStart = 3;
constexpr uint8_t kFloatInlineEnd = 4;
const std::string kParent = "parent";
const std::string kNext = "next";

bool isInlineLevel(Display display)
{
    return display == Display::Inline || display == Display::InlineBlock || display == Display::InlineFlex ||
           display == Display::InlineGrid;
}

bool isFlexContainer(Display display)
{
    return display == Display::Flex || display == Display::InlineFlex;
}

bool isTableFamily(Display display)
{
    return display >= Display::Table && display <= Display::TableCaption;
}

bool isTextContainer(Display display)
{
    return display == Display::Block || display == Display::InlineBlock || display == Display::TableCell;
}

uint8_t mappedFloat(uint8_t side)
{
    if (side == kFloatInlineStart)
        return kFloatLeft;
    if (side == kFloatInlineEnd)
        return kFloatRight;
    return side;
}

// What the placement learns from the widget's preceding siblings (held by the parent meanwhile).
struct FlowContext
{
    UIWidget* previous = nullptr;
    UIWidget* leftFloat = nullptr;
    UIWidget* rightFloat = nullptr;
    UIWidget* sameSideFloat = nullptr;
    int32_t previousIndex = -1;
    int32_t leftFloatIndex = -1;
    int32_t rightFloatIndex = -1;
    bool hasLeftFloat = false;
    bool hasRightFloat = false;
    int32_t lineWidth = 0;
    UIWidget* tallestInLine = nullptr;
};

int outerWidth(const UIWidget& widget)
{
    return widget.getWidth() + widget.getMarginLeft() + widget.getMarginRight() + widget.getPaddingLeft() +
           widget.getPaddingRight();
}

int outerHeight(const UIWidget& widget)
{
    return widget.getHeight() + widget.getMarginTop() + widget.getMarginBottom() + widget.getPaddingTop() +
           widget.getPaddingBottom();
}

// The walk over a parent's children that builds a flow context, one sibling at a time.
struct FlowScan
{
    FlowContext flow;
    bool lineOpen = false;
    int lineTop = 0;
    int tallestHeight = 0;

    void closeLine()
    {
        flow.lineWidth = 0;
        flow.tallestInLine = nullptr;
        tallestHeight = 0;
    }

    void fold(UIWidget* sibling, int32_t index)
    {
        if (sibling->getDisplay() == Display::None || !sibling->isHtmlFlow() || sibling->getPositioning() == kAbsolute)
            return;
        const uint8_t side = sibling->getFloatSide();
        if (side == kFloatLeft || side == kFloatInlineStart) {
            flow.leftFloat = sibling;
            flow.leftFloatIndex = index;
            return;
        }
        if (side == kFloatRight || side == kFloatInlineEnd) {
            flow.rightFloat = sibling;
            flow.rightFloatIndex = index;
            return;
        }
        flow.previous = sibling;
        flow.previousIndex = index;
        if (!isInlineLevel(sibling->getDisplay())) {
            closeLine();
            lineOpen = false;
            return;
        }
        if (!lineOpen || sibling->getY() > lineTop) {
            if (lineOpen)
                closeLine();
            lineOpen = true;
            lineTop = sibling->getY();
        }
        flow.lineWidth += outerWidth(*sibling);
        const int height = outerHeight(*sibling);
        if (!flow.tallestInLine || height > tallestHeight) {
            flow.tallestInLine = sibling;
            tallestHeight = height;
        }
    }
};

// The scan the last placement of a flush made, up to the widget it placed. A flush places the
// children of a parent in order, so the next sibling's placement folds in just the one before it
// instead of walking all of them again. Size updates and a new flush forget it.
struct LastFlowScan
{
    const UIWidget* parent = nullptr;
    uint64_t generation = 0;
    size_t position = 0;
    size_t childCount = 0;
    const UIWidget* widget = nullptr;
    FlowScan scan;
};

uint64_t s_flowGeneration = 1;
LastFlowScan s_lastFlowScan;

FlowContext buildFlowContext(const UIWidget& widget, uint8_t floatSide)
{
    const std::vector<UIWidgetPtr>& children = widget.getParent()->getChildrenList();
    size_t position = static_cast<size_t>(std::max(0, widget.getChildIndex() - 1));
    if (position >= children.size() || children[position].get() != &widget) {
        position = 0;
        while (position < children.size() && children[position].get() != &widget)
            ++position;
    }
    FlowScan scan;
    size_t start = 0;
    const LastFlowScan& last = s_lastFlowScan;
    if (last.parent == widget.getParent().get() && last.generation == s_flowGeneration &&
        last.childCount == children.size() && last.position <= position &&
        children[last.position].get() == last.widget) {
        scan = last.scan;
        start = last.position;
    }
    for (size_t index = start; index < position; ++index)
        scan.fold(children[index].get(), static_cast<int32_t>(index));
    s_lastFlowScan = {widget.getParent().get(), s_flowGeneration, position, children.size(), &widget, scan};

    FlowContext flow = scan.flow;
    flow.sameSideFloat = floatSide == kFloatLeft    ? flow.leftFloat
                         : floatSide == kFloatRight ? flow.rightFloat
                                                    : flow.previous;
    flow.hasLeftFloat = flow.leftFloat != nullptr;
    flow.hasRightFloat = flow.rightFloat != nullptr;
    return flow;
}

} // namespace

void UICssLayout::forgetFlowScan()
{
    ++s_flowGeneration;
}

void UICssLayout::forgetFlowScanAfterSizing(const UIWidget& widget)
{
    // A widget sizes itself and what lies inside it: a sibling the scan has not reached yet leaves
    // the siblings it read as they were. Tables size their other parts, absolute widgets their
    // containing block and flex containers their items, so those still end the scan.
    const LastFlowScan& last = s_lastFlowScan;
    const UIWidget* parent = widget.m_parent.get();
    const size_t index = static_cast<size_t>(std::max(0, widget.getChildIndex() - 1));
    const bool later = parent && last.parent == parent && last.generation == s_flowGeneration &&
                       index >= last.position && index < parent->m_children.size() &&
                       parent->m_children[index].get() == &widget;
    const bool contained = !isTableFamily(widget.m_display) && !isFlexContainer(widget.m_display) &&
                           !isFlexContainer(parent ? parent->m_display : Display::None) &&
                           widget.m_positioning != kAbsolute;
    if (!later || !contained)
        forgetFlowScan();
}

namespace {

enum class TextAlignment
{
    None,
    Center,
    Left,
    Right,
};

TextAlignment alignmentOf(const UIWidget& widget, const UIWidget& parent)
{
    if (isInlineLevel(widget.getDisplay())) {
        switch (parent.getTextAlign()) {
        case Fw::AlignmentFlag::Center:
            return TextAlignment::Center;
        case Fw::AlignmentFlag::Left:
            return TextAlignment::Left;
        case Fw::AlignmentFlag::Right:
            return TextAlignment::Right;
        default:
            return TextAlignment::None;
        }
    }
    switch (parent.getJustifyItems()) {
    case 1:
        return TextAlignment::Center;
    case 2:
        return TextAlignment::Left;
    case 3:
        return TextAlignment::Right;
    default:
        return TextAlignment::None;
    }
}

const std::string& nodeStyle(const UIWidget& widget, std::string_view property)
{
    static const std::string empty;
    const HtmlNodePtr node = widget.getHtmlNode();
    return node ? node->getStyle(property) : empty;
}

} // namespace

std::string UICssLayout::resolveCascadedStyle(const UIWidget& widget, std::string_view property)
{
    for (const UIWidget* current = &widget; current; current = current->m_parent.get()) {
        if (current->m_htmlNode) {
            const std::string& value = current->m_htmlNode->getStyle(property);
            if (!value.empty())
                return value;
        }
        if (!current->m_parent || !isTableFamily(current->m_parent->m_display))
            break;
    }
    return {};
}

void UICssLayout::anchorInFlow(UIWidget& widget, UIAnchorLayout& layout, const UIWidgetPtr& self)
{
    // The layout is suspended for the flush: adding an anchor runs no pass and no script.
    const auto anchor = [&layout, &self](Edge edge, const std::string& hookedId, Edge hookedEdge) {
        layout.addAnchor(self, edge, hookedId, hookedEdge);
    };
    const auto toParent = [&](Edge edge, Edge hookedEdge) { anchor(edge, kParent, hookedEdge); };

    switch (static_cast<Fw::AlignmentFlag>(widget.m_placement)) {
    case Fw::AlignmentFlag::None:
        break;
    case Fw::AlignmentFlag::TopLeft:
        toParent(Edge::Left, Edge::Left), toParent(Edge::Top, Edge::Top);
        return;
    case Fw::AlignmentFlag::TopRight:
        toParent(Edge::Right, Edge::Right), toParent(Edge::Top, Edge::Top);
        return;
    case Fw::AlignmentFlag::BottomLeft:
        toParent(Edge::Left, Edge::Left), toParent(Edge::Bottom, Edge::Bottom);
        return;
    case Fw::AlignmentFlag::BottomRight:
        toParent(Edge::Right, Edge::Right), toParent(Edge::Bottom, Edge::Bottom);
        return;
    case Fw::AlignmentFlag::TopCenter:
        toParent(Edge::Top, Edge::Top), toParent(Edge::HorizontalCenter, Edge::HorizontalCenter);
        return;
    case Fw::AlignmentFlag::BottomCenter:
        toParent(Edge::Bottom, Edge::Bottom), toParent(Edge::HorizontalCenter, Edge::HorizontalCenter);
        return;
    case Fw::AlignmentFlag::LeftCenter:
        toParent(Edge::Left, Edge::Left), toParent(Edge::VerticalCenter, Edge::VerticalCenter);
        return;
    case Fw::AlignmentFlag::RightCenter:
        toParent(Edge::Right, Edge::Right), toParent(Edge::VerticalCenter, Edge::VerticalCenter);
        return;
    case Fw::AlignmentFlag::Center:
        toParent(Edge::VerticalCenter, Edge::VerticalCenter), toParent(Edge::HorizontalCenter, Edge::HorizontalCenter);
        return;
    default:
        return;
    }

    const UIWidgetPtr parent = widget.m_parent;
    Display parentDisplay = parent->m_display;
    if (parentDisplay == Display::TableCell) {
        const std::string textAlign = resolveCascadedStyle(widget, "text-align");
        if (textAlign == "center")
            toParent(Edge::HorizontalCenter, Edge::HorizontalCenter);
        else if (textAlign == "right")
            toParent(Edge::Right, Edge::Right);
        else
            toParent(Edge::Left, Edge::Left);
        const std::string verticalAlign = resolveCascadedStyle(widget, "vertical-align");
        if (verticalAlign == "middle" || verticalAlign == "center")
            toParent(Edge::VerticalCenter, Edge::VerticalCenter);
        else if (verticalAlign == "bottom")
            toParent(Edge::Bottom, Edge::Bottom);
        else
            toParent(Edge::Top, Edge::Top);
        return;
    }
    if (widget.m_positioning == kAbsolute) {
        const bool left = widget.m_offsetLeft.unit != Unit::Auto;
        const bool right = widget.m_offsetRight.unit != Unit::Auto;
        const bool top = widget.m_offsetTop.unit != Unit::Auto;
        const bool bottom = widget.m_offsetBottom.unit != Unit::Auto;
        if (left || !right)
            toParent(Edge::Left, Edge::Left);
        if (right)
            toParent(Edge::Right, Edge::Right);
        if (top || !bottom)
            toParent(Edge::Top, Edge::Top);
        if (bottom)
            toParent(Edge::Bottom, Edge::Bottom);
        return;
    }
    if (parentDisplay == Display::None && parent->m_savedDisplay != Display::Inline)
        parentDisplay = parent->m_savedDisplay;
    if (isFlexContainer(parentDisplay)) {
        toParent(Edge::Left, Edge::Left), toParent(Edge::Top, Edge::Top);
        return;
    }

    uint8_t floatSide = mappedFloat(widget.m_floatSide);
    if (parentDisplay >= Display::Grid && parentDisplay <= Display::TableRow)
        floatSide = 0;
    const FlowContext flow = buildFlowContext(widget, floatSide);
    UIWidget* const previous = flow.previous;
    const bool inlineLevel = isInlineLevel(widget.m_display);

    if (isTextContainer(parentDisplay)) {
        const TextAlignment alignment = alignmentOf(widget, *parent);
        if (alignment == TextAlignment::Center) {
            if (previous)
                anchor(Edge::Left, previous->getId(), Edge::Right);
            else
                toParent(Edge::HorizontalCenter, Edge::HorizontalCenter);
        } else if (alignment == TextAlignment::Left) {
            if (previous)
                anchor(Edge::Left, previous->getId(), Edge::Right);
            else
                toParent(Edge::Left, Edge::Left);
        } else if (alignment == TextAlignment::Right) {
            if (previous)
                anchor(Edge::Right, kNext, Edge::Left);
            else
                toParent(Edge::Right, Edge::Right);
        }
        const bool centred = parentDisplay == Display::InlineBlock ? nodeStyle(*parent, "vertical-align") == "middle"
                                                                   : nodeStyle(*parent, "align-items") == "center";
        if (centred) {
            toParent(Edge::VerticalCenter, Edge::VerticalCenter);
            return;
        }
        if (alignment != TextAlignment::None) {
            if (previous && inlineLevel && isInlineLevel(previous->m_display))
                anchor(Edge::Top, previous->getId(), Edge::Top);
            else if (previous)
                anchor(Edge::Top, previous->getId(), Edge::Bottom);
            else
                toParent(Edge::Top, Edge::Top);
            return;
        }
    }

    // A clear side hangs the widget below the floats it clears; the steps below then leave out their
    // own top anchor to the previous sibling.
    bool cleared = false;
    if (widget.m_clearSide != 0) {
        UIWidget* below = nullptr;
        if (widget.m_clearSide == 1 || widget.m_clearSide == 4)
            below = flow.leftFloat;
        else if (widget.m_clearSide == 3) {
            if (flow.leftFloat && flow.rightFloat)
                below = flow.leftFloat->getRect().y2 > flow.rightFloat->getRect().y2 ? flow.leftFloat : flow.rightFloat;
            else
                below = flow.leftFloat ? flow.leftFloat : flow.rightFloat;
        } else
            below = flow.rightFloat;
        if (below) {
            anchor(Edge::Top, below->getId(), Edge::Bottom);
            cleared = true;
        }
    }
    const auto topBelowPrevious = [&](Edge previousEdge) {
        if (!cleared)
            anchor(Edge::Top, previous->getId(), previousEdge);
    };
    const auto topToParent = [&] {
        if (!cleared)
            toParent(Edge::Top, Edge::Top);
    };

    if (floatSide == kFloatLeft) {
        if (flow.sameSideFloat) {
            anchor(Edge::Left, flow.sameSideFloat->getId(), Edge::Right);
            if (!cleared)
                anchor(Edge::Top, flow.sameSideFloat->getId(), Edge::Top);
        } else {
            toParent(Edge::Left, Edge::Left);
            topToParent();
        }
        return;
    }
    if (floatSide == kFloatRight) {
        if (flow.sameSideFloat) {
            anchor(Edge::Right, flow.sameSideFloat->getId(), Edge::Left);
            if (!cleared)
                anchor(Edge::Top, flow.sameSideFloat->getId(), Edge::Top);
        } else {
            toParent(Edge::Right, Edge::Right);
            if (previous && !isInlineLevel(previous->m_display) && flow.leftFloatIndex >= 0 &&
                flow.previousIndex > flow.leftFloatIndex)
                topBelowPrevious(Edge::Top);
            else
                topToParent();
        }
        return;
    }

    // Grid and table parents.
    const auto gridOrTable = [&] {
        if (previous) {
            anchor(Edge::Left, previous->getId(), Edge::Right);
            topBelowPrevious(Edge::Top);
        } else {
            toParent(Edge::Left, Edge::Left);
            topToParent();
        }
    };
    const auto rowGroupChild = [&] {
        toParent(Edge::Left, Edge::Left);
        toParent(Edge::Right, Edge::Right);
        if (previous)
            topBelowPrevious(Edge::Bottom);
        else
            topToParent();
    };
    switch (parentDisplay) {
    case Display::Grid:
    case Display::InlineGrid:
    case Display::TableCell:
    case Display::TableColumnGroup:
    case Display::TableColumn:
    case Display::TableCaption:
        gridOrTable();
        return;
    case Display::TableRow:
        topToParent();
        if (previous)
            anchor(Edge::Left, previous->getId(), Edge::Right);
        else
            toParent(Edge::Left, Edge::Left);
        return;
    case Display::TableRowGroup:
    case Display::TableHeaderGroup:
    case Display::TableFooterGroup:
        rowGroupChild();
        return;
    case Display::Table:
        if (widget.m_display == Display::TableCaption) {
            toParent(Edge::Left, Edge::Left), toParent(Edge::Right, Edge::Right);
            topToParent();
        } else if (widget.m_display == Display::TableColumnGroup || widget.m_display == Display::TableColumn) {
            toParent(Edge::Left, Edge::Left), topToParent(), toParent(Edge::Bottom, Edge::Bottom);
        } else
            rowGroupChild();
        return;
    default:
        break;
    }

    // Normal flow.
    if (inlineLevel) {
        const int available = parent->getWidth() - parent->getPaddingLeft() - parent->getPaddingRight();
        const bool fits = available <= 0 || outerWidth(widget) + flow.lineWidth <= available;
        if (!fits) {
            toParent(Edge::Left, Edge::Left);
            if (previous)
                topBelowPrevious(Edge::Bottom);
            else
                topToParent();
        } else if (previous) {
            if (isInlineLevel(previous->m_display)) {
                anchor(Edge::Left, previous->getId(), Edge::Right);
                topBelowPrevious(Edge::Top);
            } else {
                toParent(Edge::Left, Edge::Left);
                topBelowPrevious(Edge::Bottom);
            }
        } else if (flow.hasLeftFloat) {
            anchor(Edge::Left, flow.leftFloat->getId(), Edge::Right);
            topToParent();
        } else if (flow.hasRightFloat) {
            toParent(Edge::Right, Edge::Right);
            topToParent();
        } else {
            toParent(Edge::Left, Edge::Left);
            topToParent();
        }
        return;
    }
    if (!previous) {
        if (flow.hasLeftFloat) {
            anchor(Edge::Left, flow.leftFloat->getId(), Edge::Right);
            toParent(Edge::Right, Edge::Right);
        } else if (flow.hasRightFloat)
            toParent(Edge::Right, Edge::Right);
        else
            toParent(Edge::Left, Edge::Left);
        topToParent();
        return;
    }
    toParent(Edge::Left, Edge::Left);
    if (isInlineLevel(previous->m_display) && flow.tallestInLine) {
        if (!cleared)
            anchor(Edge::Top, flow.tallestInLine->getId(), Edge::Bottom);
    } else
        topBelowPrevious(Edge::Bottom);
}
