// The sizes of the widgets of HTML documents: percent and auto widths and heights resolved against
// the containing widget, fit-content widgets measured from their in-flow children, text widgets sized
// by their text, the content box handed down to the children, and the CSS offsets of an absolutely
// positioned widget turned into its size and margins inside its containing block. Runs on the thread
// that runs the UI.
#include "engine/ui/UIWidget.h"

#include "engine/html/HtmlNode.h"
#include "engine/ui/UICssLayout.h"
#include "engine/ui/UIFlexLayout.h"

#include <cmath>

namespace {

// The value of m_positioning that takes a widget out of the flow: measuring and content layout
// pass over it, and updateSize resolves it against getVirtualParent() instead of m_parent.
constexpr uint8_t kAbsolute = 1;

bool isFlexContainer(DisplayType display)
{
    return display == DisplayType::Flex || display == DisplayType::InlineFlex;
}

// A range test, so it depends on the order of the enumerators: Table must stay first and
// TableCaption last, and a value inserted between them counts as a table part.
bool isTableFamily(DisplayType display)
{
    return display >= DisplayType::Table && display <= DisplayType::TableCaption;
}

// Decides how applyFitContentRecursive stacks a child: a listed display ends the current line and
// adds its height, while one that falls to the default shares a line with its neighbours.
bool isBlockLevel(DisplayType display)
{
    switch (display) {
    case DisplayType::Block:
    case DisplayType::Flex:
    case DisplayType::Grid:
    case DisplayType::Table:
    case DisplayType::TableRowGroup:
    case DisplayType::TableHeaderGroup:
    case DisplayType::TableFooterGroup:
    case DisplayType::TableRow:
    case DisplayType::TableCaption:
    case DisplayType::ListItem:
        return true;
    default:
        return false;
    }
}

// A percentage of a size in whole pixels, halves away from zero.
int percentOf(int16_t percent, int size)
{
    // The division is done in floating point, so nothing is lost before the rounding: 50 percent
    // of 101 is 50.5 and gives 51.
    return static_cast<int>(std::lround(percent / 100.0 * size));
}

// True while a dimension still has to be worked out in this flush. A pixel size is never pending.
// One that carries the current stamp is already settled, and even if it is marked dirty again it
// waits until the counter moves on, unless its stamp is reset as well.
bool isPending(const Dimension& dimension)
{
    return dimension.dirty &&
           (dimension.unit == Unit::Auto || dimension.unit == Unit::FitContent || dimension.unit == Unit::Percent) &&
           dimension.version != UICssLayout::sizeVersionCounter();
}

bool isTextWidget(const UIWidget& widget)
{
    const HtmlNodePtr node = widget.getHtmlNode();
    return node && (node->type == HtmlNode::Type::Text || node->getStyle("inherit-text") == "true");
}

} // namespace

// Every width settled in this file outside text widgets and empty flex items goes through here,
// which keeps the rect, the resolved value, the dirty mark and the stamp in step. The width is
// read back after setRect, so what is stored is what the widget really has.
void UIWidget::resolveWidth(int width)
{
    setRect(Rect(m_rect.x1, m_rect.y1, width, m_rect.height()));
    // Compared before the store below overwrites the old value. An equal width leaves the change
    // count alone, so a pass that watches the count doesn't take a repeated resolve for new input.
    if (m_widthDimension.resolved != static_cast<int16_t>(getWidth()))
        UICssLayout::noteChange();
    m_widthDimension.resolved = static_cast<int16_t>(getWidth());
    m_widthDimension.dirty = false;
    m_widthDimension.version = UICssLayout::sizeVersionCounter();
}

void UIWidget::resolveHeight(int height)
{
    setRect(Rect(m_rect.x1, m_rect.y1, m_rect.width(), height));
    if (m_heightDimension.resolved != static_cast<int16_t>(getHeight()))
        UICssLayout::noteChange();
    m_heightDimension.resolved = static_cast<int16_t>(getHeight());
    m_heightDimension.dirty = false;
    m_heightDimension.version = UICssLayout::sizeVersionCounter();
}

// Looks at direct children only. Their width may be taken from this widget in updateSize, so a new
// width here means their text has to be laid out again.
void UIWidget::queueTextSizes()
{
    for (const UIWidgetPtr& child : m_children)
        if (isTextWidget(*child))
            child->scheduleHtmlTask(PropHtmlSizeTask);
}

