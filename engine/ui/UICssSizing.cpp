// The sizes of the widgets of HTML documents: percent and auto widths and heights resolved against
// the containing widget, fit-content widgets measured from their in-flow children, text widgets sized
// by their text, the content box handed down to the children, and the CSS offsets of an absolutely
// positioned widget turned into its size and margins inside its containing block. Runs on the thread
// that runs the UI.
#include "engine/ui/UICssSizing.h"

#include "engine/html/HtmlNode.h"
#include "engine/ui/UICssLayout.h"
#include "engine/ui/UICssTableLayout.h"
#include "engine/ui/UIFlexLayout.h"
#include "engine/ui/UIWidget.h"

#include <cmath>

namespace {

constexpr uint8_t kAbsolute = 1;

bool isFlexContainer(DisplayType display)
{
    return display == DisplayType::Flex || display == DisplayType::InlineFlex;
}

bool isTableFamily(DisplayType display)
{
    return display >= DisplayType::Table && display <= DisplayType::TableCaption;
}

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
    return static_cast<int>(std::lround(percent / 100.0 * size));
}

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

void UICssSizing::resolveWidth(UIWidget& widget, int width)
{
    widget.setRect(Rect(widget.m_rect.x1, widget.m_rect.y1, width, widget.m_rect.height()));
    if (widget.m_widthDimension.resolved != static_cast<int16_t>(widget.getWidth()))
        UICssLayout::noteChange();
    widget.m_widthDimension.resolved = static_cast<int16_t>(widget.getWidth());
    widget.m_widthDimension.dirty = false;
    widget.m_widthDimension.version = UICssLayout::sizeVersionCounter();
}

void UICssSizing::resolveHeight(UIWidget& widget, int height)
{
    widget.setRect(Rect(widget.m_rect.x1, widget.m_rect.y1, widget.m_rect.width(), height));
    if (widget.m_heightDimension.resolved != static_cast<int16_t>(widget.getHeight()))
        UICssLayout::noteChange();
    widget.m_heightDimension.resolved = static_cast<int16_t>(widget.getHeight());
    widget.m_heightDimension.dirty = false;
    widget.m_heightDimension.version = UICssLayout::sizeVersionCounter();
}

void UICssSizing::queueTextSizes(UIWidget& widget)
{
    for (const UIWidgetPtr& child : widget.m_children)
        if (isTextWidget(*child))
            child->scheduleHtmlTask(PropHtmlSizeTask);
}

void UICssSizing::widthChanged(UIWidget& widget)
{
    if (widget.m_widthDimension.unit == Unit::FitContent || isFlexContainer(widget.m_display))
        return;
    queueTextSizes(widget);
}

void UICssSizing::childListChanged(UIWidget& widget, size_t first)
{
    for (size_t index = first; index < widget.m_children.size(); ++index)
        widget.m_children[index]->scheduleHtmlTask(PropHtmlPlacementTask);
    // Asked for before the refresh of the widget, so that the widget is measured before the
    // ancestors that measure it.
    // A table's parts are sized by the table's own step below.
    bool measured = false;
    for (Dimension* dimension : {&widget.m_widthDimension, &widget.m_heightDimension}) {
        if (isTableFamily(widget.m_display))
            break;
        if (dimension->unit == Unit::FitContent) {
            dimension->dirty = true;
            dimension->version = 0;
            measured = true;
        }
    }
    if (measured)
        widget.scheduleHtmlTask(PropHtmlSizeTask);
    for (UIWidget* part = &widget; part && part->m_htmlNode; part = part->m_parent.get()) {
        if (part->m_display == DisplayType::Table) {
            part->scheduleHtmlTask(PropHtmlSizeTask);
            break;
        }
        if (!isTableFamily(part->m_display))
            break;
    }
}

void UICssSizing::updateDimension(UIWidget& widget, int availableWidth, int availableHeight)
{
    const int32_t version = UICssLayout::sizeVersionCounter();
    int width = -1;
    int height = -1;
    const Dimension& widthDimension = widget.m_widthDimension;
    if (availableWidth >= 0 && widthDimension.dirty && widthDimension.version != version) {
        if (widthDimension.unit == Unit::Percent)
            width = percentOf(widthDimension.value, availableWidth);
        else if (widthDimension.unit == Unit::Auto)
            width = availableWidth;
        if (width >= 0)
            resolveWidth(widget, width);
    }
    const Dimension& heightDimension = widget.m_heightDimension;
    if (availableHeight >= 0 && heightDimension.dirty && heightDimension.unit == Unit::Percent &&
        heightDimension.version != version) {
        height = percentOf(heightDimension.value, availableHeight);
        resolveHeight(widget, height);
    }
    if (width < 0 && height < 0)
        return;
    for (const UIWidgetPtr& child : widget.getChildren()) {
        const Unit childWidth = child->m_widthDimension.unit;
        if (childWidth == Unit::Auto || childWidth == Unit::Percent || child->m_heightDimension.unit == Unit::Percent)
            updateDimension(*child, width >= 0 ? width : availableWidth, height >= 0 ? height : availableHeight);
    }
}

