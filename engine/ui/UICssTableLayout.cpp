// The table layout of widgets of an HTML document: the cell grid with its column and row spans,
// the column and row sizes that rows, cells, row groups, captions and the table take from it, and
// the column pass that gives every cell its final width from the cells' own pixel and percent
// widths. Both are worked out afresh each time the table is sized. Runs on the thread that runs
// the UI.
#include "engine/ui/UIWidget.h"

#include "engine/core/StringUtils.h"
#include "engine/html/HtmlNode.h"
#include "engine/ui/UICssLayout.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Spans beyond this count as this, so that an attribute cannot make the grid's lists huge.
constexpr int64_t kMaxSpan = 1000;

bool isRowGroup(DisplayType display)
{
    return display == DisplayType::TableRowGroup || display == DisplayType::TableHeaderGroup ||
           display == DisplayType::TableFooterGroup;
}

bool isTableFamily(DisplayType display)
{
    return display >= DisplayType::Table && display <= DisplayType::TableCaption;
}

bool sizedByTable(Unit unit)
{
    return unit == Unit::Auto || unit == Unit::FitContent;
}

bool widthSizedByTable(Unit unit)
{
    return sizedByTable(unit) || unit == Unit::Percent;
}

// A span attribute: its number when it is at least 1, at most the cap; 1 for anything else.
int spanOf(const std::string& text)
{
    const int64_t span = stdext::to_number(text);
    return span >= 1 ? static_cast<int>(std::min(span, kMaxSpan)) : 1;
}

// The current size of an axis, or the last resolved one while the current one is negative; at least 0.
int currentSize(int size, int16_t resolved)
{
    return std::max(0, size < 0 ? resolved : size);
}

struct CellRecord
{
    UIWidget* cell = nullptr;
    int column = 0;
    int colspan = 1;
    int rowspan = 1;
    int width = 0;
    bool fixed = false;
    int height = 0;
};

// The last table pass that changed nothing, with the change count it ran at: the parts of a table
// ask for its pass one after another within a flush, and a pass over inputs that did not change
// since such a pass would change nothing again.
struct SettledTable
{
    UIWidgetWeakPtr table;
    const UIWidget* address = nullptr;
    int32_t flush = 0;
    uint64_t changes = 0;
};
SettledTable s_settled;

} // namespace

void UIWidget::updateTableLayoutFor()
{
    for (UIWidget* ancestor = m_parent.get(); ancestor; ancestor = ancestor->m_parent.get()) {
        if (ancestor->m_display != DisplayType::Table)
            continue;
        if (s_settled.address == ancestor && s_settled.flush == UICssLayout::sizeVersionCounter() &&
            s_settled.changes == UICssLayout::changeCount() && s_settled.table.lock().get() == ancestor)
            return;
        ancestor->updateTableLayout();
        return;
    }
}

void UIWidget::scheduleEnclosingTable()
{
    for (UIWidget* part = this; part && part->m_htmlNode; part = part->m_parent.get()) {
        if (part->m_display == DisplayType::Table) {
            part->scheduleHtmlTask(PropHtmlSizeTask);
            return;
        }
        if (!isTableFamily(part->m_display))
            return;
    }
}