void UIWidget::widthChanged()
{
    // Text in such a widget takes its width from its own text size and not from the parent (see
    // fitParent in updateSize), so a new width of the parent changes nothing for it.
    if (m_widthDimension.unit == Unit::FitContent || isFlexContainer(m_display))
        return;
    queueTextSizes();
}

// Called with the index of the first child affected; children before it keep their placement.
// Fit-content sizes are armed again because they are derived from the children, and an index past
// the end queues no placement but still refreshes the sizes.
void UIWidget::childListChanged(size_t first)
{
    for (size_t index = first; index < m_children.size(); ++index)
        m_children[index]->scheduleHtmlTask(PropHtmlPlacementTask);
    // Asked for before the refresh of the widget, so that the widget is measured before the
    // ancestors that measure it. A table's parts are sized by the table's own step below.
    if (!isTableFamily(m_display)) {
        bool measured = false;
        for (Dimension* dimension : {&m_widthDimension, &m_heightDimension}) {
            if (dimension->unit == Unit::FitContent) {
                dimension->rearm();
                measured = true;
            }
        }
        if (measured)
            scheduleHtmlTask(PropHtmlSizeTask);
    }
    scheduleEnclosingTable();
}

// Resolves percent and auto widths and percent heights against the space given, then passes the
// result down. A negative space means that the axis is unknown and stays as it is. With 400
// available, a 50 percent width becomes 200, and a 50 percent child of it becomes 100.
void UIWidget::updateDimension(int availableWidth, int availableHeight)
{
    const int32_t version = UICssLayout::sizeVersionCounter();
    int width = -1;
    int height = -1;
    const Dimension& widthDimension = m_widthDimension;
    if (availableWidth >= 0 && widthDimension.dirty && widthDimension.version != version) {
        if (widthDimension.unit == Unit::Percent)
            width = percentOf(widthDimension.value, availableWidth);
        else if (widthDimension.unit == Unit::Auto)
            width = availableWidth;
        if (width >= 0)
            resolveWidth(width);
    }
    const Dimension& heightDimension = m_heightDimension;
    if (availableHeight >= 0 && heightDimension.dirty && heightDimension.unit == Unit::Percent &&
        heightDimension.version != version) {
        height = percentOf(heightDimension.value, availableHeight);
        resolveHeight(height);
    }
    // Nothing was settled here, so the children have no new base and the descent ends.
    if (width < 0 && height < 0)
        return;
    for (const UIWidgetPtr& child : getChildren()) {
        const Unit childWidth = child->m_widthDimension.unit;
        // An axis that this widget did not settle is passed on with the space the widget itself
        // was given.
        if (childWidth == Unit::Auto || childWidth == Unit::Percent || child->m_heightDimension.unit == Unit::Percent)
            child->updateDimension(width >= 0 ? width : availableWidth, height >= 0 ? height : availableHeight);
    }
}