void UICssSizing::applyFitContentRecursive(UIWidget& widget, int& maxWidth, int& totalHeight)
{
    if (isFlexContainer(widget.getDisplay())) {
        UIFlexLayout::layout(widget, false);
        maxWidth = std::max(maxWidth, widget.getWidth());
        totalHeight += widget.getHeight();
        return;
    }

    int blockWidth = 0;
    int sumHeight = 0;
    int lineWidth = 0;
    int lineMaxHeight = 0;
    const auto closeLine = [&] {
        if (lineWidth > 0 || lineMaxHeight != 0) {
            blockWidth = std::max(blockWidth, lineWidth);
            sumHeight += lineMaxHeight;
            lineWidth = 0;
            lineMaxHeight = 0;
        }
    };
    for (const UIWidgetPtr& child : widget.getChildren()) {
        if (child->getFloatSide() != 0 || child->getPositioning() == kAbsolute)
            continue;
        const HtmlNodePtr node = child->getHtmlNode();
        if (node && node->type == HtmlNode::Type::Text)
            updateSize(*child);
        int childWidth = child->getWidth();
        int childHeight = child->getHeight();
        const Dimension& widthDimension = child->m_widthDimension;
        const Dimension& heightDimension = child->m_heightDimension;
        int contentWidth = 0;
        int contentHeight = 0;
        const auto measureChildren = [&] {
            if (child->hasChildren())
                applyFitContentRecursive(*child, contentWidth, contentHeight);
        };
        const DisplayType display = child->getDisplay();
        if (isTableFamily(display) || display == DisplayType::Inline || display == DisplayType::InlineBlock ||
            display == DisplayType::Grid || display == DisplayType::InlineGrid) {
            measureChildren();
        } else if (isFlexContainer(display)) {
            updateSize(*child);
            contentWidth = child->getWidth();
            contentHeight = child->getHeight();
        } else {
            const bool widthKnown = childWidth > 0 || widthDimension.resolved >= 0;
            const bool heightKnown = childHeight > 0 || heightDimension.resolved >= 0;
            if (!widthKnown || !heightKnown || isPending(widthDimension) || isPending(heightDimension))
                measureChildren();
        }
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
            closeLine();
            blockWidth = std::max(blockWidth, childWidth);
            sumHeight += childHeight;
        } else {
            lineWidth += childWidth;
            lineMaxHeight = std::max(lineMaxHeight, childHeight);
        }
    }
    closeLine();
    maxWidth = std::max(maxWidth, blockWidth);
    totalHeight += sumHeight;

    if (isPending(widget.m_widthDimension))
        resolveWidth(widget, std::max(0, blockWidth + widget.getPaddingLeft() + widget.getPaddingRight()));
    if (isPending(widget.m_heightDimension))
        resolveHeight(widget, std::max(0, sumHeight + widget.getPaddingTop() + widget.getPaddingBottom()));
}