void UIWidget::updateTableLayout()
{
    if (m_display != DisplayType::Table)
        return;
    const uint64_t changesBefore = UICssLayout::changeCount();

    // Rows, row groups and captions, depth first with an explicit stack of groups still to visit:
    // rows directly under the table first, then the groups' rows, the last-declared group first.
    // Sizing may run scripts through the widgets' notifications: the walk holds every widget it
    // lists for the pass.
    std::vector<UIWidget*> rows;
    std::vector<size_t> groupOfRow;
    std::vector<UIWidget*> groups;
    std::vector<UIWidget*> captions;
    std::vector<UIWidgetPtr> held;
    std::vector<std::pair<UIWidget*, size_t>> stack{{this, SIZE_MAX}};
    while (!stack.empty()) {
        const auto [visited, group] = stack.back();
        stack.pop_back();
        for (const UIWidgetPtr& child : visited->m_children) {
            if (isRowGroup(child->m_display)) {
                groups.push_back(child.get());
                held.push_back(child);
                stack.emplace_back(child.get(), groups.size() - 1);
            } else if (child->m_display == DisplayType::TableRow) {
                rows.push_back(child.get());
                groupOfRow.push_back(group);
                held.push_back(child);
            } else if (child->m_display == DisplayType::TableCaption && visited == this) {
                captions.push_back(child.get());
                held.push_back(child);
            }
        }
    }
    if (rows.empty())
        return;
    const UIWidgetPtr self = selfPointer();

    const int horizontalPadding = m_padding[3] + m_padding[1];
    const int availableWidth = getWidth() > 0 ? std::max(0, getWidth() - horizontalPadding) : 0;

    // The cells of every row in one list, row after row (row r's from rowStart[r] on), placed in
    // the grid by the spans above them.
    std::vector<CellRecord> cells;
    std::vector<size_t> rowStart(rows.size() + 1, 0);
    std::vector<int> occupancy;
    int columnCount = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        rowStart[r] = cells.size();
        const int rowsLeft = static_cast<int>(rows.size() - r);
        int cursor = 0;
        for (const UIWidgetPtr& child : rows[r]->m_children) {
            if (child->m_display != DisplayType::TableCell)
                continue;
            UIWidget& cell = *child;
            held.push_back(child);
            CellRecord record;
            record.cell = &cell;
            if (cell.m_htmlNode) {
                record.colspan = spanOf(cell.m_htmlNode->getAttr("colspan"));
                const std::string& rowspan = cell.m_htmlNode->getAttr("rowspan");
                record.rowspan = spanOf(rowspan.empty() ? cell.m_htmlNode->getAttr("colrows") : rowspan);
            }
            int start = cursor;
            const auto occupied = [&occupancy](int column) {
                return column < static_cast<int>(occupancy.size()) && occupancy[column] > 0;
            };
            while (occupied(start))
                ++start;
            for (int offset = 0; offset < record.colspan;) {
                if (occupied(start + offset)) {
                    start += offset + 1;
                    offset = 0;
                } else {
                    ++offset;
                }
            }
            record.column = start;
            cursor = start + record.colspan;
            columnCount = std::max(columnCount, cursor);
            if (static_cast<int>(occupancy.size()) < cursor)
                occupancy.resize(cursor, 0);

            const Dimension& width = cell.m_widthDimension;
            int contentWidth = currentSize(cell.getWidth(), width.resolved);
            if (width.unit == Unit::Px) {
                contentWidth = width.value;
                record.fixed = true;
            } else if (width.unit == Unit::Percent && availableWidth > 0) {
                contentWidth = static_cast<int>(std::lround(width.value * availableWidth / 100.0));
                record.fixed = true;
            }
            record.width = cell.m_margin[3] + cell.m_margin[1] + cell.m_padding[3] + cell.m_padding[1] +
                           std::max(0, contentWidth);
            const Dimension& height = cell.m_heightDimension;
            const int contentHeight =
                height.unit == Unit::Px ? height.value : currentSize(cell.getHeight(), height.resolved);
            record.height = cell.m_padding[0] + cell.m_padding[2] + std::max(0, contentHeight);
            record.rowspan = std::min(record.rowspan, rowsLeft);
            for (int column = start; column < cursor; ++column)
                occupancy[column] = std::max(occupancy[column], record.rowspan);
            cells.push_back(record);
        }
        for (int& left : occupancy)
            if (left > 0)
                --left;
    }
    rowStart[rows.size()] = cells.size();

    // Column widths: a spanning cell's width is split evenly, rounding up.
    std::vector<int> columnWidths(columnCount, 0);
    std::vector<char> fixedColumns(columnCount, 0);
    for (const CellRecord& record : cells) {
        const int span = std::min(record.colspan, columnCount - record.column);
        const int share = span == 1 ? record.width : (record.width + span - 1) / span;
        for (int column = record.column; column < record.column + span; ++column) {
            columnWidths[column] = std::max(columnWidths[column], share);
            if (record.fixed)
                fixedColumns[column] = 1;
        }
    }

    // A narrower table's spare width goes to the columns that are not fixed, or to all of them.
    int total = 0;
    for (const int width : columnWidths)
        total += width;
    if (availableWidth > 0 && total < availableWidth && columnCount > 0) {
        const bool anyFree = std::find(fixedColumns.begin(), fixedColumns.end(), 0) != fixedColumns.end();
        int count = 0;
        for (int column = 0; column < columnCount; ++column)
            count += !anyFree || !fixedColumns[column] ? 1 : 0;
        const int extra = availableWidth - total;
        int receiver = 0;
        for (int column = 0; column < columnCount; ++column) {
            if (anyFree && fixedColumns[column])
                continue;
            columnWidths[column] += extra / count + (receiver < extra % count ? 1 : 0);
            ++receiver;
        }
        total = availableWidth;
    }

    if (sizedByTable(m_widthDimension.unit) && total + horizontalPadding > 0)
        resolveWidth(total);

    std::vector<int> rowHeights(rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        UIWidget& row = *rows[r];
        if (widthSizedByTable(row.m_widthDimension.unit) && total > 0)
            row.resolveWidth(total);
        for (size_t c = rowStart[r]; c < rowStart[r + 1]; ++c) {
            const CellRecord& record = cells[c];
            UIWidget& cell = *record.cell;
            int spanned = 0;
            const int span = std::min(record.colspan, columnCount - record.column);
            for (int column = record.column; column < record.column + span; ++column)
                spanned += columnWidths[column];
            if (widthSizedByTable(cell.m_widthDimension.unit) && spanned > 0) {
                const int inner = std::max(0, spanned - cell.m_margin[3] - cell.m_margin[1]);
                cell.resolveWidth(std::max(0, inner - cell.m_padding[3] - cell.m_padding[1]));
            }
            const int share =
                record.rowspan > 1 ? (record.height + record.rowspan - 1) / record.rowspan : record.height;
            for (size_t covered = r; covered < r + record.rowspan; ++covered)
                rowHeights[covered] = std::max(rowHeights[covered], share);
        }
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rowHeights[r] <= 0)
            continue;
        for (size_t c = rowStart[r]; c < rowStart[r + 1]; ++c) {
            UIWidget& cell = *cells[c].cell;
            if (sizedByTable(cell.m_heightDimension.unit))
                cell.resolveHeight(std::max(0, rowHeights[r] - cell.m_padding[0] - cell.m_padding[2]));
        }
    }
    std::vector<int> groupHeights(groups.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        UIWidget& row = *rows[r];
        int height = currentSize(row.getHeight(), row.m_heightDimension.resolved);
        if (rowHeights[r] > 0) {
            height = rowHeights[r];
            if (sizedByTable(row.m_heightDimension.unit))
                row.resolveHeight(height);
        }
        if (groupOfRow[r] != SIZE_MAX)
            groupHeights[groupOfRow[r]] +=
                height + row.m_padding[0] + row.m_padding[2] + row.m_margin[0] + row.m_margin[2];
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        UIWidget& group = *groups[g];
        if (widthSizedByTable(group.m_widthDimension.unit) && total > 0)
            group.resolveWidth(total);
        if (sizedByTable(group.m_heightDimension.unit) && groupHeights[g] > 0)
            group.resolveHeight(groupHeights[g]);
    }
    for (UIWidget* caption : captions) {
        if (widthSizedByTable(caption->m_widthDimension.unit) && total > 0)
            caption->resolveWidth(total);
    }
    if (sizedByTable(m_heightDimension.unit)) {
        int height = 0;
        for (const UIWidgetPtr& child : m_children) {
            if (!isTableFamily(child->m_display))
                continue;
            height += currentSize(child->getHeight(), child->m_heightDimension.resolved) + child->m_padding[0] +
                      child->m_padding[2] + child->m_margin[0] + child->m_margin[2];
        }
        if (height > 0)
            resolveHeight(height);
    }

    // A pass that changed nothing has settled the table: the next request with the same inputs
    // needs none.
    if (UICssLayout::changeCount() == changesBefore)
        s_settled = {self, this, UICssLayout::sizeVersionCounter(), changesBefore};
}