// Measures the in-flow content and, on the way back up, settles dimensions that are still pending.
// maxWidth is raised to the widest line or block and totalHeight is added to, so callers start
// both at zero. Both exclude this widget's own paddings, except for a flex container, which
// reports its full size once laid out.
void UIWidget::applyFitContentRecursive(int& maxWidth, int& totalHeight)
{
    if (isFlexContainer(getDisplay())) {
        UIFlexLayout::layout(*this, false);
        maxWidth = std::max(maxWidth, getWidth());
        totalHeight += getHeight();
        return;
    }

    int blockWidth = 0;
    int sumHeight = 0;
    int lineWidth = 0;
    int lineMaxHeight = 0;
    // Ends a run of inline children: their widths were summed and their tallest height kept.
    // Inline children of 30x10 and 20x14 followed by a block of 40x20 give a line of 50x14, and in
    // total a width of 50 and a height of 34. An empty line adds nothing.
    const auto closeLine = [&] {
        if (lineWidth > 0 || lineMaxHeight != 0) {
            blockWidth = std::max(blockWidth, lineWidth);
            sumHeight += lineMaxHeight;
            lineWidth = 0;
            lineMaxHeight = 0;
        }
    };
    for (const UIWidgetPtr& child : getChildren()) {
        if (child->getFloatSide() != 0 || child->getPositioning() == kAbsolute)
            continue;
        const HtmlNodePtr node = child->getHtmlNode();
        // A text node gets its size from its text, so it is refreshed before its width and height
        // are read below.
        if (node && node->type == HtmlNode::Type::Text)
            child->updateSize();
        int childWidth = child->getWidth();
        int childHeight = child->getHeight();
        const Dimension& widthDimension = child->m_widthDimension;
        const Dimension& heightDimension = child->m_heightDimension;
        int contentWidth = 0;
        int contentHeight = 0;
        const auto measureChildren = [&] {
            if (child->hasChildren())
                child->applyFitContentRecursive(contentWidth, contentHeight);
        };
        const DisplayType display = child->getDisplay();
        // These displays are measured each time, even when they already have a size, since the
        // merge below lets larger content widen them.
        if (isTableFamily(display) || display == DisplayType::Inline || display == DisplayType::InlineBlock ||
            display == DisplayType::Grid || display == DisplayType::InlineGrid) {
            measureChildren();
        } else if (isFlexContainer(display)) {
            child->updateSize();
            contentWidth = child->getWidth();
            contentHeight = child->getHeight();
        } else {
            // Other displays are measured only when a size is missing or pending, which spares the
            // descent into subtrees that are already settled. A resolved value of 0 counts as
            // known, a current size of 0 alone does not.
            const bool widthKnown = childWidth > 0 || widthDimension.resolved >= 0;
            const bool heightKnown = childHeight > 0 || heightDimension.resolved >= 0;
            if (!widthKnown || !heightKnown || isPending(widthDimension) || isPending(heightDimension))
                measureChildren();
        }
        // Picks the size a child counts with. Without a current size, the resolved value wins over
        // the content; with one, the larger of size and content is taken, so 60 against a content
        // of 80 gives 80. The dimensions are held by reference, so a value resolved by the
        // measuring just above is seen here.
        const auto merge = [](int size, int16_t resolved, int content) {
            if (size <= 0)
                size = resolved >= 0 ? resolved : content;
            else if (content > 0)
                size = std::max(size, content);
            return std::max(size, 0);
        };
        childWidth = merge(childWidth, widthDimension.resolved, contentWidth);
        childHeight = merge(childHeight, heightDimension.resolved, contentHeight);
        if (isBlockLevel(display)) {
            // The line before a block must be closed first, or its height would be missing above
            // the block.
            closeLine();
            blockWidth = std::max(blockWidth, childWidth);
            sumHeight += childHeight;
        } else {
            lineWidth += childWidth;
            lineMaxHeight = std::max(lineMaxHeight, childHeight);
        }
    }
    // The last line has no block after it to close it, so it is counted here before the totals are
    // taken.
    closeLine();
    maxWidth = std::max(maxWidth, blockWidth);
    totalHeight += sumHeight;

    // Here the paddings are added: content of 50 with 8 on either side resolves to 66. This
    // applies to any pending unit, so an auto or percent width that found no base earlier takes
    // its content's width and is settled for this flush.
    if (isPending(m_widthDimension))
        resolveWidth(std::max(0, blockWidth + getPaddingLeft() + getPaddingRight()));
    if (isPending(m_heightDimension))
        resolveHeight(std::max(0, sumHeight + getPaddingTop() + getPaddingBottom()));
}

