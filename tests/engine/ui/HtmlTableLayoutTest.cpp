/*
 * Builds tables out of widgets in code, lays them out and compares the sizes or rectangles of
 * their parts as text. Some tests call updateTableLayout and then computeAndApplyTableColumns
 * themselves, in that order, since the column pass starts from the sizes the table layout left.
 * Others queue the HTML size and placement tasks and let the dispatcher's poll run them, which
 * shows how the passes behave inside a flush. Tables are put together from the outside in: a
 * table, its rows or row groups, then cells, each added to its parent as it is made, so creation
 * order is also layout order. The fixture destroys the outermost widgets after each test.
 */
#include "engine/html/HtmlNode.h"
#include "engine/ui/UIAnchorLayout.h"
#include "tests/engine/ui/LayoutFixture.h"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <string>

namespace {

using Attributes = std::map<std::string, std::string>;

// A text widget whose measuring resizes another widget, as a script may in the middle of a flush.
class ResizingText : public UIWidget
{
public:
    // Runs while the text widget itself is being sized, so the target changes size between the
    // size tasks of two other widgets of the same flush.
    void updateText() override
    {
        if (target)
            target->resize(size.width(), size.height());
    }
    // Null until the test has made the cell to resize, which happens after this widget is already
    // queued; a call before that does nothing.
    UIWidgetPtr target;
    Size size;
};

// Tables built in code from widgets that stand for HTML elements.
class HtmlTableLayout : public LayoutFixture
{
protected:
    // The list can hold both a root and a table placed inside it, so a widget that is already
    // destroyed by its turn is passed over. This has to happen before the base fixture is taken
    // down.
    void TearDown() override
    {
        for (const UIWidgetPtr& widget : m_tables)
            if (!widget->isDestroyed())
                widget->destroy();
        LayoutFixture::TearDown();
    }

    // Gives the widget an HTML node of its own, because spans are read from the node's attributes
    // and not from the widget. Without a parent the widget stays loose, and the caller has to see
    // to its destruction.
    static UIWidgetPtr element(DisplayType display, const UIWidgetPtr& parent, const Attributes& attributes = {})
    {
        const UIWidgetPtr widget = UIWidget::create();
        auto node = std::make_shared<HtmlNode>();
        for (const auto& [name, value] : attributes)
            node->attributes.insert_or_assign(name, value);
        widget->setHtmlNode(node);
        widget->setDisplay(display);
        if (parent)
            parent->addChild(widget);
        return widget;
    }

    // A table of the given width ("300", or "fit-content" for one sized by its columns).
    UIWidgetPtr table(const std::string& width)
    {
        const UIWidgetPtr widget = element(DisplayType::Table, nullptr);
        widget->setWidth(width);
        // The height is left to the rows, so the tests can read the sum of the row heights from
        // the table.
        widget->setHeight("auto");
        // A table starts without a parent, so it is listed here for TearDown; a test may still add
        // it to a root later.
        m_tables.push_back(widget);
        return widget;
    }

    // Makes a part with auto sizes whose current rectangle stands for its measured content. The
    // default of 0 x 0 suits rows and groups, which get their size from the layout.
    static UIWidgetPtr sized(DisplayType display, const UIWidgetPtr& parent, int width = 0, int height = 0)
    {
        const UIWidgetPtr widget = element(display, parent);
        widget->setWidth("auto");
        widget->setHeight("auto");
        // Comes after the auto sizes, so that the rectangle ends up with exactly the numbers the
        // caller gave.
        widget->resize(width, height);
        return widget;
    }

    static UIWidgetPtr row(const UIWidgetPtr& parent) { return sized(DisplayType::TableRow, parent); }

    // A cell measured as width x height, or of the given CSS width when there is one.
    static UIWidgetPtr cell(const UIWidgetPtr& row, int width, int height, const Attributes& attributes = {},
                            const std::string& cssWidth = "")
    {
        const UIWidgetPtr widget = element(DisplayType::TableCell, row, attributes);
        widget->setWidth(cssWidth.empty() ? "auto" : cssWidth);
        widget->setHeight("auto");
        // With a CSS width the width argument is ignored: the widget is resized to the width it
        // already has, and only the height changes.
        widget->resize(cssWidth.empty() ? width : widget->getWidth(), height);
        return widget;
    }

    static std::string size(const UIWidgetPtr& widget)
    {
        return fmt::format("{}x{}", widget->getWidth(), widget->getHeight());
    }

