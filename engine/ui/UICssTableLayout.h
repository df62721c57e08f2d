#pragma once

#include "engine/ui/declarations.h"

// The table layout of the widgets an HTML document made: the cell grid with its column and row spans,
// the sizes that rows, cells, row groups, captions and the table take from it, and the column pass
// that gives every cell its final width. Worked out afresh each time the table is sized (UICssSizing).
// Runs on the thread that runs the UI.
class UICssTableLayout
{
public:
    // For a table: builds the cell grid with its spans and sizes the rows, cells, row groups,
    // captions and the table itself from the columns and rows; nothing for any other display.
    static void updateTableLayout(UIWidget& table);
    // The table layout of the table around a row, cell or other part, asked for when the part was
    // sized; nothing when the table's last pass of this flush changed nothing and no size or HTML
    // task request has changed since.
    static void updateTableLayoutFor(UIWidget& part);
    // The column pass of a table after its table layout: per-column widths from the cells' own pixel
    // and percent widths, given to every cell of every row.
    static void computeAndApplyTableColumns(UIWidget& table);
};