// The size task of one widget. The order matters: percent and auto sizes come from the container
// first, absolute offsets then work on the resolved size, and only what is still pending is
// measured from the children. Table steps come last, after that measuring.
void UIWidget::updateSize()
{
    if (!m_htmlFlow || !m_parent)
        return;
    // Outside a running flex layout, a flex item, or a flex container nested in another one, isn't
    // sized on its own: the flex layout is queued instead. While that layout runs, its calls pass
    // through here and do the real work. The search ends at the first ancestor without an HTML
    // node.
    if (!UIFlexLayout::isRunning() && m_positioning != kAbsolute) {
        bool redirect = isFlexContainer(m_parent->m_display);
        if (!redirect && isFlexContainer(m_display)) {
            for (UIWidget* ancestor = m_parent.get(); ancestor && ancestor->m_htmlNode; ancestor = ancestor->m_parent.get()) {
                if (isFlexContainer(ancestor->m_display)) {
                    redirect = true;
                    break;
                }
            }
        }
        if (redirect) {
            scheduleFlexLayout();
            return;
        }
    }
    // Sizing can come back to the same widget through its container or its children; the inner
    // call then returns at once instead of recursing without end.
    if (hasProp(PropHtmlSizing))
        return;
    setProp(PropHtmlSizing, true);
    // Cleared on every way out, failures included.
    struct SizingGuard
    {
        UIWidget& widget;
        ~SizingGuard() { widget.setProp(PropHtmlSizing, false); }
    } guard{*this};
    const UIWidgetPtr self = selfPointer();

    if (isTextWidget(*this)) {
        setProp(PropTextVerticalAutoResize, true);
        // In a fit-content or flex parent the text sets its own width, because the parent's width
        // is itself derived from the children. Elsewhere the text takes the width of the parent.
        const bool fitParent = m_parent->m_widthDimension.unit == Unit::FitContent || isFlexContainer(m_parent->m_display);
        setProp(PropTextHorizontalAutoResize, fitParent);
        setRect(Rect(m_rect.x1, m_rect.y1, fitParent ? m_htmlTextSize.width() : m_parent->getWidth(), m_rect.height()));
        updateText();
        return;
    }

    // Only units that need the container are handled here. Fit-content is left for the measuring
    // further down, and an auto height is not resolved from the container at all.
    const bool widthPending = isPending(m_widthDimension) &&
                              (m_widthDimension.unit == Unit::Auto || m_widthDimension.unit == Unit::Percent);
    const bool heightPending = isPending(m_heightDimension) && m_heightDimension.unit == Unit::Percent;
    if (widthPending || heightPending) {
        UIWidgetPtr container = m_parent;
        if (m_positioning == kAbsolute)
            container = getVirtualParent();
        if (container) {
            const bool absolute = m_positioning == kAbsolute;
            // Gives the space on one axis, or -1 to leave it alone. A container of 300 with
            // paddings of 10 and 10 offers 280; one of 15 with the same paddings offers -1, so the
            // dimension stays pending. A result of 0 is valid space.
            const auto available = [](bool pending, int size, int paddings) {
                if (!pending || size < 0)
                    return -1;
                return size - paddings >= 0 ? size - paddings : -1;
            };
            const int availableWidth =
                available(widthPending, container->getWidth(),
                          absolute ? 0 : container->getPaddingLeft() + container->getPaddingRight());
            const int availableHeight =
                available(heightPending, container->getHeight(),
                          absolute ? 0 : container->getPaddingTop() + container->getPaddingBottom());
            if (availableWidth >= 0 || availableHeight >= 0)
                updateDimension(availableWidth, availableHeight);
        }
    }

    if (m_positioning == kAbsolute)
        applyAbsoluteOffsets();

    if (m_children.empty()) {
        // An empty flex item has nothing to measure, so its fit-content size shrinks to its
        // paddings. One with text or an image keeps the size it has.
        if (isFlexContainer(m_parent->m_display) && m_text.empty() && !m_imageTexture) {
            if (m_widthDimension.unit == Unit::FitContent)
                setRect(Rect(m_rect.x1, m_rect.y1, m_padding[3] + m_padding[1], m_rect.height()));
            if (m_heightDimension.unit == Unit::FitContent)
                setRect(Rect(m_rect.x1, m_rect.y1, m_rect.width(), m_padding[0] + m_padding[2]));
        }
        m_widthDimension.dirty = false;
        m_heightDimension.dirty = false;
        return;
    }
    if (isFlexContainer(m_display)) {
        UIFlexLayout::layout(*this, false);
        m_widthDimension.dirty = false;
        m_heightDimension.dirty = false;
        return;
    }
    // Asked again here because the steps above may have settled these dimensions. The two totals
    // are not used: the call matters for the pending dimensions it resolves on this widget and
    // below.
    const bool fitWidth = isPending(m_widthDimension) && m_widthDimension.unit == Unit::FitContent;
    const bool fitHeight = isPending(m_heightDimension) && m_heightDimension.unit == Unit::FitContent;
    if (fitWidth || fitHeight) {
        int width = 0;
        int height = 0;
        applyFitContentRecursive(width, height);
    }
    if (m_display == DisplayType::Table) {
        updateTableLayout();
        computeAndApplyTableColumns();
    } else if (isTableFamily(m_display)) {
        updateTableLayoutFor();
    }
}

