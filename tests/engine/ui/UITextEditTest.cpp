#include "engine/graphics/FontManager.h"
#include "engine/resources/QMMLNode.h"
#include "tests/engine/ui/TextEditFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using X11TextEdit = TextEditTest;
using Ints = std::vector<int>;

TEST_F(X11TextEdit, ANewEditHasTheDocumentedDefaults)
{
    const auto widget = UITextEdit::create();
    widgets.push_back(widget);
    EXPECT_EQ(widget->getCursorPos(), 0);
    EXPECT_FALSE(widget->hasSelection());
    EXPECT_EQ(widget->getMaxLength(), 0);
    EXPECT_EQ(widget->getValidCharacters(), "");
    EXPECT_FALSE(widget->isMultiline());
    EXPECT_TRUE(widget->isEditable());
    EXPECT_TRUE(widget->isSelectable());
    EXPECT_TRUE(widget->isCursorVisible());
    EXPECT_TRUE(widget->isAutoScroll());
    EXPECT_TRUE(widget->isChangingCursorImage());
    EXPECT_FALSE(widget->isTextHidden());
    EXPECT_FALSE(widget->isShiftNavigation());
    EXPECT_EQ(widget->getSelectionColor(), Color::white);
    EXPECT_EQ(widget->getSelectionBackgroundColor(), Color::black);
    EXPECT_EQ(widget->getPlaceholderColor(), Color::gray);
    EXPECT_EQ(int(widget->getPlaceholderAlign()), 33);
    EXPECT_EQ(widget->getPlaceholderFont(), g_fonts.getDefaultFont());
    EXPECT_EQ(widget->getTextAlign(), Fw::AlignmentFlag::TopLeft);
    EXPECT_EQ(widget->getTextVirtualSize(), Size(-1, -1));
    EXPECT_EQ(widget->getTextTotalSize(), Size(-1, -1));
    EXPECT_EQ(widget->getPreferredCursorX(), -1);
    EXPECT_TRUE(widget->isTextEdit());
}

TEST_F(X11TextEdit, SelectionIsOrderedClampedAndLeavesTheCursor)
{
    const auto widget = edit("abcde");
    widget->setCursorPos(1);
    struct Case
    {
        int start, end;
        int wantStart, wantEnd;
    };
    const Case cases[] = {
        {7, 2, 2, 5},
        {-1, -1, 0, 5},
        {0, -1, 0, 0},
        {3, 3, 3, 3},
        {-5, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "," << c.end);
        widget->setSelection(c.start, c.end);
        EXPECT_EQ(widget->getSelectionStart(), c.wantStart);
        EXPECT_EQ(widget->getSelectionEnd(), c.wantEnd);
        EXPECT_EQ(widget->getCursorPos(), 1);
    }
    widget->selectAll();
    EXPECT_EQ(widget->getSelection(), "abcde");
    EXPECT_EQ(widget->getCursorPos(), 1);
    widget->clearSelection();
    EXPECT_EQ(widget->getSelection(), "");
}

