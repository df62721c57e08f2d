// Sizing of widgets of an HTML document: percent and auto widths and heights resolved against the
// containing widget, fit-content widgets measured from their in-flow children, text widgets sized
// by their text, and the content box handed down to the children. Runs on the thread that runs the UI.
#include "engine/ui/UIWidget.h"

#include "engine/html/HtmlNode.h"
#include "engine/ui/UIFlexLayout.h"

#include <cmath>

namespace {

constexpr uint8_t kAbsolute = 1;

bool isFlexContainer(DisplayType display)
{
    return display == DisplayType::Flex || display == DisplayType::InlineFlex;
}

// The range test relies on the table displays being declared together, from Table to TableCaption.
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
    // Dividing by 100.0 keeps the fraction until the rounding: 50 percent of 25 is 12.5 and gives
    // 13.
    return static_cast<int>(std::lround(percent / 100.0 * size));
}

// True while an automatic or percentage size still has to be worked out. The version stamped by
// resolveWidth and resolveHeight equals the counter until flushHtmlTasks raises it, so an axis
// resolved once is not pending again in the same flush, even if it is marked dirty meanwhile.
bool isPending(const Dimension& dimension)
{
    return dimension.dirty &&
           (dimension.unit == Unit::Auto || dimension.unit == Unit::FitContent || dimension.unit == Unit::Percent) &&
           dimension.version != UIWidget::sizeVersionCounter();
}

bool isTextWidget(const UIWidget& widget)
{
    const HtmlNodePtr node = widget.getHtmlNode();
    return node && (node->type == HtmlNode::Type::Text || node->getStyle("inherit-text") == "true");
}

} // namespace

// Stores the width read back from the widget, so `resolved` matches what setRect left. Clearing
// dirty and stamping the version each take the axis out of isPending.
void UIWidget::resolveWidth(int width)
{
    setRect(Rect(m_rect.x1, m_rect.y1, width, m_rect.height()));
    m_widthDimension.resolved = static_cast<int16_t>(getWidth());
    m_widthDimension.dirty = false;
    m_widthDimension.version = sizeVersionCounter();
}

void UIWidget::resolveHeight(int height)
{
    setRect(Rect(m_rect.x1, m_rect.y1, m_rect.width(), height));
    m_heightDimension.resolved = static_cast<int16_t>(getHeight());
    m_heightDimension.dirty = false;
    m_heightDimension.version = sizeVersionCounter();
}

// Resolves percentages and auto widths from the top down, since each level is measured against the
// one above. A negative available size leaves that axis alone. Auto heights and fit-content sizes
// depend on the children and are left to applyFitContentRecursive.
void updateDimension(UIWidget& widget, int availableWidth, int availableHeight)
{
    const int32_t version = UIWidget::sizeVersionCounter();
    int width = -1;
    int height = -1;
    const Dimension& widthDimension = widget.m_widthDimension;
    if (availableWidth >= 0 && widthDimension.dirty && widthDimension.version != version) {
        if (widthDimension.unit == Unit::Percent)
            width = percentOf(widthDimension.value, availableWidth);
        else if (widthDimension.unit == Unit::Auto)
            width = availableWidth;
        if (width >= 0)
            widget.resolveWidth(width);
    }
    const Dimension& heightDimension = widget.m_heightDimension;
    if (availableHeight >= 0 && heightDimension.dirty && heightDimension.unit == Unit::Percent &&
        heightDimension.version != version) {
        height = percentOf(heightDimension.value, availableHeight);
        widget.resolveHeight(height);
    }
    if (width < 0 && height < 0)
        return;
    // An axis resolved above becomes the children's base; for the other the caller's base is
    // passed on. A widget 50 percent wide in 400 by 300, without a percentage height, hands down
    // 200 and 300.
    for (const UIWidgetPtr& child : widget.getChildren()) {
        const Unit childWidth = child->m_widthDimension.unit;
        if (childWidth == Unit::Auto || childWidth == Unit::Percent || child->m_heightDimension.unit == Unit::Percent)
            updateDimension(*child, width >= 0 ? width : availableWidth, height >= 0 ? height : availableHeight);
    }
}

// Block-level children stack, while the others add up on a line that ends only at a block-level
// child or after the last child; lines never wrap. The outputs accumulate, width as a maximum and
// height as a sum, so callers start them at 0. A block of 100x20 followed by inline children of
// 40x10 and 70x15 gives a line of 110x15 and content of 110x35.
void applyFitContentRecursive(UIWidget& widget, int& maxWidth, int& totalHeight)
{
    if (isFlexContainer(widget.getDisplay())) {
        layoutFlex(widget, false);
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
        // Floats and absolute widgets are out of the flow and do not stretch their parent.
        if (child->getFloatSide() != 0 || child->getPositioning() == kAbsolute)
            continue;
        const HtmlNodePtr node = child->getHtmlNode();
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
                applyFitContentRecursive(*child, contentWidth, contentHeight);
        };
        const DisplayType display = child->getDisplay();
        if (isTableFamily(display) || display == DisplayType::Inline || display == DisplayType::InlineBlock ||
            display == DisplayType::Grid || display == DisplayType::InlineGrid) {
            measureChildren();
        } else if (isFlexContainer(display)) {
            child->updateSize();
            contentWidth = child->getWidth();
            contentHeight = child->getHeight();
        } else {
            // Other displays are measured only when a size is absent or pending, which spares a
            // walk through a settled subtree. A negative `resolved` counts as no size.
            const bool widthKnown = childWidth > 0 || widthDimension.resolved >= 0;
            const bool heightKnown = childHeight > 0 || heightDimension.resolved >= 0;
            if (!widthKnown || !heightKnown || isPending(widthDimension) || isPending(heightDimension))
                measureChildren();
        }
        // An existing size grows to its content; without one, the resolved size comes before the
        // content. Size 60 with content 80 gives 80; size 0, resolved 50 and content 80 give 50;
        // with resolved -1 the result is 80.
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

    // Paddings enter the widget's own rectangle but not the outputs: content 110 wide with
    // paddings of 5 on both sides makes the widget 120 wide.
    if (isPending(widget.m_widthDimension))
        widget.resolveWidth(std::max(0, blockWidth + widget.getPaddingLeft() + widget.getPaddingRight()));
    if (isPending(widget.m_heightDimension))
        widget.resolveHeight(std::max(0, sumHeight + widget.getPaddingTop() + widget.getPaddingBottom()));
}

