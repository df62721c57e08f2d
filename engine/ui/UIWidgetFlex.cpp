// Flex values of a widget: container values ask for the widget's own layout, item values for the
// parent's; every change also re-measures the outermost HTML flex container above the widget.
#include "engine/ui/UIWidget.h"

#include <cmath>

namespace {

// Differences below this leave the float values unchanged.
constexpr float flexEpsilon = 0.000001f;

// Negative values, zero and not-a-number all become 0.
float nonNegative(float value)
{
    // Any comparison with not-a-number is false, so it takes the 0 branch just as -2 does. Stored
    // as it is, it would fail every later epsilon test, and each repeated set would ask for layout
    // again.
    return value > 0.0f ? value : 0.0f;
}

} // namespace

void UIWidget::setFlexDirection(FlexDirection direction)
{
    // Setting the value already held returns here, so applying the same style again queues no
    // layout work.
    if (m_flexDirection == direction)
        return;
    m_flexDirection = direction;
    updateLayout();
    scheduleFlexLayout();
}

void UIWidget::setFlexWrap(FlexWrap wrap)
{
    if (m_flexWrap == wrap)
        return;
    m_flexWrap = wrap;
    updateLayout();
    scheduleFlexLayout();
}

void UIWidget::setJustifyContent(JustifyContent justify)
{
    if (m_justifyContent == justify)
        return;
    m_justifyContent = justify;
    updateLayout();
    scheduleFlexLayout();
}

void UIWidget::setAlignItems(AlignItems align)
{
    if (m_alignItems == align)
        return;
    m_alignItems = align;
    updateLayout();
    scheduleFlexLayout();
}

void UIWidget::setAlignContent(AlignContent align)
{
    if (m_alignContent == align)
        return;
    m_alignContent = align;
    updateLayout();
    scheduleFlexLayout();
}

void UIWidget::setRowGap(int gap)
{
    // Clamped before the comparison: with a stored gap of 0, a request for -5 becomes 0 and
    // returns without a new layout.
    gap = std::max(gap, 0);
    if (m_rowGap == gap)
        return;
    m_rowGap = gap;
    updateLayout();
    scheduleFlexLayout();
}

void UIWidget::setColumnGap(int gap)
{
    gap = std::max(gap, 0);
    if (m_columnGap == gap)
        return;
    m_columnGap = gap;
    updateLayout();
    scheduleFlexLayout();
}

void UIWidget::setGap(int rowGap, int columnGap)
{
    rowGap = std::max(rowGap, 0);
    columnGap = std::max(columnGap, 0);
    // Both gaps are compared and stored together, so changing the two at once asks for one layout
    // instead of two.
    if (m_rowGap == rowGap && m_columnGap == columnGap)
        return;
    m_rowGap = rowGap;
    m_columnGap = columnGap;
    updateLayout();
    scheduleFlexLayout();
}

void UIWidget::setFlexOrder(int order)
{
    if (m_flexOrder == order)
        return;
    // Unlike the gaps and factors, the order is kept as given, negative numbers included.
    m_flexOrder = order;
    updateParentLayout();
    scheduleFlexLayout();
}

void UIWidget::setFlexGrow(float grow)
{
    grow = nonNegative(grow);
    // Measured from the stored value, which an ignored change leaves alone, so a run of tiny steps
    // still takes effect once their sum reaches the epsilon.
    if (std::fabs(m_flexGrow - grow) < flexEpsilon)
        return;
    m_flexGrow = grow;
    updateParentLayout();
    scheduleFlexLayout();
}

void UIWidget::setFlexShrink(float shrink)
{
    shrink = nonNegative(shrink);
    if (std::fabs(m_flexShrink - shrink) < flexEpsilon)
        return;
    m_flexShrink = shrink;
    updateParentLayout();
    scheduleFlexLayout();
}

void UIWidget::setFlexBasis(const FlexBasis& basis)
{
    // The kind must match too: the same number under another kind is a change.
    if (m_flexBasis.kind == basis.kind && std::fabs(m_flexBasis.value - basis.value) < flexEpsilon)
        return;
    m_flexBasis = basis;
    updateParentLayout();
    scheduleFlexLayout();
}

void UIWidget::setAlignSelf(AlignSelf align)
{
    if (m_alignSelf == align)
        return;
    m_alignSelf = align;
    updateParentLayout();
    scheduleFlexLayout();
}

void UIWidget::scheduleFlexLayout()
{
    // A flex container is always measured from its outermost flex ancestor within the document.
    UIWidget* container = nullptr;
    // The walk starts at the widget itself, passes through ancestors that are not flex and ends at
    // the first widget without an HTML node. Later matches replace earlier ones: for an item in
    // flex C, inside block B, inside flex A, A is scheduled.
    for (UIWidget* widget = this; widget && widget->m_htmlNode; widget = widget->m_parent.get()) {
        if (widget->m_display == DisplayType::Flex || widget->m_display == DisplayType::InlineFlex)
            container = widget;
    }
    if (container)
        container->scheduleHtmlTask(PropHtmlSizeTask);
}