void UICssSizing::updateSize(UIWidget& widget)
{
    if (!widget.m_htmlFlow || !widget.m_parent)
        return;
    if (!UIFlexLayout::isRunning() && widget.m_positioning != kAbsolute) {
        bool redirect = isFlexContainer(widget.m_parent->m_display);
        if (!redirect && isFlexContainer(widget.m_display)) {
            for (UIWidget* ancestor = widget.m_parent.get(); ancestor && ancestor->m_htmlNode; ancestor = ancestor->m_parent.get()) {
                if (isFlexContainer(ancestor->m_display)) {
                    redirect = true;
                    break;
                }
            }
        }
        if (redirect) {
            widget.scheduleFlexLayout();
            return;
        }
    }
    if (widget.hasProp(PropHtmlSizing))
        return;
    widget.setProp(PropHtmlSizing, true);
    // Cleared on every way out, failures included.
    struct SizingGuard
    {
        UIWidget& widget;
        ~SizingGuard() { widget.setProp(PropHtmlSizing, false); }
    } guard{widget};
    const UIWidgetPtr self = widget.selfPointer();

    if (isTextWidget(widget)) {
        widget.setProp(PropTextVerticalAutoResize, true);
        const bool fitParent = widget.m_parent->m_widthDimension.unit == Unit::FitContent || isFlexContainer(widget.m_parent->m_display);
        widget.setProp(PropTextHorizontalAutoResize, fitParent);
        widget.setRect(Rect(widget.m_rect.x1, widget.m_rect.y1, fitParent ? widget.m_htmlTextSize.width() : widget.m_parent->getWidth(), widget.m_rect.height()));
        widget.updateText();
        return;
    }

    const bool widthPending = isPending(widget.m_widthDimension) &&
                              (widget.m_widthDimension.unit == Unit::Auto || widget.m_widthDimension.unit == Unit::Percent);
    const bool heightPending = isPending(widget.m_heightDimension) && widget.m_heightDimension.unit == Unit::Percent;
    if (widthPending || heightPending) {
        UIWidgetPtr container = widget.m_parent;
        if (widget.m_positioning == kAbsolute)
            container = widget.getVirtualParent();
        if (container) {
            const bool absolute = widget.m_positioning == kAbsolute;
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
                updateDimension(widget, availableWidth, availableHeight);
        }
    }

    if (widget.m_positioning == kAbsolute)
        applyAbsoluteOffsets(widget);

    if (widget.m_children.empty()) {
        if (isFlexContainer(widget.m_parent->m_display) && widget.m_text.empty() && !widget.m_imageTexture) {
            if (widget.m_widthDimension.unit == Unit::FitContent)
                widget.setRect(Rect(widget.m_rect.x1, widget.m_rect.y1, widget.m_padding[3] + widget.m_padding[1], widget.m_rect.height()));
            if (widget.m_heightDimension.unit == Unit::FitContent)
                widget.setRect(Rect(widget.m_rect.x1, widget.m_rect.y1, widget.m_rect.width(), widget.m_padding[0] + widget.m_padding[2]));
        }
        widget.m_widthDimension.dirty = false;
        widget.m_heightDimension.dirty = false;
        return;
    }
    if (isFlexContainer(widget.m_display)) {
        UIFlexLayout::layout(widget, false);
        widget.m_widthDimension.dirty = false;
        widget.m_heightDimension.dirty = false;
        return;
    }
    const bool fitWidth = isPending(widget.m_widthDimension) && widget.m_widthDimension.unit == Unit::FitContent;
    const bool fitHeight = isPending(widget.m_heightDimension) && widget.m_heightDimension.unit == Unit::FitContent;
    if (fitWidth || fitHeight) {
        int width = 0;
        int height = 0;
        applyFitContentRecursive(widget, width, height);
    }
    if (widget.m_display == DisplayType::Table) {
        UICssTableLayout::updateTableLayout(widget);
        UICssTableLayout::computeAndApplyTableColumns(widget);
    } else if (isTableFamily(widget.m_display)) {
        UICssTableLayout::updateTableLayoutFor(widget);
    }
}

void UICssSizing::layoutContent(UIWidget& widget)
{
    if (widget.m_children.empty())
        return;
    if (isFlexContainer(widget.m_display)) {
        UIFlexLayout::layout(widget, true);
        return;
    }
    const UIWidgetPtr self = widget.selfPointer();
    const int contentWidth = std::max(0, widget.getWidth() - widget.m_padding[3] - widget.m_padding[1]);
    const int contentHeight = std::max(0, widget.getHeight() - widget.m_padding[0] - widget.m_padding[2]);
    for (const UIWidgetPtr& child : widget.getChildren()) {
        if (!child->m_htmlFlow || child->m_display == DisplayType::None || child->m_positioning == kAbsolute)
            continue;
        Dimension& width = child->m_widthDimension;
        Dimension& height = child->m_heightDimension;
        const bool widthFlows = width.unit == Unit::Auto || width.unit == Unit::Percent;
        const bool heightPercent = height.unit == Unit::Percent;
        if (!widthFlows && !heightPercent)
            continue;
        if (widthFlows) {
            width.dirty = true;
            width.version = 0;
            resolveWidth(*child, width.unit == Unit::Auto ? contentWidth : percentOf(width.value, contentWidth));
        }
        if (heightPercent) {
            height.dirty = true;
            height.version = 0;
            resolveHeight(*child, percentOf(height.value, contentHeight));
        }
        for (const UIWidgetPtr& grandchild : child->getChildren()) {
            const Unit unit = grandchild->m_widthDimension.unit;
            if (unit == Unit::Auto || unit == Unit::Percent || grandchild->m_heightDimension.unit == Unit::Percent)
                updateDimension(*grandchild, child->getWidth(), child->getHeight());
        }
    }
    for (const UIWidgetPtr& child : widget.getChildren())
        layoutContent(*child);
}

