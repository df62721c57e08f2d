// Editing of UITextEdit under keys, mouse and scripts: insertion under the length and character
// limits, deletion of characters, words and the selection, cursor moves, Shift selection, double
// click runs, the clipboard, focus and hover. Runs on the UI thread.
#include "engine/ui/UITextEdit.h"

#include "engine/core/Clock.h"
#include "engine/core/PlatformWindow.h"
#include "engine/resources/Mouse.h"
#include "engine/script/LuaEvents.h"

#include <algorithm>

namespace {

constexpr int64_t DoubleClickMillis = 200;
constexpr int Ctrl = static_cast<int>(Fw::KeyboardModifier::Ctrl);
constexpr int Shift = static_cast<int>(Fw::KeyboardModifier::Shift);

// The kinds of byte that a double click tells apart; a selected run holds one kind only.
enum class ByteClass
{
    Space,
    Word,
    Other,
};

// Bytes from 128 up count as word bytes, so the parts of a multi-byte character do not split a
// run. The test needs the unsigned copy, since a plain char may be signed and would then never
// reach 128.
ByteClass classOf(char c)
{
    const auto byte = static_cast<uint8_t>(c);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        return ByteClass::Space;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || byte >= 128)
        return ByteClass::Word;
    return ByteClass::Other;
}

} // namespace

// Inserts the cleaned text at the cursor as a whole or not at all. The limits apply to the cleaned
// form: with a maximum of 10 and 7 bytes present, one tab becomes four spaces, would make 11, and
// is refused.
void UITextEdit::appendText(std::string_view text)
{
    // Done first so that the length check and the insertion position below work on the text
    // without the selection.
    if (hasSelection())
        deleteSelection();

    std::string inserted;
    inserted.reserve(text.size());
    for (const char c : text) {
        if (c == '\r')
            continue;
        if (c == '\t')
            inserted += "    ";
        else if (c == '\n' && !m_multiline)
            inserted += ' ';
        else
            inserted += c;
    }
    if (inserted.empty())
        return;
    if (m_maxLength > 0 && m_text.size() + inserted.size() > m_maxLength)
        return;
    // Tabs, and line breaks in a single-line edit, are spaces by now, so the allowed set must
    // contain a space for them to pass.
    if (!m_validCharacters.empty() &&
        inserted.find_first_not_of(m_validCharacters) != std::string::npos)
        return;

    std::string newText = m_text;
    const size_t at = size_t(std::clamp(m_cursorPos, 0, int(m_text.size())));
    newText.insert(at, inserted);
    // The cursor moves before setText, so whatever the text change triggers already sees the new
    // position. Until then it may lie beyond the old text.
    m_cursorPos = int(at + inserted.size());
    setText(newText);
}

void UITextEdit::paste(std::string_view text)
{
    if (hasSelection())
        deleteSelection();
    appendText(text);
}

std::string UITextEdit::copy()
{
    if (m_textHidden || !hasSelection())
        return {};
    std::string selected = getSelection();
    g_window.setClipboardText(selected);
    return selected;
}

std::string UITextEdit::cut()
{
    if (m_textHidden)
        return {};
    // Copying has to come first, because del removes the selection that copy reads.
    std::string selected = copy();
    del(false);
    return selected;
}

void UITextEdit::del(bool right)
{
    if (hasSelection())
        deleteSelection();
    else
        removeCharacter(right);
}

// Removes the selected bytes and leaves the cursor where they began. The erase relies on
// setSelection having kept both bounds inside the text, since a start beyond the end would throw.
void UITextEdit::deleteSelection()
{
    if (!hasSelection())
        return;
    const int start = m_selectionStart;
    std::string newText = m_text;
    newText.erase(size_t(start), size_t(m_selectionEnd - start));
    // The cursor is placed while the old text is still there, and the selection is reset before
    // setText, so handlers of the text change find no range that points at removed bytes.
    setCursorPos(start, true);
    m_selectionStart = 0;
    m_selectionEnd = 0;
    // Makes the next drawing drop its kept list of selected glyphs.
    m_glyphsMustRecache = true;
    setText(newText);
}

// At the text end both directions take the last byte: "abc" with the cursor at 3 becomes "ab" with
// the cursor at 2. Elsewhere, deleting to the right keeps the cursor in place and deleting to the
// left moves it back by one. At position 0 a deletion to the left removes nothing.
void UITextEdit::removeCharacter(bool right)
{
    if (m_text.empty())
        return;
    std::string newText = m_text;
    const int length = int(m_text.size());
    if (m_cursorPos >= length) {
        newText.pop_back();
        m_cursorPos = length - 1;
    } else if (right) {
        newText.erase(size_t(m_cursorPos), 1);
    } else if (m_cursorPos > 0) {
        newText.erase(size_t(m_cursorPos) - 1, 1);
        --m_cursorPos;
    }
    setText(newText);
}

