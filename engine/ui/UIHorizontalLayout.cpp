/*
 * Lays children side by side by moving a running position across the parent's padding rectangle.
 * UILayout::update starts the pass and turns nested requests into a later one; internalUpdate then
 * sets one child's rectangle after another and adds up the width used. That sum serves only the
 * fit-children resize, which is queued to run after the pass.
 */
#include "engine/ui/UIHorizontalLayout.h"

#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIWidget.h"

#include <algorithm>

void UIHorizontalLayout::applyStyle(const QMMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const QMMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "align-right")
            setAlignRight(node->value<bool>());
    }
}

// The new direction shows at once through a full pass, unless updates are disabled, a pass is
// running or there is no parent.
void UIHorizontalLayout::setAlignRight(bool alignRight)
{
    m_alignRight = alignRight;
    update();
}

bool UIHorizontalLayout::internalUpdate()
{
    if (!m_parentWidget)
        return false;
    // Placing a child can run scripts (its own layout's "onLayoutUpdate") that change the tree.
    const UIWidgetPtr parent = m_parentWidget;
    const Rect area = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    const int height = area.height();
    const bool rightToLeft = m_alignRight;
    const auto& children = parent->getChildrenList();

    bool changed = false;
    int position = rightToLeft ? area.x2 : area.x1;
    int extent = 0;
    for (size_t step = 0; step < children.size(); ++step) {
        // The child is held by value so that it outlives scripts run by setRect. From the right,
        // three children are taken as 2, 1, 0.
        const UIWidgetPtr child = children[rightToLeft ? children.size() - 1 - step : step];
        if (!child->isExplicitlyVisible())
            continue;
        const int marginTop = child->getMarginTop();
        const int marginRight = child->getMarginRight();
        const int marginBottom = child->getMarginBottom();
        const int marginLeft = child->getMarginLeft();
        const int width = child->getWidth();

        int x;
        if (rightToLeft) {
            position -= marginRight + width;
            x = position;
        } else
            x = position + marginLeft;

        int y;
        int childHeight;
        // A fixed-size child keeps its height and is placed by its text alignment. The std::max
        // calls stop a tall child from starting above the area: 80 in a height of 50 would centre
        // at -15, and becomes 0.
        if (child->isFixedSize()) {
            childHeight = child->getHeight();
            const Fw::AlignmentFlag align = child->getTextAlign();
            if (Fw::hasAlignment(align, Fw::AlignmentFlag::Top))
                y = area.y1 + marginTop;
            else if (Fw::hasAlignment(align, Fw::AlignmentFlag::Bottom))
                y = std::max(area.y1, area.y2 - childHeight - marginBottom);
            else
                y = std::max(area.y1, area.y1 + (height - (marginTop + childHeight + marginBottom)) / 2);
        } else {
            // The two margins are split evenly around the child, whichever side they were set on.
            childHeight = height - (marginTop + marginBottom);
            y = area.y1 + (marginTop + marginBottom) / 2;
        }

        // The virtual offset is taken off only here, so the running position stays in unshifted
        // coordinates.
        changed |= child->setRect(Rect(x - offset.x, y - offset.y, width, childHeight));

        // The child may have clamped the width to its size limits.
        const int placedWidth = child->getWidth();
        if (rightToLeft) {
            position -= marginLeft + m_spacing;
            extent += marginLeft + width + marginRight + m_spacing;
        } else {
            position = x + placedWidth + marginRight + m_spacing;
            extent += marginLeft + placedWidth + marginRight + m_spacing;
        }
    }

    if (m_fitChildren) {
        // Each placed child added one trailing spacing, so one is taken back: widths 20 and 30
        // with spacing 5 give 60, then 55 plus the paddings.
        const int wanted = parent->getPaddingLeft() + parent->getPaddingRight() + extent - m_spacing;
        if (wanted != parent->getWidth())
            resizeParentLater(FitSide::Width, wanted);
    }
    return changed;
}