// Hands the final size down the tree. Unlike updateDimension, it resolves a child again even if
// that child was already settled in this flush, since the content box may have changed since then.
void UIWidget::layoutContent()
{
    if (m_children.empty())
        return;
    if (isFlexContainer(m_display)) {
        UIFlexLayout::layout(*this, true);
        return;
    }
    const UIWidgetPtr self = selfPointer();
    // The content box, never below zero: a width of 200 with paddings of 15 and 5 leaves 180, of
    // which a 25 percent child gets 45.
    const int contentWidth = std::max(0, getWidth() - m_padding[3] - m_padding[1]);
    const int contentHeight = std::max(0, getHeight() - m_padding[0] - m_padding[2]);
    for (const UIWidgetPtr& child : getChildren()) {
        if (!child->m_htmlFlow || child->m_display == DisplayType::None || child->m_positioning == kAbsolute)
            continue;
        Dimension& width = child->m_widthDimension;
        Dimension& height = child->m_heightDimension;
        const bool widthFlows = width.unit == Unit::Auto || width.unit == Unit::Percent;
        const bool heightPercent = height.unit == Unit::Percent;
        if (!widthFlows && !heightPercent)
            continue;
        if (widthFlows) {
            width.rearm();
            child->resolveWidth(width.unit == Unit::Auto ? contentWidth : percentOf(width.value, contentWidth));
        }
        if (heightPercent) {
            height.rearm();
            child->resolveHeight(percentOf(height.value, contentHeight));
        }
        // Only grandchildren that are still unsettled take a size here, from the child's full
        // size. The descent below then resolves the in-flow ones against the child's content box,
        // unless the child is a flex container.
        for (const UIWidgetPtr& grandchild : child->getChildren()) {
            const Unit unit = grandchild->m_widthDimension.unit;
            if (unit == Unit::Auto || unit == Unit::Percent || grandchild->m_heightDimension.unit == Unit::Percent)
                grandchild->updateDimension(child->getWidth(), child->getHeight());
        }
    }
    // A second loop, so that all the siblings have their sizes before any of them lays out its
    // content. Children skipped above are visited too, as their own content may still depend on
    // them.
    for (const UIWidgetPtr& child : getChildren())
        child->layoutContent();
}

namespace {

// An offset of 0 pixels is set; only auto means that the side was left open.
bool isSet(const Dimension& offset)
{
    return offset.unit != Unit::Auto;
}

// An offset in pixels: percentages of the containing size rounded half away from zero; units
// other than px and percent resolve to 0.
int resolveOffset(const Dimension& offset, int base)
{
    if (offset.unit == Unit::Px)
        return offset.value;
    if (offset.unit == Unit::Percent)
        return static_cast<int>(std::lround(offset.value / 100.0 * base));
    return 0;
}

bool sizedFromContent(Unit unit)
{
    return unit == Unit::Auto || unit == Unit::FitContent;
}

// One axis of an absolute widget: its start and end offsets, the size they leave it, and the
// limits that clamp it.
struct Axis
{
    bool startSet;
    bool endSet;
    // On entry these hold the resolved offset, or the container's padding where the side isn't
    // set; settleAxis overwrites the side it derives.
    int start;
    int end;
    int containing;
    int startPadding;
    int marginStart;
    int marginEnd;
    // A limit of zero or less means there is none.
    int minimum;
    int maximum;
};

// Settles the size (through `resize`, which resolves it for this flush) and the derived offset of
// one axis; `size` is the current size and `content` measures the content when it is asked for.
template<typename Resize, typename Measure>
void settleAxis(Axis& axis, int size, Unit unit, const Resize& resize, const Measure& content)
{
    // Start, margins, size and end together fill the containing size. With 500, a start of 20, a
    // size of 100 and margins of 5 and 5, the end is 370.
    const auto endFrom = [&axis](int width) {
        return axis.containing - axis.start - std::max(0, width) - axis.marginStart - axis.marginEnd;
    };
    const auto startFrom = [&axis](int width) {
        return axis.containing - axis.end - std::max(0, width) - axis.marginStart - axis.marginEnd;
    };
    // With both offsets set, an automatic size stretches between them: 500 with 20 and 30 and no
    // margins gives 450. Any other size is kept, and the end offset gives way.
    if (axis.startSet && axis.endSet) {
        if (sizedFromContent(unit)) {
            size = std::max(0, axis.containing - axis.start - axis.end - axis.marginStart - axis.marginEnd);
            resize(size);
        } else {
            axis.end = endFrom(size);
        }
    } else {
        if (sizedFromContent(unit)) {
            // The content is asked for only in this case, so a widget with a size of its own is
            // not measured.
            size = std::max(0, content());
            resize(size);
        }
        if (axis.startSet) {
            axis.end = endFrom(size);
        } else if (axis.endSet) {
            axis.start = startFrom(size);
        } else {
            axis.start = axis.startPadding;
            axis.end = endFrom(size);
        }
    }
    if (axis.minimum <= 0 && axis.maximum <= 0)
        return;
    int target = std::max(size, axis.minimum > 0 ? axis.minimum : 0);
    if (axis.maximum > 0)
        target = std::min(target, axis.maximum);
    if (target == size)
        return;
    // The limits changed the size, so it is resolved again and an offset is derived anew. With a
    // start of 20 in 500, a size of 450 cut to 300 keeps the start and moves the end to 180.
    resize(target);
    if (axis.startSet)
        axis.end = endFrom(target);
    else
        axis.start = startFrom(target);
}

} // namespace

