/*
 * Places the visible children of a parent widget in a grid of equal cells, filling each row from
 * left to right before starting the next. The setters and applyStyle store a setting and ask for
 * an update; internalUpdate then does all the placing from the stored state. In flow mode it
 * derives the column and line counts from the parent's width and writes them over the stored ones.
 * It can also request a new parent height to match the rows.
 */
#include "engine/ui/UIGridLayout.h"

#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIWidget.h"

#include <cmath>

void UIGridLayout::applyStyle(const QMMLNodePtr& styleNode)
{
    // Tags apply in the order of the nodes, so a later duplicate wins, and unknown tags are
    // ignored. Spacing and columns are stored in 8 bits, lines in 16.
    for (const QMMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "cell-size")
            setCellSize(node->value<Size>());
        else if (tag == "cell-width")
            setCellWidth(node->value<int>());
        else if (tag == "cell-height")
            setCellHeight(node->value<int>());
        else if (tag == "cell-spacing")
            setCellSpacing(static_cast<uint8_t>(node->value<int>()));
        else if (tag == "num-columns")
            setNumColumns(static_cast<uint8_t>(node->value<int>()));
        else if (tag == "num-lines")
            setNumLines(static_cast<uint16_t>(node->value<int>()));
        else if (tag == "fit-children") {
            m_fitChildren = node->value<bool>();
            update();
        } else if (tag == "auto-spacing") {
            m_autoSpacing = node->value<bool>();
            update();
        } else if (tag == "flow")
            setFlow(node->value<bool>());
    }
}

void UIGridLayout::addWidget(const UIWidgetPtr&)
{
    update();
}

void UIGridLayout::removeWidget(const UIWidgetPtr&)
{
    update();
}

void UIGridLayout::setCellSize(const Size& size)
{
    m_cellSize = size;
    update();
}

void UIGridLayout::setCellWidth(int width)
{
    m_cellSize.setWidth(width);
    update();
}

void UIGridLayout::setCellHeight(int height)
{
    m_cellSize.setHeight(height);
    update();
}

void UIGridLayout::setCellSpacing(uint8_t spacing)
{
    m_cellSpacing = spacing;
    update();
}

void UIGridLayout::setNumColumns(uint8_t columns)
{
    m_numColumns = columns;
    update();
}

void UIGridLayout::setNumLines(uint16_t lines)
{
    m_numLines = lines;
    update();
}

void UIGridLayout::setFlow(bool flow)
{
    m_flow = flow;
    update();
}

bool UIGridLayout::internalUpdate()
{
    if (!m_parentWidget)
        return false;
    // Placing a child can run scripts (its own layout's "onLayoutUpdate") that change the tree.
    const UIWidgetPtr parent = m_parentWidget;
    const Rect area = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    const int width = area.width();
    const int cellWidth = m_cellSize.width();
    const int cellHeight = m_cellSize.height();
    const auto& children = parent->getChildrenList();

    // Auto-spacing changes the spacing of this pass only.
    int spacing = m_cellSpacing;
    int columns = 1;
    // A cell width of 0 is excluded because, without spacing, it would make the divisor zero.
    if (m_flow && cellWidth > 0) {
        // The last column needs no spacing after it, so one spacing is added to the width: (100 +
        // 5) / (30 + 5) gives 3 columns.
        const int fitting = (width + spacing) / (cellWidth + spacing);
        if (fitting > 0) {
            columns = fitting;
            m_numColumns = static_cast<uint8_t>(fitting);
            // Hidden children count toward the lines, though they take no cell.
            const float lines = std::ceil(static_cast<float>(children.size()) / static_cast<float>(fitting));
            m_numLines = static_cast<uint16_t>(lines);
            // A width of 110 with three cells of 30 leaves 20 for two gaps, so 10 each. One column
            // has no gap and would divide by zero.
            if (m_autoSpacing && columns != 1)
                spacing = (width - columns * cellWidth) / (columns - 1);
        }
    } else if (m_numColumns != 0) {
        columns = m_numColumns;
        if (m_autoSpacing && columns != 1)
            spacing = (width - columns * cellWidth) / (columns - 1);
    }

    bool changed = false;
    int placed = 0;
    int contentBottom = 0;
    for (size_t index = 0; index < children.size(); ++index) {
        // Read by index from the live list and held by its own pointer, since placing it may
        // change that list.
        const UIWidgetPtr child = children[index];
        if (!child->isExplicitlyVisible())
            continue;
        // Only placed children count, so hidden ones leave no hole: with 3 columns, the fifth
        // visible child gets row 1, column 1.
        const int row = placed / columns;
        const int column = placed % columns;
        const int left = area.x1 + column * (cellWidth + spacing) - offset.x;
        const int top = area.y1 + row * (cellHeight + spacing) - offset.y;
        contentBottom = row * (cellHeight + spacing) + cellHeight;
        // Both corners belong to the rectangle, hence the - 1: a cell of 30 at 0 ends at 29.
        // Margins shrink the child inside its cell.
        const Rect cell(
            Point(left + child->getMarginLeft(), top + child->getMarginTop()),
            Point(left + cellWidth - 1 - child->getMarginRight(), top + cellHeight - 1 - child->getMarginBottom()));
        changed |= child->setRect(cell);
        ++placed;
        // The limit reads the stored counts, which keep only their low bits.
        if (m_numLines != 0 && placed >= m_numLines * m_numColumns)
            break;
    }

    if (m_fitChildren) {
        const int wanted = parent->getPaddingTop() + parent->getPaddingBottom() + contentBottom;
        // Asking only on a difference lets the parent settle instead of being resized after every
        // pass.
        if (wanted != parent->getHeight())
            resizeParentLater(FitSide::Height, wanted);
    }
    return changed;
}
