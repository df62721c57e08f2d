#include "engine/ui/UIVerticalLayout.h"

#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIWidget.h"

#include <algorithm>

void UIVerticalLayout::applyStyle(const QMMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const QMMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "align-bottom")
            setAlignBottom(node->value<bool>());
    }
}

void UIVerticalLayout::setAlignBottom(bool alignBottom)
{
    m_alignBottom = alignBottom;
    update();
}

bool UIVerticalLayout::internalUpdate()
{
    if (!m_parentWidget)
        return false;
    // Placing a child can run scripts (its own layout's "onLayoutUpdate") that change the tree.
    const UIWidgetPtr parent = m_parentWidget;
    const Rect area = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    const int width = area.width();
    const bool bottomUp = m_alignBottom;
    const auto& children = parent->getChildrenList();

    bool changed = false;
    int position = bottomUp ? area.y2 : area.y1;
    int extent = 0;
    // Indexes are re-checked against the list each step, so a child removed by a script ends the
    // walk early instead of reading past the end.
    for (size_t step = 0; step < children.size(); ++step) {
        const UIWidgetPtr child = children[bottomUp ? children.size() - 1 - step : step];
        if (!child->isExplicitlyVisible())
            continue;
        const int marginTop = child->getMarginTop();
        const int marginRight = child->getMarginRight();
        const int marginBottom = child->getMarginBottom();
        const int marginLeft = child->getMarginLeft();
        const int height = child->getHeight();

        int y;
        if (bottomUp) {
            position -= marginBottom + height;
            y = position;
        } else
            y = position + marginTop;

        int x;
        int childWidth;
        if (child->isFixedSize()) {
            childWidth = child->getWidth();
            if (Fw::hasAlignment(child->getTextAlign(), Fw::AlignmentFlag::Left))
                x = area.x1 + marginLeft;
            else
                x = std::max(area.x1, area.x1 + (width - (marginLeft + childWidth + marginRight)) / 2);
        } else {
            // The two margins are split evenly around the child, whichever side they were set on.
            childWidth = width - (marginLeft + marginRight);
            x = area.x1 + (marginLeft + marginRight) / 2;
        }

        changed |= child->setRect(Rect(x - offset.x, y - offset.y, childWidth, height));

        // The child may have clamped the height to its size limits.
        const int placedHeight = child->getHeight();
        if (bottomUp) {
            position -= marginTop + m_spacing;
            extent += marginTop + height + marginBottom + m_spacing;
        } else {
            position = y + placedHeight + marginBottom + m_spacing;
            extent += marginTop + placedHeight + marginBottom + m_spacing;
        }
    }

    if (m_fitChildren) {
        const int wanted = parent->getPaddingTop() + parent->getPaddingBottom() + extent - m_spacing;
        if (wanted != parent->getHeight())
            resizeParentLater(FitSide::Height, wanted);
    }
    return changed;
}