// Moves by one byte and wraps around: in "abc", right from 3 goes to 0 and left from 0 goes to 3.
void UITextEdit::moveCursorHorizontally(bool right)
{
    const int length = int(m_text.size());
    if (right)
        m_cursorPos = m_cursorPos >= length ? 0 : m_cursorPos + 1;
    else
        m_cursorPos = m_cursorPos <= 0 ? length : m_cursorPos - 1;
    // A sideways move ends the remembered column, so the next vertical move measures it afresh.
    // Restarting the blink shows the cursor at once in its new place.
    m_preferredCursorX = -1;
    m_cursorBlinkStart = g_clock.millis();
    repaint();
    update(true, false);
}

// Moves one display line by pixel position, using the glyph rectangles of the last layout, and
// then maps the display position found back to a text position.
void UITextEdit::moveCursorVertically(bool up)
{
    const int displayed = int(m_displayedText.size());
    const int n = std::min(int(m_glyphRects.size()), displayed);
    const int c = cursorDisplayIndex(n);
    const auto visible = [&](int k) { return k >= 0 && k < n && m_glyphRects[size_t(k)].dest.isValid(); };

    // The column is measured only when none is remembered. Later vertical moves keep it, so
    // passing through a short line does not lose the original x.
    if (m_preferredCursorX < 0) {
        if (c < n && visible(c))
            m_preferredCursorX = m_glyphRects[size_t(c)].dest.left();
        else if (c > 0 && visible(c - 1))
            m_preferredCursorX = m_glyphRects[size_t(c) - 1].dest.right() + 1;
        else
            m_preferredCursorX = getPaddingRect().left();
    }

    const std::vector<Line> lines = displayLines();
    size_t current = lines.size() - 1;
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k].start <= c && c <= lines[k].end) {
            current = k;
            break;
        }

    const int length = int(m_text.size());
    // Writes m_cursorPos directly and leaves m_preferredCursorX alone. A target equal to the
    // present position skips the layout pass.
    const auto moveTo = [&](int target) {
        if (target != m_cursorPos) {
            m_cursorPos = target;
            update(true, false);
        }
    };
    // There is no line beyond the first or the last, so the cursor goes to the very start or end
    // of the text.
    if (up && current == 0)
        return moveTo(0);
    if (!up && current + 1 == lines.size())
        return moveTo(length);

    const Line& line = lines[up ? current - 1 : current + 1];
    // Candidates: the line's left edge for its start, then each visible glyph's right edge.
    std::vector<int> edges;
    int left = m_drawArea.left();
    bool any = false;
    for (int k = line.start; k < std::min(line.end + 1, n); ++k)
        if (visible(k)) {
            left = any ? std::min(left, m_glyphRects[size_t(k)].dest.left()) : m_glyphRects[size_t(k)].dest.left();
            any = true;
        }
    edges.push_back(left);
    for (int k = line.start; k < std::min(line.end + 1, n); ++k)
        if (visible(k))
            edges.push_back(m_glyphRects[size_t(k)].dest.right() + 1);

    const int count = int(edges.size());
    const int beforeLast = line.start + std::max(count - 2, 0);
    int result = line.start;
    if (count > 1) {
        if (m_preferredCursorX >= edges.back()) {
            result = beforeLast;
        } else {
            // Finds the edge nearest to the remembered column. With edges 10, 18, 26 and 34 on a
            // line starting at display position 5, a column of 19 picks edge 18 and so position 6.
            // On a tie, such as column 22, the left edge wins because the comparison is strict.
            // Edges grow to the right, so the search can stop at the first one past the column.
            int kept = 0;
            for (int k = 0; k < count; ++k) {
                if (std::abs(edges[size_t(k)] - m_preferredCursorX) < std::abs(edges[size_t(kept)] - m_preferredCursorX))
                    kept = k;
                if (edges[size_t(k)] > m_preferredCursorX)
                    break;
            }
            result = kept == count - 1 ? beforeLast : line.start + kept;
        }
    }
    moveTo(displayToTextClamped(result));
}