    // "r WxH[cells]" for a row, "g WxH{rows}" for a row group, "c WxH" for a caption.
    static std::string describe(const UIWidgetPtr& widget)
    {
        std::string text;
        // Children are written in the order they were added, which need not be the order in which
        // the layout takes their rows.
        for (const UIWidgetPtr& child : widget->getChildren()) {
            if (!text.empty())
                text += ' ';
            switch (child->getDisplay()) {
            case DisplayType::TableRow: {
                std::string cells;
                for (const UIWidgetPtr& tableCell : child->getChildren())
                    cells += (cells.empty() ? "" : " ") + size(tableCell);
                text += fmt::format("r {}[{}]", size(child), cells);
                break;
            }
            case DisplayType::TableRowGroup:
            case DisplayType::TableHeaderGroup:
            case DisplayType::TableFooterGroup:
                // The doubled braces print as single ones around the group's own rows, which come
                // from a recursive call: a group with one row reads "g 20x5{r 20x5[20x5]}".
                text += fmt::format("g {}{{{}}}", size(child), describe(child));
                break;
            // Takes every other display too, so a part of an unexpected kind shows up in the text
            // instead of vanishing from it.
            default:
                text += "c " + size(child);
                break;
            }
        }
        return text;
    }

    std::vector<UIWidgetPtr> m_tables;
};

TEST_F(HtmlTableLayout, GridSpansSizesAndTheColumnPass)
{
    struct Case
    {
        const char* name;
        std::function<UIWidgetPtr()> build;
        // The table's size and its parts after the table layout, then after the column pass.
        const char* afterTable;
        // Null in either of the two strings leaves that stage unchecked; both passes still run.
        const char* afterColumns;
    };
    const Case cases[] = {
        {"a two-column cell under three cells is split evenly rounding up",
         [&] {
             // 51 over two columns is 25.5, so each gets 26 and the spanning cell becomes 52; with
             // the third column's 20 the table is 72 wide. The column pass then shares the 72 as
             // 24 for each of three columns.
             const UIWidgetPtr t = table("fit-content");
             const UIWidgetPtr first = row(t);
             cell(first, 51, 10, {{"colspan", "2"}});
             cell(first, 20, 10);
             const UIWidgetPtr second = row(t);
             for (int i = 0; i < 3; ++i)
                 cell(second, 10, 10);
             return t;
         },
         "72x20 r 72x10[52x10 20x10] r 72x10[26x10 26x10 20x10]",
         "72x20 r 72x10[24x10 24x10] r 72x10[24x10 24x10 24x10]"},
        {"a rowspan of 3 in the second-to-last row covers two rows and the last row skips its column",
         [&] {
             const UIWidgetPtr t = table("fit-content");
             for (int r = 0; r < 2; ++r) {
                 const UIWidgetPtr plain = row(t);
                 cell(plain, 10, 10);
                 cell(plain, 10, 10);
             }
             // Only two rows are left for the span of 3, so its height of 30 is split as 15 and
             // 15. The cell also holds the first column of the last row, whose cells move to
             // columns two and three: 10 + 10 + 7 = 27.
             const UIWidgetPtr third = row(t);
             cell(third, 10, 30, {{"rowspan", "3"}});
             cell(third, 10, 10);
             const UIWidgetPtr last = row(t);
             cell(last, 10, 10);
             cell(last, 7, 10);
             return t;
         },
         "27x50 r 27x10[10x10 10x10] r 27x10[10x10 10x10] r 27x15[10x15 10x15] r 27x15[10x15 7x15]", nullptr},
        {"spans of 0, -2 and no digits count as 1",
         [&] {
             // If any of these spans counted as more than 1, the second cell would move right or
             // the next row would lose its first column; instead the table keeps two columns of
             // 10.
             const UIWidgetPtr t = table("fit-content");
             for (const char* span : {"0", "-2", "x"}) {
                 const UIWidgetPtr r = row(t);
                 cell(r, 10, 10, {{"colspan", span}, {"rowspan", span}});
                 cell(r, 10, 10);
             }
             return t;
         },
         "20x30 r 20x10[10x10 10x10] r 20x10[10x10 10x10] r 20x10[10x10 10x10]", nullptr},
        {"a span of 5000 counts as 1000 columns",
         [&] {
             // The 1000 pixels give each of the 1000 columns 1. The second row's cell widens the
             // first column to 5, so the total is 5 + 999 = 1004.
             const UIWidgetPtr t = table("fit-content");
             cell(row(t), 1000, 10, {{"colspan", "5000"}});
             cell(row(t), 5, 10);
             return t;
         },
         "1004x20 r 1004x10[1004x10] r 1004x10[5x10]", nullptr},
        {"colrows stands in for a missing rowspan",
         [&] {
             // The first cell spans both rows, 10 of its height in each, so the second row's only
             // cell lands in the second column and widens it to 30: 10 + 30 = 40.
             const UIWidgetPtr t = table("fit-content");
             const UIWidgetPtr first = row(t);
             cell(first, 10, 20, {{"colrows", "2"}});
             cell(first, 10, 10);
             cell(row(t), 30, 10);
             return t;
         },
         "40x20 r 40x10[10x10 30x10] r 40x10[30x10]", nullptr},
        {"rowspan wins over colrows",
         [&] {
             // With a rowspan of 1 the second row's cell stays in the first column and widens that
             // one to 30, and the first row keeps the whole height of 20.
             const UIWidgetPtr t = table("fit-content");
             const UIWidgetPtr first = row(t);
             cell(first, 10, 20, {{"rowspan", "1"}, {"colrows", "2"}});
             cell(first, 10, 10);
             cell(row(t), 30, 10);
             return t;
         },
         "40x30 r 40x20[30x20 10x20] r 40x10[30x10]", nullptr},
        {"spare width goes to the column that is not fixed",
         [&] {
             const UIWidgetPtr t = table("300");
             const UIWidgetPtr r = row(t);
             cell(r, 0, 10, {}, "50");
             cell(r, 100, 10);
             return t;
         },
         "300x10 r 300x10[50x10 250x10]", "300x10 r 300x10[50x10 250x10]"},
        {"with every column fixed it is shared by all; the column pass keeps the declared widths",
         [&] {
             // 10% of 300 is 30, so 300 - 50 - 30 = 220 is spare and each column gets 110 of it.
             // The percent cell shows 30 + 110 = 140, while the px cell keeps its declared 50.
             const UIWidgetPtr t = table("300");
             const UIWidgetPtr r = row(t);
             cell(r, 0, 10, {}, "50");
             cell(r, 0, 10, {}, "10%");
             return t;
         },
         "300x10 r 300x10[50x10 140x10]", "300x10 r 300x10[50x10 30x10]"},
        {"three unsized columns of 100 get 34, 33 and 33",
         [&] {
             // 100 over three columns is 33 with 1 left over, and the first column takes it.
             const UIWidgetPtr t = table("100");
             const UIWidgetPtr r = row(t);
             for (int i = 0; i < 3; ++i)
                 cell(r, 0, 10);
             return t;
         },
         "100x10 r 100x10[34x10 33x10 33x10]", "100x10 r 100x10[34x10 33x10 33x10]"},
        {"percent columns of 50 and 50 leave the third nothing",
         [&] {
             const UIWidgetPtr t = table("100");
             const UIWidgetPtr r = row(t);
             cell(r, 0, 10, {}, "50%");
             cell(r, 0, 10, {}, "50%");
             cell(r, 0, 10);
             return t;
         },
         nullptr, "100x10 r 100x10[50x10 50x10 0x10]"},
        {"px cells keep their width through the table layout and get the column pass's",
         [&] {
             // The declared widths add up to 160, so the column pass scales each 80 down to 80 *
             // 100 / 160 = 50.
             const UIWidgetPtr t = table("100");
             const UIWidgetPtr r = row(t);
             cell(r, 0, 10, {}, "80");
             cell(r, 0, 10, {}, "80");
             return t;
         },
         // A table narrower than its columns is not shrunk: the row takes their total.
         "100x10 r 160x10[80x10 80x10]", "100x10 r 160x10[50x10 50x10]"},
        {"rows of a group come after the table's own rows; groups and captions take the width",
         [&] {
             // The group is added before the table's own row, yet the grid takes the own row
             // first. The widest cell makes the column 20, and the heights add up to 5 + 12 + 10 =
             // 27.
             const UIWidgetPtr t = table("fit-content");
             sized(DisplayType::TableCaption, t, 3, 5);
             const UIWidgetPtr body = sized(DisplayType::TableRowGroup, t);
             cell(row(body), 20, 5);
             cell(row(body), 20, 7);
             cell(row(t), 10, 10);
             return t;
         },
         "20x27 c 20x5 g 20x12{r 20x5[20x5] r 20x7[20x7]} r 20x10[20x10]", nullptr},
        {"a table without rows is left as it is",
         [&] {
             const UIWidgetPtr t = table("fit-content");
             t->resize(9, 9);
             sized(DisplayType::TableCaption, t, 3, 5);
             return t;
         },
         "9x9 c 3x5", "9x9 c 3x5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr t = c.build();
        t->updateTableLayout();
        if (c.afterTable)
            EXPECT_EQ(size(t) + " " + describe(t), c.afterTable);
        // Works on the same table without a reset, so afterColumns depends on what the table
        // layout has just done.
        t->computeAndApplyTableColumns();
        if (c.afterColumns)
            EXPECT_EQ(size(t) + " " + describe(t), c.afterColumns);
    }
}

// The HTML task sizes a table with both passes, and a row of it through the table.
TEST_F(HtmlTableLayout, TheSizeTaskRunsBothPassesFromTheTableOrAnyPartOfIt)
{
    const UIWidgetPtr root = element(DisplayType::Block, nullptr);
    m_tables.push_back(root);
    root->setRect(Rect(0, 0, 500, 500));
    root->setLayout(std::make_shared<UIAnchorLayout>(root));
    const UIWidgetPtr t = table("100");
    root->addChild(t);
    const UIWidgetPtr r = row(t);
    const UIWidgetPtr fixed = cell(r, 0, 10, {}, "80");
    const UIWidgetPtr other = cell(r, 0, 10, {}, "80");
    g_dispatcher.poll();
    // The table layout alone would leave both cells at their declared 80; 50 shows that the column
    // pass ran as well.
    EXPECT_EQ(fixed->getWidth(), 50);
    EXPECT_EQ(other->getWidth(), 50);

    // Sized from the row, only the table layout runs: the row is stretched to the table again and
    // the cells keep what they have.
    r->resize(10, 10);
    other->resize(20, 10);
    r->updateSize();
    // The row gets the total of the declared widths, 80 + 80, and the px cells keep 50 and 20. A
    // column pass would have brought the second cell back to 50.
    EXPECT_EQ(describe(t), "r 160x10[50x10 20x10]");
    // Other displays run neither.
    r->resize(10, 10);
    t->setDisplay(DisplayType::Block);
    r->updateSize();
    // With its parent no longer displayed as a table, the row keeps the 10 x 10 it was just given.
    EXPECT_EQ(describe(t), "r 10x10[50x10 20x10]");
}

// A flush that sizes every part of a table asks for a table pass from each of them; those that
// follow a pass which changed nothing are skipped, and the rest give the rectangles a pass per part
// gave, spans included, also when another widget's sizing resized a cell between two parts.
TEST_F(HtmlTableLayout, AFlushSizingEveryPartGivesTheRectanglesOfAPassPerPart)
{
    const auto rects = [](const UIWidgetPtr& t) {
        std::string text;
        // Held in a std::function because the lambda has to call itself. Parents are written
        // before their children, so the table comes first and each row is followed by its cells.
        const std::function<void(const UIWidgetPtr&)> visit = [&](const UIWidgetPtr& widget) {
            const Rect& rect = widget->getRect();
            text += fmt::format("{},{} {}x{}; ", rect.x1, rect.y1, rect.width(), rect.height());
            for (const UIWidgetPtr& child : widget->getChildren())
                visit(child);
        };
        visit(t);
        return text;
    };
    struct Case
    {
        const char* name;
        bool spans;
        bool resizeBetweenRows;
        const char* expected;
    };
    g_lua.registerClass<ResizingText, UIWidget>();
    const Case cases[] = {
        {"spans", true, false,
         "0,0 72x40; 0,0 72x10; 0,0 48x10; 48,0 24x10; 0,10 72x10; 0,10 24x10; 24,10 24x10; 48,10 24x10; "
         "0,20 72x20; 0,20 24x20; 24,20 24x20; "},
        {"spans, content resized before the last row", true, true,
         "0,0 88x50; 0,0 88x10; 0,0 64x10; 64,0 24x10; 0,10 88x10; 0,10 40x10; 40,10 24x10; 64,10 24x10; "
         "0,20 88x30; 0,20 40x30; 40,20 24x30; "},
        {"no spans, content resized before the last row", false, true,
         "0,0 100x50; 0,0 100x10; 0,0 50x10; 50,0 50x10; 0,10 100x10; 0,10 50x10; 50,10 50x10; 0,20 100x30; "
         "0,20 50x30; 50,20 50x30; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr root = element(DisplayType::Block, nullptr);
        m_tables.push_back(root);
        root->setRect(Rect(0, 0, 500, 500));
        root->setTextAlign(Fw::AlignmentFlag::TopLeft);
        root->setLayout(std::make_shared<UIAnchorLayout>(root));
        // By its columns the spanned table settles at 3 * 24 = 72, or at 40 + 24 + 24 = 88 once
        // the first column has grown. The table of 100 keeps two columns of 50 whatever the resize
        // does.
        const UIWidgetPtr t = table(c.spans ? "fit-content" : "100");
        root->addChild(t);
        t->setLayout(std::make_shared<UIAnchorLayout>(t));
        const UIWidgetPtr first = row(t);
        cell(first, 51, 10, c.spans ? Attributes{{"colspan", "2"}} : Attributes{});
        cell(first, 20, 10);
        const UIWidgetPtr second = row(t);
        for (int i = 0; i < (c.spans ? 3 : 2); ++i)
            cell(second, 10, 10);
        // The widgets are queued as they are made: the text is sized after the second row and
        // before the third asks for its pass.
        std::shared_ptr<ResizingText> text;
        if (c.resizeBetweenRows) {
            text = std::make_shared<ResizingText>();
            auto node = std::make_shared<HtmlNode>();
            // Marked as a text node so that sizing it asks for its text, which is where
            // ResizingText resizes the cell.
            node->type = HtmlNode::Type::Text;
            text->setHtmlNode(node);
            root->addChild(text);
            text->scheduleHtmlTask(PropHtmlSizeTask);
            // Set after the task is queued, which is early enough because the queue does not run
            // before the poll below.
            text->size = Size(40, 30);
        }
        const UIWidgetPtr third = row(t);
        // In the last row a span of 2 has just one row to cover, so that row takes the cell's full
        // height: 20, or 30 after the resize.
        const UIWidgetPtr tall = cell(third, 10, 20, c.spans ? Attributes{{"rowspan", "2"}} : Attributes{});
        cell(third, 10, 10);
        if (text)
            text->target = tall;
        // The table's children are the rows and the rows' children are the cells, so this loop
        // reaches every part except the table itself, which is queued after it.
        for (const UIWidgetPtr& part : {t, first, second, third}) {
            for (const UIWidgetPtr& widget : part->getChildren()) {
                widget->scheduleHtmlTask(PropHtmlSizeTask);
                widget->scheduleHtmlTask(PropHtmlPlacementTask);
            }
        }
        t->scheduleHtmlTask(PropHtmlSizeTask);
        t->scheduleHtmlTask(PropHtmlPlacementTask);
        g_dispatcher.poll();
        EXPECT_EQ(rects(t), c.expected);
    }
}

} // namespace

namespace {

// The table's own height counts the margins that an absolutely positioned row receives from its
// offsets in the same flush: after the flush the table answers what a fresh pass over the same parts
// gives, although an earlier part's pass in that flush changed nothing.
TEST_F(HtmlTableLayout, MarginsOfAnAbsoluteRowCountInTheFlushThatWritesThem)
{
    const UIWidgetPtr root = element(DisplayType::Block, nullptr);
    m_tables.push_back(root);
    root->setRect(Rect(0, 0, 500, 500));
    root->setTextAlign(Fw::AlignmentFlag::TopLeft);
    root->setLayout(std::make_shared<UIAnchorLayout>(root));
    const UIWidgetPtr t = table("100");
    root->addChild(t);
    // Makes the table the containing block against which the absolute row's offset resolves.
    t->setPositioning(2);
    t->setLayout(std::make_shared<UIAnchorLayout>(t));
    const UIWidgetPtr first = row(t);
    cell(first, 10, 10);
    const UIWidgetPtr placed = element(DisplayType::TableRow, t);
    placed->setPositioning(1);
    placed->setWidth("100");
    placed->setHeight("10");
    // Becomes a top margin only when the row's own size task runs, which is after the first row
    // has already asked for a table pass.
    placed->setPositions("top", "15px");
    cell(placed, 10, 10);
    for (const UIWidgetPtr& part : {t, first, placed}) {
        part->scheduleHtmlTask(PropHtmlSizeTask);
        part->scheduleHtmlTask(PropHtmlPlacementTask);
    }
    g_dispatcher.poll();
    EXPECT_EQ(placed->getMarginTop(), 15);

    // Taken before the two direct passes below, since they would cover up a height that the flush
    // had left out of date.
    const std::string flushed = size(t) + " " + describe(t);
    t->updateTableLayout();
    t->computeAndApplyTableColumns();
    EXPECT_EQ(flushed, size(t) + " " + describe(t));
    // Two rows of 10 and the second row's top margin of 15; a pass that missed the margin would
    // give 20.
    EXPECT_EQ(t->getHeight(), 10 + 10 + 15);
}

} // namespace