namespace {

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
    int start;
    int end;
    int containing;
    int startPadding;
    int marginStart;
    int marginEnd;
    int minimum;
    int maximum;
};

// Settles the size (through `resize`, which resolves it for this flush) and the derived offset of
// one axis; `size` is the current size and `content` measures the content when it is asked for.
template<typename Resize, typename Measure>
void settleAxis(Axis& axis, int size, Unit unit, const Resize& resize, const Measure& content)
{
    const auto endFrom = [&axis](int width) {
        return axis.containing - axis.start - std::max(0, width) - axis.marginStart - axis.marginEnd;
    };
    const auto startFrom = [&axis](int width) {
        return axis.containing - axis.end - std::max(0, width) - axis.marginStart - axis.marginEnd;
    };
    if (axis.startSet && axis.endSet) {
        if (sizedFromContent(unit)) {
            size = std::max(0, axis.containing - axis.start - axis.end - axis.marginStart - axis.marginEnd);
            resize(size);
        } else {
            axis.end = endFrom(size);
        }
    } else {
        if (sizedFromContent(unit)) {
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
    resize(target);
    if (axis.startSet)
        axis.end = endFrom(target);
    else
        axis.start = startFrom(target);
}

} // namespace

void UICssSizing::applyAbsoluteOffsets(UIWidget& widget)
{
    const UIWidgetPtr container = widget.getVirtualParent();
    if (!container)
        return;
    const UIWidgetPtr self = widget.selfPointer();
    updateSize(*container);

    const int containerWidth = std::max(0, container->getWidth());
    const int containerHeight = std::max(0, container->getHeight());
    const int* padding = container->m_padding;
    const bool leftSet = isSet(widget.m_offsetLeft);
    const bool rightSet = isSet(widget.m_offsetRight);
    const bool topSet = isSet(widget.m_offsetTop);
    const bool bottomSet = isSet(widget.m_offsetBottom);
    const int containingWidth = leftSet || rightSet ? containerWidth : containerWidth + padding[3] + padding[1];
    const int containingHeight = topSet || bottomSet ? containerHeight : containerHeight + padding[0] + padding[2];

    Axis horizontal{leftSet,
                    rightSet,
                    leftSet ? resolveOffset(widget.m_offsetLeft, containingWidth) : padding[3],
                    rightSet ? resolveOffset(widget.m_offsetRight, containingWidth) : padding[1],
                    containingWidth,
                    padding[3],
                    widget.m_margin[3],
                    widget.m_margin[1],
                    widget.getMinWidth(),
                    widget.getMaxWidth()};
    Axis vertical{topSet,
                  bottomSet,
                  topSet ? resolveOffset(widget.m_offsetTop, containingHeight) : padding[0],
                  bottomSet ? resolveOffset(widget.m_offsetBottom, containingHeight) : padding[2],
                  containingHeight,
                  padding[0],
                  widget.m_margin[0],
                  widget.m_margin[2],
                  widget.getMinHeight(),
                  widget.getMaxHeight()};

    // The content is measured once, for whichever axis asks first.
    bool measured = false;
    int contentWidth = 0;
    int contentHeight = 0;
    const auto measure = [&] {
        if (!measured) {
            measured = true;
            applyFitContentRecursive(widget, contentWidth, contentHeight);
        }
    };
    const auto current = [](int size, int16_t resolved) { return size < 0 ? resolved : size; };
    settleAxis(
        horizontal, current(widget.getWidth(), widget.m_widthDimension.resolved), widget.m_widthDimension.unit,
        [&widget](int width) { resolveWidth(widget, width); },
        [&] {
            measure();
            return contentWidth;
        });
    settleAxis(
        vertical, current(widget.getHeight(), widget.m_heightDimension.resolved), widget.m_heightDimension.unit,
        [&widget](int height) { resolveHeight(widget, height); },
        [&] {
            measure();
            return contentHeight;
        });

    // Margins: top, right, bottom, left; only the sides that are set carry their offsets.
    const int margins[4] = {topSet ? std::max(0, vertical.start) : 0, rightSet ? std::max(0, horizontal.end) : 0,
                            bottomSet ? std::max(0, vertical.end) : 0, leftSet ? std::max(0, horizontal.start) : 0};
    widget.m_marginLeftAuto = false;
    widget.m_marginRightAuto = false;
    for (int side = 0; side < 4; ++side) {
        if (widget.m_margin[side] == margins[side])
            continue;
        widget.m_margin[side] = margins[side];
        // The table pass counts the margins of its parts: a settled table is settled no more.
        UICssLayout::noteChange();
        widget.updateParentLayout();
    }
}