// The search for a break starts one before the cursor, so a cursor standing on a break still
// belongs to the line it ends: in "ab\ncd" display position 2 gives 0, and 4 gives 3. At 0 the
// search is skipped, because subtracting one would wrap round and search the whole text.
int UITextEdit::lineStartTarget() const
{
    const int d = cursorDisplayIndex(int(m_displayedText.size()));
    const size_t lineBreak = d > 0 ? m_displayedText.rfind('\n', size_t(d) - 1) : std::string::npos;
    const int start = lineBreak == std::string::npos ? 0 : int(lineBreak) + 1;
    return displayToTextClamped(start);
}

// The break is searched from the cursor itself, so a cursor already on one stays there. Without a
// further break the line ends at the displayed length.
int UITextEdit::lineEndTarget() const
{
    const int m = int(m_displayedText.size());
    const int d = cursorDisplayIndex(m);
    const size_t lineBreak = m_displayedText.find('\n', size_t(d));
    const int end = lineBreak == std::string::npos ? m : int(lineBreak);
    const size_t startBreak = d > 0 ? m_displayedText.rfind('\n', size_t(d) - 1) : std::string::npos;
    const int from = displayToTextClamped(startBreak == std::string::npos ? 0 : int(startBreak) + 1);
    const int to = displayToTextClamped(end);
    const int length = int(m_text.size());
    int target = from;
    // Takes the last text position that is still shown at or before the line's end. A break added
    // by wrapping has no byte of its own in the text, so the position mapped from it may be shown
    // on the next line; the comparison with end refuses such a position.
    for (int p = from; p <= to; ++p) {
        const int display = m_textToDisplay.empty() ? p : m_textToDisplay[size_t(std::clamp(p, 0, length))];
        if (display <= end)
            target = p;
    }
    return target;
}

// The anchor is set only when a selection begins and stays put while it grows, shrinks or crosses
// over. From cursor 5, two steps left select 4 to 5 and then 3 to 5, and one step right goes back
// to 4 to 5. The caller must pass the cursor as it was before the move.
void UITextEdit::extendSelectionTo(int oldCursor, int newCursor)
{
    if (!hasSelection())
        m_selectionAnchor = oldCursor;
    setSelection(m_selectionAnchor, newCursor);
}

void UITextEdit::deleteWordBeforeCursor()
{
    const int p = m_cursorPos;
    std::string newText = m_text;
    if (p <= 0) {
        newText.erase(0, 1);
        setText(newText);
        return;
    }
    // Skips the spaces before the cursor, then the word before them: "foo bar  " with the cursor
    // at 9 goes back to 7, then to 4, and leaves "foo ". Only the space character separates words
    // here, unlike the byte classes of a double click.
    int i = std::min(p, int(m_text.size()));
    while (i > 0 && m_text[size_t(i) - 1] == ' ')
        --i;
    while (i > 0 && m_text[size_t(i) - 1] != ' ')
        --i;
    newText.erase(size_t(i), size_t(std::min(p, int(m_text.size())) - i));
    m_cursorPos = i;
    setText(newText);
}

// The delete character is refused because the Delete key is handled in onKeyPress. Text from a
// zero byte on is dropped. The result is true even if appendText turns the text down for its
// limits.
bool UITextEdit::onKeyText(std::string_view keyText)
{
    if (!m_editable || keyText == "\x7f")
        return false;
    const size_t zero = keyText.find('\0');
    appendText(zero == std::string_view::npos ? keyText : keyText.substr(0, zero));
    return true;
}