// Sizes that come from the container are settled first, then absolute offsets, then whatever
// depends on the children. Each step reads what the earlier ones left in the rectangle and the
// dimensions, so the order matters.
void UIWidget::updateSize()
{
    if (!m_htmlFlow || !m_parent)
        return;
    // Inside a flex container the flex layout decides the sizes, so unless one is running this
    // only schedules it. Absolute widgets are outside that flow and carry on.
    if (!isFlexLayoutRunning() && m_positioning != kAbsolute) {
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
    // A call that reaches this widget again while it is being sized stops here, which keeps the
    // recursion finite.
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
        // A fit-content or flex parent takes its size from its children, so there the text brings
        // its own width; elsewhere it takes the parent's. The height goes in unchanged and is left
        // to updateText.
        const bool fitParent = m_parent->m_widthDimension.unit == Unit::FitContent || isFlexContainer(m_parent->m_display);
        setProp(PropTextHorizontalAutoResize, fitParent);
        setRect(Rect(m_rect.x1, m_rect.y1, fitParent ? m_htmlTextSize.width() : m_parent->getWidth(), m_rect.height()));
        updateText();
        return;
    }

    const bool widthPending = isPending(m_widthDimension) &&
                              (m_widthDimension.unit == Unit::Auto || m_widthDimension.unit == Unit::Percent);
    const bool heightPending = isPending(m_heightDimension) && m_heightDimension.unit == Unit::Percent;
    if (widthPending || heightPending) {
        UIWidgetPtr container = m_parent;
        if (m_positioning == kAbsolute)
            container = getVirtualParent();
        if (container) {
            const bool absolute = m_positioning == kAbsolute;
            // The result -1 tells updateDimension to leave the axis alone. A container width of
            // 100 with paddings of 10 and 10 gives 80; a width of 15 gives -1.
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
                updateDimension(*this, availableWidth, availableHeight);
        }
    }

    // Runs after the percentages, whose result the offsets start from, and before the return for
    // childless widgets, which need their offsets too.
    if (m_positioning == kAbsolute)
        applyAbsoluteOffsets();

    if (m_children.empty()) {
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
        layoutFlex(*this, false);
        m_widthDimension.dirty = false;
        m_heightDimension.dirty = false;
        return;
    }
    const bool fitWidth = isPending(m_widthDimension) && m_widthDimension.unit == Unit::FitContent;
    const bool fitHeight = isPending(m_heightDimension) && m_heightDimension.unit == Unit::FitContent;
    if (fitWidth || fitHeight) {
        // The two outputs go unused: the call resolves this widget's own pending axes before it
        // returns.
        int width = 0;
        int height = 0;
        applyFitContentRecursive(*this, width, height);
    }
    if (m_display == DisplayType::Table) {
        updateTableLayout();
        computeAndApplyTableColumns(*this);
    } else if (isTableFamily(m_display)) {
        // A table part has its size settled by the table as a whole, so the nearest table above
        // lays out again; the climb stops there and leaves outer tables alone.
        for (UIWidget* ancestor = m_parent.get(); ancestor; ancestor = ancestor->m_parent.get()) {
            if (ancestor->m_display == DisplayType::Table) {
                ancestor->updateTableLayout();
                break;
            }
        }
    }
}

// Hands the current content box down the tree. Unlike updateSize, it resolves flowing children
// again even when this flush has already done so.
void UIWidget::layoutContent()
{
    if (m_children.empty())
        return;
    if (isFlexContainer(m_display)) {
        layoutFlex(*this, true);
        return;
    }
    const UIWidgetPtr self = selfPointer();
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
            width.dirty = true;
            // Version 0 never matches the counter, which starts at 1 and rises, so the axis counts
            // as pending until resolveWidth stamps it.
            width.version = 0;
            child->resolveWidth(width.unit == Unit::Auto ? contentWidth : percentOf(width.value, contentWidth));
        }
        if (heightPercent) {
            height.dirty = true;
            height.version = 0;
            child->resolveHeight(percentOf(height.value, contentHeight));
        }
        for (const UIWidgetPtr& grandchild : child->getChildren()) {
            const Unit unit = grandchild->m_widthDimension.unit;
            if (unit == Unit::Auto || unit == Unit::Percent || grandchild->m_heightDimension.unit == Unit::Percent)
                updateDimension(*grandchild, child->getWidth(), child->getHeight());
        }
    }
    // A separate loop, so that the direct children have their new sizes before any of them lays
    // out its own content. It also enters the children skipped above.
    for (const UIWidgetPtr& child : getChildren())
        child->layoutContent();
}