void UIWidget::computeAndApplyTableColumns()
{
    const int available = getWidth() - m_padding[3] - m_padding[1];
    if (available <= 0)
        return;
    // The cells of every row in one list, row after row, held for the pass.
    std::vector<UIWidgetPtr> cells;
    std::vector<size_t> rowStart;
    size_t columns = 0;
    const auto addRow = [&](const UIWidget& row) {
        rowStart.push_back(cells.size());
        for (const UIWidgetPtr& child : row.m_children)
            if (child->m_display == DisplayType::TableCell)
                cells.push_back(child);
        columns = std::max(columns, cells.size() - rowStart.back());
    };
    for (const UIWidgetPtr& child : m_children) {
        if (child->m_display == DisplayType::TableRow) {
            addRow(*child);
        } else if (isRowGroup(child->m_display)) {
            for (const UIWidgetPtr& row : child->m_children)
                if (row->m_display == DisplayType::TableRow)
                    addRow(*row);
        }
    }
    rowStart.push_back(cells.size());
    if (columns == 0)
        return;
    const size_t rowCount = rowStart.size() - 1;

    std::vector<int> fixedWidth(columns, -1);
    std::vector<int> percent(columns, 0);
    std::vector<int> columnWidth(columns, 0);
    for (size_t r = 0; r < rowCount; ++r) {
        for (size_t m = 0; m < rowStart[r + 1] - rowStart[r]; ++m) {
            const UIWidget& cell = *cells[rowStart[r] + m];
            const Dimension& width = cell.m_widthDimension;
            if (width.unit == Unit::Px && width.value > 0)
                fixedWidth[m] = std::max(fixedWidth[m], width.value + cell.m_padding[3] + cell.m_padding[1]);
            else if (width.unit == Unit::Percent && width.value > 0)
                percent[m] = std::max(percent[m], static_cast<int>(width.value));
        }
    }
    int remaining = available;
    for (size_t m = 0; m < columns; ++m) {
        if (fixedWidth[m] >= 0) {
            columnWidth[m] = fixedWidth[m];
            remaining -= fixedWidth[m];
        }
    }
    for (size_t m = 0; m < columns; ++m) {
        if (percent[m] <= 0 || columnWidth[m] != 0)
            continue;
        const int64_t share = static_cast<int64_t>(percent[m]) * available;
        if (share >= 100) {
            columnWidth[m] = static_cast<int>(share / 100);
            remaining -= columnWidth[m];
        }
    }
    const int unsized = static_cast<int>(std::count(columnWidth.begin(), columnWidth.end(), 0));
    if (unsized > 0) {
        const int share = std::max(0, remaining / unsized);
        int spare = std::max(0, remaining - unsized * share);
        for (int& width : columnWidth) {
            if (width != 0)
                continue;
            width = share + (spare > 0 ? 1 : 0);
            if (spare > 0)
                --spare;
        }
    }
    int64_t sum = 0;
    for (const int width : columnWidth)
        sum += width;
    if (sum > available) {
        int64_t scaled = 0;
        for (int& width : columnWidth) {
            width = std::max(1, static_cast<int>(std::floor(static_cast<double>(width) * available / sum)));
            scaled += width;
        }
        int64_t difference = available - scaled;
        for (size_t m = 0; m < columns && difference > 0; ++m, --difference)
            ++columnWidth[m];
        for (size_t m = 0; m < columns && static_cast<int64_t>(m) < -difference; ++m)
            columnWidth[m] = std::max(1, columnWidth[m] - 1);
    }

    for (size_t r = 0; r < rowCount; ++r) {
        for (size_t i = 0; i < rowStart[r + 1] - rowStart[r]; ++i) {
            UIWidget& cell = *cells[rowStart[r] + i];
            const Rect& rect = cell.getRect();
            const int width = std::max(0, columnWidth[i] - cell.m_padding[3] - cell.m_padding[1]);
            cell.setRect(Rect(rect.x1, rect.y1, width, rect.height()));
        }
    }
}