bool UITextEdit::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    // The base class goes first, and a key it uses never reaches the editing below.
    if (UIWidget::onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks))
        return true;

    const auto key = static_cast<Fw::Key>(keyCode);
    const bool empty = m_text.empty();
    // Modifiers are compared as a whole, so Ctrl and Shift held together match none of the three
    // groups and the key is not used.
    if (keyboardModifiers == 0) {
        switch (key) {
        case Fw::Key::Delete:
        case Fw::Key::Backspace:
            if (!m_editable || (!hasSelection() && empty))
                return false;
            del(key == Fw::Key::Delete);
            return true;
        case Fw::Key::Right:
        case Fw::Key::Left:
            // With shift navigation on, the plain arrows are left unused, and the Shift group
            // below moves the cursor instead.
            if (m_shiftNavigation)
                return false;
            clearSelection();
            moveCursorHorizontally(key == Fw::Key::Right);
            return true;
        case Fw::Key::Home:
        case Fw::Key::End:
            clearSelection();
            if (!m_displayedText.empty())
                setCursorPosEx(key == Fw::Key::Home ? lineStartTarget() : lineEndTarget(), false, true);
            return true;
        case Fw::Key::Tab:
            if (m_shiftNavigation)
                return false;
            clearSelection();
            if (const UIWidgetPtr parent = getParent())
                parent->focusNextChild(Fw::FocusReason::Keyboard, true);
            return true;
        case Fw::Key::Enter:
            if (!m_multiline || !m_editable)
                return false;
            deleteSelection();
            // Enter inserts its line break without appendText, so it repeats the length and
            // character limits, measured after the selection is gone. A refused break still counts
            // the key as used. The cursor must lie inside the text, since insert throws beyond its
            // end.
            if (m_cursorPos != 0 && (m_maxLength == 0 || m_text.size() + 1 <= m_maxLength) &&
                (m_validCharacters.empty() || m_validCharacters.find('\n') != std::string::npos)) {
                std::string newText = m_text;
                newText.insert(size_t(m_cursorPos), 1, '\n');
                ++m_cursorPos;
                setText(newText);
            }
            return true;
        case Fw::Key::Up:
        case Fw::Key::Down:
            if (!m_multiline || m_shiftNavigation)
                return false;
            clearSelection();
            moveCursorVertically(key == Fw::Key::Up);
            return true;
        default:
            return false;
        }
    }

    if (keyboardModifiers == Ctrl) {
        switch (key) {
        case Fw::Key::V:
            if (!m_editable)
                return false;
            paste(g_window.getClipboardText());
            return true;
        case Fw::Key::X:
            if (!m_editable || !m_selectable || !hasSelection())
                return false;
            // A hidden text never reaches the clipboard.
            if (!m_textHidden)
                cut();
            return true;
        case Fw::Key::C:
            if (!m_selectable || !hasSelection())
                return false;
            copy();
            return true;
        case Fw::Key::A:
            if (!m_selectable || empty)
                return false;
            setSelection(0, int(m_text.size()));
            return true;
        case Fw::Key::Backspace:
            if (!m_editable)
                return false;
            if (hasSelection()) {
                deleteSelection();
                return false;
            }
            if (empty)
                return false;
            deleteWordBeforeCursor();
            return true;
        default:
            return false;
        }
    }

    if (keyboardModifiers == Shift) {
        // Kept before any move, because moveCursorHorizontally and moveCursorVertically overwrite
        // m_cursorPos and a new selection has to be anchored where the cursor was.
        const int oldCursor = m_cursorPos;
        switch (key) {
        case Fw::Key::Tab:
            if (m_shiftNavigation)
                return false;
            if (const UIWidgetPtr parent = getParent())
                parent->focusPreviousChild(Fw::FocusReason::Keyboard, true);
            return true;
        case Fw::Key::Left:
        case Fw::Key::Right:
            moveCursorHorizontally(key == Fw::Key::Right);
            if (m_shiftNavigation)
                clearSelection();
            else
                extendSelectionTo(oldCursor, m_cursorPos);
            return true;
        case Fw::Key::Up:
        case Fw::Key::Down:
            if (!m_multiline)
                return false;
            moveCursorVertically(key == Fw::Key::Up);
            extendSelectionTo(oldCursor, m_cursorPos);
            return true;
        case Fw::Key::Home:
        case Fw::Key::End: {
            if (m_displayedText.empty())
                return true;
            // The target is worked out from the present cursor before anything changes; the
            // selection is extended to it first and the cursor follows.
            const int target = key == Fw::Key::Home ? lineStartTarget() : lineEndTarget();
            if (m_shiftNavigation)
                clearSelection();
            else
                extendSelectionTo(oldCursor, target);
            setCursorPosEx(target, false, true);
            return true;
        }
        default:
            return false;
        }
    }
    return false;
}

bool UITextEdit::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (button != Fw::MouseButton::Left)
        return callLuaField<bool>("onMousePress", mousePos, button);

    // A second press within 200 ms is offered to onDoubleClick. If that takes it, the timer runs
    // on, so a third press still within 200 ms of the first counts as another double click. If it
    // declines, the timer stops, the press goes on as a plain click, and the next press starts a
    // new measurement.
    if (m_clickTimer.isStopped() || m_clickTimer.ticksElapsed() > DoubleClickMillis) {
        m_clickTimer.restart();
    } else {
        if (onDoubleClick(mousePos))
            return true;
        m_clickTimer.stop();
    }
    m_lastClickPosition = mousePos;
    // A script that takes the press keeps the cursor and the selection as they are.
    if (callLuaField<bool>("onMousePress", mousePos, button))
        return true;

    const int p = getTextPos(mousePos);
    if (m_selectable) {
        if ((g_window.getKeyboardModifiers() & Shift) != 0) {
            // The anchor has to be read from m_cursorPos before setCursorPos moves it; an existing
            // selection keeps its anchor.
            if (!hasSelection())
                m_selectionAnchor = m_cursorPos;
            setCursorPos(p, false);
            setSelection(m_selectionAnchor, p);
        } else {
            setCursorPos(p, false);
            // Starts an empty selection at the click, from which onMouseMove extends while the
            // button is held.
            m_selectionAnchor = p;
            setSelection(p, p);
        }
    } else {
        setCursorPos(p, false);
    }
    return true;
}