// Settles each axis by itself, then writes the offsets into the margins, where the placement can
// use them. Sizes derived from the offsets or the content replace what was resolved before.
void UIWidget::applyAbsoluteOffsets()
{
    const UIWidgetPtr container = getVirtualParent();
    if (!container)
        return;
    const UIWidgetPtr self = selfPointer();
    // The container's size is the base for percent offsets and stretching, so it is brought up to
    // date before it is read.
    container->updateSize();

    const int containerWidth = std::max(0, container->getWidth());
    const int containerHeight = std::max(0, container->getHeight());
    const int* padding = container->m_padding;
    const bool leftSet = isSet(m_offsetLeft);
    const bool rightSet = isSet(m_offsetRight);
    const bool topSet = isSet(m_offsetTop);
    const bool bottomSet = isSet(m_offsetBottom);
    const int containingWidth = leftSet || rightSet ? containerWidth : containerWidth + padding[3] + padding[1];
    const int containingHeight = topSet || bottomSet ? containerHeight : containerHeight + padding[0] + padding[2];

    Axis horizontal{leftSet,
                    rightSet,
                    leftSet ? resolveOffset(m_offsetLeft, containingWidth) : padding[3],
                    rightSet ? resolveOffset(m_offsetRight, containingWidth) : padding[1],
                    containingWidth,
                    padding[3],
                    m_margin[3],
                    m_margin[1],
                    getMinWidth(),
                    getMaxWidth()};
    Axis vertical{topSet,
                  bottomSet,
                  topSet ? resolveOffset(m_offsetTop, containingHeight) : padding[0],
                  bottomSet ? resolveOffset(m_offsetBottom, containingHeight) : padding[2],
                  containingHeight,
                  padding[0],
                  m_margin[0],
                  m_margin[2],
                  getMinHeight(),
                  getMaxHeight()};

    // The content is measured once, for whichever axis asks first.
    bool measured = false;
    int contentWidth = 0;
    int contentHeight = 0;
    // Measuring adds to contentHeight, so a second run for the other axis would count the height
    // twice.
    const auto measure = [&] {
        if (!measured) {
            measured = true;
            applyFitContentRecursive(contentWidth, contentHeight);
        }
    };
    // A negative current size means there is none yet; the last resolved one stands in.
    const auto current = [](int size, int16_t resolved) { return size < 0 ? resolved : size; };
    settleAxis(
        horizontal, current(getWidth(), m_widthDimension.resolved), m_widthDimension.unit,
        [this](int width) { resolveWidth(width); },
        [&] {
            measure();
            return contentWidth;
        });
    settleAxis(
        vertical, current(getHeight(), m_heightDimension.resolved), m_heightDimension.unit,
        [this](int height) { resolveHeight(height); },
        [&] {
            measure();
            return contentHeight;
        });

    // Margins: top, right, bottom, left; only the sides that are set carry their offsets.
    const int margins[4] = {topSet ? std::max(0, vertical.start) : 0, rightSet ? std::max(0, horizontal.end) : 0,
                            bottomSet ? std::max(0, vertical.end) : 0, leftSet ? std::max(0, horizontal.start) : 0};
    // The side margins now carry numbers derived from the offsets, so they no longer count as
    // auto.
    m_marginLeftAuto = false;
    m_marginRightAuto = false;
    // Sides that already hold their value are passed over, so unchanged margins neither raise the
    // change count nor ask the parent for another layout.
    for (int side = 0; side < 4; ++side) {
        if (m_margin[side] == margins[side])
            continue;
        m_margin[side] = margins[side];
        // The table pass counts the margins of its parts: a settled table is settled no more.
        UICssLayout::noteChange();
        updateParentLayout();
    }
}