TEST_F(X11TextEdit, CursorTargetsLengthLimitHiddenTextAndStyle)
{
    const auto widget = edit("abcde");
    widget->setCursorPos(2);
    widget->setCursorPos(-1);
    EXPECT_EQ(widget->getCursorPos(), 5);
    widget->setCursorPos(0);
    widget->setCursorPos(100);
    EXPECT_EQ(widget->getCursorPos(), 5);

    // A lower limit keeps the text; only later insertions are refused.
    widget->setMaxLength(3);
    EXPECT_EQ(widget->getText(), "abcde");
    widget->appendText("x");
    EXPECT_EQ(widget->getText(), "abcde");

    watchEdit(widget);
    widget->setTextHidden(true);
    const int64_t blink = widget->getCursorBlinkStart();
    g_clock.setMicros(50'000);
    widget->setTextHidden(true);
    EXPECT_EQ(widget->getCursorBlinkStart(), blink) << "the second call refreshed the displayed text";
    EXPECT_EQ(widget->getDisplayedText(), "*****");
    EXPECT_EQ(widget->getTextToDisplay(), (Ints{0, 1, 2, 3, 4, 5}));

    const QMMLNodePtr style = parseStyle("Style\n  text: hello world\n  selection-color: red\n"
                                         "  placeholder: type here\n  placeholder-align: right\n"
                                         "  multiline: true\n  max-length: 40\n");
    widget->onStyleApply("Style", style);
    EXPECT_EQ(widget->getText(), "hello world");
    EXPECT_EQ(widget->getCursorPos(), 11);
    EXPECT_EQ(widget->getSelectionColor(), Color::red);
    EXPECT_EQ(widget->getPlaceholder(), "type here");
    EXPECT_EQ(widget->getPlaceholderAlign(), Fw::AlignmentFlag::RightCenter);
    EXPECT_TRUE(widget->isMultiline());
    EXPECT_EQ(widget->getMaxLength(), 40);
}

// Text and display positions over masks and wraps; the alignment skips inserted breaks and
// hyphens and dropped spaces.
TEST_F(X11TextEdit, DisplayedTextAndItsMaps)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool hidden;
        bool wrap;
        std::string displayed;
        Ints toDisplay;
        Ints toText;
    };
    // 100 pixels of padding rectangle hold twelve glyphs of 8.
    const Case cases[] = {
        {"empty", "", false, false, "", {0}, {0}},
        {"hidden", "abc", true, false, "***", {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"plain", "a\nb", false, false, "a\nb", {0, 1, 2, 3}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widget = edit();
        widget->setTextHidden(c.hidden);
        widget->setTextWrap(c.wrap);
        widget->setText(c.text);
        EXPECT_EQ(widget->getDisplayedText(), c.displayed);
        EXPECT_EQ(widget->getTextToDisplay(), c.toDisplay);
        EXPECT_EQ(widget->getDisplayToText(), c.toText);
        EXPECT_EQ(widget->getTextPos({50, 50}), c.text.empty() ? 0 : int(c.text.size()));
    }

    // Wrapped: the maps walk over what wrapping changed, whatever its break points are.
    const auto widget = edit();
    widget->setTextWrap(true);
    widget->setText("alpha beta gamma delta");
    const std::string shown = widget->getDisplayedText();
    ASSERT_NE(shown, widget->getText()) << "the text did not wrap";
    const Ints& toDisplay = widget->getTextToDisplay();
    const Ints& toText = widget->getDisplayToText();
    ASSERT_EQ(toDisplay.size(), widget->getText().size() + 1);
    ASSERT_EQ(toText.size(), shown.size() + 1);
    EXPECT_EQ(toDisplay.back(), int(shown.size()));
    EXPECT_EQ(toText.back(), int(widget->getText().size()));
    for (size_t i = 0; i < widget->getText().size(); ++i) {
        const char t = widget->getText()[i];
        if (t != ' ')
            EXPECT_EQ(shown[size_t(toDisplay[i])], t) << "text position " << i;
        if (i > 0)
            EXPECT_LE(toDisplay[i - 1], toDisplay[i]);
    }
}

// One line of 12 visible glyphs: the fit reset, scrolling while typing, right alignment and the
// reported area.
TEST_F(X11TextEdit, LayoutScrollsFitsAndReportsTheArea)
{
    const auto widget = edit("abc");
    watchEdit(widget);
    // A text that fits resets any offset the script set.
    widget->setTextVirtualOffset({30, 7});
    EXPECT_EQ(widget->getTextVirtualOffset(), Point(0, 0));
    EXPECT_EQ(widget->getTextVirtualSize(), Size(100, 20));
    EXPECT_EQ(widget->getTextTotalSize(), Size(100, 20));

    // Typing past the edge: the cursor x becomes the last visible column.
    widget->setCursorPos(-1);
    widget->appendText("defghijklmno");
    EXPECT_EQ(widget->getCursorPos(), 15);
    EXPECT_EQ(widget->getTextVirtualOffset(), Point(15 * Glyph - 99, 0));
    EXPECT_EQ(widget->getTextTotalSize(), Size(15 * Glyph, 20));
    EXPECT_TRUE(widget->isCursorInRange());
    // The first glyph is cut on the left, the last ends at the padding edge.
    // Glyph 1 (8..15) is scrolled out, glyph 2 (16..23) cut to its last three columns, glyph 14
    // ends one column before the cursor.
    const auto& glyphs = widget->getGlyphRects();
    EXPECT_TRUE(glyphs[1].dest.isEmpty());
    EXPECT_EQ(glyphs[2].dest, Rect(Point(0, 0), Point(2, 7)));
    const Rect cell = fixed->getGlyphsTextureCoords()['c'];
    EXPECT_EQ(glyphs[2].src, Rect(Point(cell.x1 + 5, cell.y1), cell.bottomRight()));
    EXPECT_EQ(glyphs[14].dest, Rect(91, 0, 8, 8));

    // Placing the cursor with the mouse form does not scroll; with autoScroll off no pass does.
    widget->setCursorPos(0, false);
    EXPECT_EQ(widget->getTextVirtualOffset(), Point(15 * Glyph - 99, 0));
    EXPECT_FALSE(widget->isCursorInRange());
    widget->setAutoScroll(false);
    widget->moveCursorHorizontally(true);
    EXPECT_EQ(widget->getTextVirtualOffset(), Point(15 * Glyph - 99, 0));

    const std::string areas = [&] {
        g_lua.evaluateExpression("table.concat(events, '; ')", "@/test.lua");
        return g_lua.popString();
    }();
    EXPECT_EQ(areas, "area 0,0 100x20 100x20; area 21,0 100x20 120x20; text abcdefghijklmno<abc");

    // Right alignment of a narrow text moves the area right; the total is the visible size.
    const auto right = edit("abc", {0, 40, 100, 20});
    right->setTextAlign(Fw::AlignmentFlag::Right);
    EXPECT_EQ(right->getDrawArea(), Rect(100 - 3 * Glyph, 40, 100, 20));
    EXPECT_EQ(right->getTextTotalSize(), Size(100, 20));
    EXPECT_EQ(right->getGlyphRects()[0].dest, Rect(100 - 3 * Glyph, 40, 8, 8));
}

// Hit tests on two lines 10 pixels apart ("ab" over "cde", glyphs 8 high).
TEST_F(X11TextEdit, TextPositionsUnderScreenPoints)
{
    const auto widget = edit("ab\ncde", {10, 10, 100, 40});
    widget->setMultiline(true);
    struct Case
    {
        Point point;
        int want;
        const char* why;
    };
    const Case cases[] = {
        {{13, 12}, 0, "left half of a"},
        {{16, 12}, 0, "right half of a: before it"},
        {{18, 12}, 1, "on b"},
        {{60, 12}, 2, "right of the first line: before its break"},
        {{5, 12}, 0, "left of the line"},
        {{12, 5}, 0, "above the text"},
        {{20, 23}, 4, "on d"},
        {{60, 23}, 6, "right of the last line"},
        {{12, 40}, 6, "below the text"},
        {{20, 18}, 1, "between the lines, nearer the upper"},
        {{20, 19}, 4, "between the lines, nearer the lower"},
        {{20, 20}, 4, "on the lower line's top"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(widget->getTextPos(c.point), c.want) << c.why;

    // A wrapped line end answers the position before the dropped space.
    const auto wrapped = edit("", {0, 100, 40, 40});
    wrapped->setTextWrap(true);
    wrapped->setText("abc def");
    ASSERT_EQ(wrapped->getDisplayedText(), "abc \ndef");
    EXPECT_EQ(wrapped->getTextPos({39, 102}), 3);
    EXPECT_EQ(wrapped->getTextPos({1, 112}), 4);
}

// A new text keeps the cursor unless it no longer reaches it, and on a selectable edit drops the
// selection whatever the new length.
TEST_F(X11TextEdit, TextChangesKeepTheCursorInsideAndClearTheSelection)
{
    struct Case
    {
        const char* text;
        int cursor;
        const char* newText;
        int wantCursor;
    };
    const Case cases[] = {
        {"hello", 5, "hi", 2},
        {"hello", 1, "hi", 1},
        {"hello", 3, "hello world", 3},
        {"hello", 4, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " @" << c.cursor << " -> " << c.newText);
        const auto widget = edit(c.text);
        widget->setCursorPos(c.cursor);
        widget->setSelection(1, 4);
        widget->setText(c.newText);
        EXPECT_EQ(widget->getCursorPos(), c.wantCursor);
        EXPECT_EQ(widget->getSelectionStart(), 0);
        EXPECT_EQ(widget->getSelectionEnd(), 0);
        EXPECT_EQ(widget->getSelection(), "");
    }
}

// Every text change clamps the selection, so a stale one on an unselectable edit never reads
// or deletes past the text.
TEST_F(X11TextEdit, TextChangesClampASelectionTheUserCannotMake)
{
    const auto widget = edit("abcdef");
    widget->setSelectable(false);
    widget->setSelection(3, 6);
    widget->setText("ab");
    EXPECT_EQ(widget->getSelectionStart(), 2);
    EXPECT_EQ(widget->getSelectionEnd(), 2);
    EXPECT_EQ(widget->getSelection(), "");
    widget->setText("abcdef");
    widget->setSelection(2, 5);
    widget->setText("abcd");
    EXPECT_EQ(widget->getSelection(), "cd");
    widget->setCursorPos(-1);
    g_ui.getRootWidget()->focusChild(widget, Fw::FocusReason::Mouse);
    EXPECT_NO_THROW(key(Fw::Key::Delete));
    EXPECT_EQ(widget->getText(), "ab");
}

TEST_F(X11TextEdit, WrapTextPutsTheBreaksIntoTheText)
{
    const auto widget = edit("abc def", {0, 0, 40, 20});
    widget->wrapText();
    EXPECT_EQ(widget->getText(), "abc \ndef");
}

} // namespace

namespace {

// The script names of the class, each called once from a script.
TEST_F(X11TextEdit, ScriptsCreateAndDriveAnEdit)
{
    run("e = UITextEdit.create()\n"
        "g_ui.getRootWidget():addChild(e)\n"
        "e:setRect({x = 0, y = 0, width = 100, height = 20})\n"
        "e:setMaxLength(10) e:setValidCharacters('abcxyz') e:setMultiline(false)\n"
        "e:appendText('abc') e:setCursorPos(1, true) e:appendText('x')\n"
        "e:setSelection(3, 1)\n"
        "result = table.concat({e:getClassName(), e:getText(), e:getCursorPos(), e:getSelection(),\n"
        "  tostring(e:hasSelection()), e:getMaxLength(), tostring(e:isMultiline()), tostring(e:isEditable()),\n"
        "  e:getTextPos({x = 9, y = 2}), e:getDisplayedText(), e:getSelectionStart(), e:getSelectionEnd()}, ' ')\n"
        "e:setTextHidden(true) hidden = e:getDisplayedText() .. ' ' .. e:copy() .. '|' .. tostring(e:isTextHidden())\n"
        "e:destroy()");
    g_lua.evaluateExpression("result", "@/test.lua");
    EXPECT_EQ(g_lua.popString(), "UITextEdit axbc 2 xb true 10 false true 1 axbc 1 3");
    g_lua.evaluateExpression("hidden", "@/test.lua");
    EXPECT_EQ(g_lua.popString(), "**** |true");
}

} // namespace