// Dragging selects from the anchor set by the press to the text position under the mouse, in
// either direction, because setSelection orders its bounds.
bool UITextEdit::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    if (callLuaField<bool>("onMouseMove", mousePos, mouseMoved))
        return true;
    if (!m_selectable || !isPressed())
        return false;
    const int p = getTextPos(mousePos);
    setSelection(m_selectionAnchor, p);
    setCursorPos(p, false);
    return true;
}

bool UITextEdit::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return callLuaField<bool>("onMouseRelease", mousePos, button);
}

// A true result makes onMousePress stop, so the plain click does not replace the run selected
// here. An empty text returns false, because selectRunAt needs at least one byte.
bool UITextEdit::onDoubleClick(const Point& mousePos)
{
    if (callLuaField<bool>("onDoubleClick", mousePos))
        return true;
    if (!m_selectable || m_text.empty())
        return false;
    selectRunAt(mousePos);
    return true;
}

void UITextEdit::selectRunAt(const Point& pos)
{
    const int length = int(m_text.size());
    // A click behind the text takes the last byte. The caller must have ruled out an empty text,
    // for which this index would be -1.
    const int c = std::min(getTextPos(pos), length - 1);
    const ByteClass kind = classOf(m_text[size_t(c)]);
    const auto sameRun = [&](int k) {
        const ByteClass other = classOf(m_text[size_t(k)]);
        return other == kind;
    };
    // Grows a range with an exclusive end in both directions while the byte class stays the same.
    // In "foo_1 + bar" a double click on the first "o" selects 0 to 5, that is "foo_1".
    int start = c;
    int end = c + 1;
    while (start > 0 && sameRun(start - 1))
        --start;
    while (end < length && sameRun(end))
        ++end;

    // With Shift the selection reaches from the anchor to the far side of the run, so the whole
    // run is included. For a run from 6 to 9, an anchor at 2 selects 2 to 9 and an anchor at 12
    // selects 6 to 12.
    if ((g_window.getKeyboardModifiers() & Shift) != 0) {
        const int anchor = hasSelection() ? m_selectionAnchor : m_cursorPos;
        const int target = c < anchor ? start : end;
        setSelection(anchor, target);
        setCursorPos(target, false);
        m_selectionAnchor = anchor;
    } else {
        setSelection(start, end);
        setCursorPos(end, false);
        m_selectionAnchor = start;
    }
}

// Focus gained by keyboard puts the cursor at the text end and forgets the remembered column; for
// other reasons the position is kept and blinkCursor is called. Losing focus drops the selection
// of a selectable edit. The base class is told last, after the cursor and selection are settled.
void UITextEdit::onFocusChange(bool focused, Fw::FocusReason reason)
{
    if (focused) {
        if (reason == Fw::FocusReason::Keyboard) {
            const int length = int(m_text.size());
            if (m_cursorPos != length) {
                m_cursorPos = length;
                m_preferredCursorX = -1;
                update(true, false);
            }
        } else {
            blinkCursor();
        }
        update(true, false);
    } else if (m_selectable) {
        clearSelection();
    }
    UIWidget::onFocusChange(focused, reason);
}

void UITextEdit::onHoverChange(bool hovered)
{
    if (!m_changeCursorImage)
        return;
    // A cursor image that is already changed is left in place, and then nothing is pushed.
    if (hovered && !g_mouse.isCursorChanged()) {
        m_textCursorPushed = g_mouse.pushCursor("text");
    } else if (!hovered && m_textCursorPushed) {
        g_mouse.popCursor("text");
        m_textCursorPushed = false;
    }
}

void UITextEdit::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // The layout is renewed with the cursor scrolled into view before the base class handles the
    // change, so its handlers meet glyphs placed for the new rectangle.
    update(true, false);
    UIWidget::onGeometryChange(oldRect, newRect);
}
