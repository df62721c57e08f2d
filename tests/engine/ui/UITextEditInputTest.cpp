/*
 * Drives text edits with keys, typed text and the mouse, and checks text, cursor, selection,
 * clipboard and pointer cursor. The first group feeds made-up events into g_ui, or calls the
 * widget directly where its answer matters, with a clock set by hand for double clicks. The second
 * group goes through the real X11 window: a second connection to the server fakes key and pointer
 * events, the window's input handler passes them to g_ui, and the test pumps the window until the
 * effect arrives. Window, g_ui, g_mouse and the clock are shared, so handlers, pointer position
 * and cursors are put back after use.
 */
#include "engine/core/PlatformWindow.h"
#include "tests/engine/ui/TextEditFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using X11TextEditInput = TextEditTest;
// Modifier bits that can be combined; one row below passes the bit between them, 2, as Alt.
constexpr int Ctrl = 1, Shift = 4;

// A key press (key set) or typed text (key Unknown) sent through g_ui.
struct Step
{
    // Unknown doubles as the mark for typed text: the loop over the steps then sends text and
    // ignores the modifiers.
    Fw::Key key = Fw::Key::Unknown;
    int modifiers = 0;
    std::string text;
};
Step press(Fw::Key key, int modifiers = 0) { return {key, modifiers, {}}; }
Step typed(std::string text) { return {Fw::Key::Unknown, 0, std::move(text)}; }

// Moves and releases carry the left button too, so one helper serves clicks and drags.
InputEvent mouse(Fw::InputEventType type, Point pos)
{
    InputEvent event;
    event.type = type;
    event.mouseButton = Fw::MouseButton::Left;
    event.mousePos = pos;
    return event;
}

// Runs each row on a fresh, focused edit: place the cursor, apply the row's setup, send the steps,
// then compare text, cursor and selection.
TEST_F(X11TextEditInput, KeysAndTypedTextEditTheFocusedEdit)
{
    using K = Fw::Key;
    struct Case
    {
        const char* name;
        std::string text;
        int cursor;
        // May be empty, in which case the edit keeps its default single-line, editable state.
        std::function<void(UITextEdit&)> setup;
        std::vector<Step> steps;
        std::string wantText;
        int wantCursor;
        // Rows that leave these out expect no selection, which the widget reports as 0 to 0.
        int wantStart = 0, wantEnd = 0;
    };
    const auto multiline = [](UITextEdit& e) { e.setMultiline(true); };
    const auto readOnly = [](UITextEdit& e) { e.setEditable(false); };
    // Some rows worth tracing. Typing "a\nb\tc\r" on a single line turns the break into one space
    // and the tab into four and drops the carriage return, hence 8 characters. Text that breaks
    // the length limit or the valid characters is refused whole: "12a" adds nothing, then "23"
    // makes "123". In "Down keeps the column" the cursor starts in column 3, passes a line of two
    // characters and still ends at 11, column 3 of the line starting at 8.
    const Case cases[] = {
        {"Right at the end wraps to 0", "abc", 3, {}, {press(K::Right)}, "abc", 0},
        {"Left at 0 wraps to the end", "abc", 0, {}, {press(K::Left)}, "abc", 3},
        {"single-line insertion rules", "", 0, {}, {typed("a\nb\tc\r")}, "a b    c", 8},
        {"multi-line keeps the break", "", 0, multiline, {typed("a\r\nb")}, "a\nb", 3},
        {"over the length limit", "abcd", 4, [](UITextEdit& e) { e.setMaxLength(5); }, {typed("ef"), typed("e")}, "abcde", 5},
        {"a byte outside the valid ones", "1", 1, [](UITextEdit& e) { e.setValidCharacters("0123456789"); }, {typed("12a"), typed("23")}, "123", 3},
        {"Enter without a valid line break", "12", 2,
         [](UITextEdit& e) { e.setMultiline(true), e.setValidCharacters("0123456789"); }, {press(K::Enter)}, "12", 2},
        {"Enter inserts a break", "ab", 1, multiline, {press(K::Enter)}, "a\nb", 2},
        {"Enter at 0 only deletes the selection", "abc", 0,
         [](UITextEdit& e) { e.setMultiline(true), e.setSelection(0, 1); }, {press(K::Enter)}, "bc", 0},
        {"Enter on a single line", "ab", 1, {}, {press(K::Enter)}, "ab", 1},
        {"Delete at the end removes the last", "abc", 3, {}, {press(K::Delete)}, "ab", 2},
        {"Delete in the middle", "abc", 1, {}, {press(K::Delete)}, "ac", 1},
        {"Backspace at 0", "abc", 0, {}, {press(K::Backspace)}, "abc", 0},
        {"Backspace with a selection", "abcd", 4, [](UITextEdit& e) { e.setSelection(1, 3); }, {press(K::Backspace)}, "ad", 1},
        {"word before trailing spaces", "foo bar  ", 9, {}, {press(K::Backspace, Ctrl)}, "foo ", 4},
        {"word in the middle", "foo bar baz", 7, {}, {press(K::Backspace, Ctrl)}, "foo  baz", 4},
        {"word deletion at 0 removes the first", "abc", 0, {}, {press(K::Backspace, Ctrl)}, "bc", 0},
        {"Ctrl+Backspace deletes a selection", "abcd", 4, [](UITextEdit& e) { e.setSelection(0, 2); }, {press(K::Backspace, Ctrl)}, "cd", 0},
        {"key text 127 and a zero byte", "", 0, {}, {typed("\x7f"), typed(std::string("ab\0c", 4))}, "ab", 2},
        {"Alt is not a known modifier set", "abc", 1, {}, {press(K::Delete, 2), press(K::Left, Ctrl | Shift)}, "abc", 1},
        {"not editable", "abc", 1, readOnly,
         {typed("x"), press(K::Backspace), press(K::Delete), press(K::Enter), press(K::V, Ctrl), press(K::Backspace, Ctrl)},
         "abc", 1},
        {"not editable: Ctrl+X keeps, Ctrl+A selects", "abc", 1, readOnly, {press(K::A, Ctrl), press(K::X, Ctrl)}, "abc", 1, 0, 3},
        {"not selectable: Ctrl+A does nothing", "abc", 1, [](UITextEdit& e) { e.setSelectable(false); }, {press(K::A, Ctrl)}, "abc", 1},
        {"Shift+Left three times", "abcde", 5, {}, {press(K::Left, Shift), press(K::Left, Shift), press(K::Left, Shift)}, "abcde", 2, 2, 5},
        {"then Shift+Right", "abcde", 5, {},
         {press(K::Left, Shift), press(K::Left, Shift), press(K::Left, Shift), press(K::Right, Shift)}, "abcde", 3, 3, 5},
        {"a plain move clears the selection", "abcde", 5, [](UITextEdit& e) { e.setSelection(1, 3); }, {press(K::Left)}, "abcde", 4},
        {"shift navigation leaves plain arrows", "abc", 1, [](UITextEdit& e) { e.setShiftNavigation(true), e.setSelection(0, 2); },
         {press(K::Left), press(K::Right), press(K::Tab)}, "abc", 1, 0, 2},
        {"shift navigation: Shift+Left moves and clears", "abc", 2,
         [](UITextEdit& e) { e.setShiftNavigation(true), e.setSelection(0, 3); }, {press(K::Left, Shift)}, "abc", 1},
        {"Home and End on a display line", "ab\ncde\nf", 4, multiline, {press(K::End)}, "ab\ncde\nf", 6},
        {"Home", "ab\ncde\nf", 5, multiline, {press(K::Home)}, "ab\ncde\nf", 3},
        {"Shift+Home selects to the line start", "ab\ncde", 5, multiline, {press(K::Home, Shift)}, "ab\ncde", 3, 3, 5},
        {"Up from the first line", "ab\ncd", 1, multiline, {press(K::Up)}, "ab\ncd", 0},
        {"Down from the last line", "ab\ncd", 4, multiline, {press(K::Down)}, "ab\ncd", 5},
        {"Down from a long line's end", "abcd\nxy", 4, multiline, {press(K::Down)}, "abcd\nxy", 6},
        {"Down keeps the column", "abcd\nxy\nwxyz", 3, multiline, {press(K::Down), press(K::Down)}, "abcd\nxy\nwxyz", 11},
        {"Up and Down on a single line", "abc", 1, {}, {press(K::Up), press(K::Down)}, "abc", 1},
        {"Shift+Down selects", "ab\ncd", 1, multiline, {press(K::Down, Shift)}, "ab\ncd", 4, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widget = edit(c.text, {0, 0, 100, 40});
        // Keys sent through g_ui go to the focused widget, so focus comes before the steps.
        g_ui.getRootWidget()->focusChild(widget, Fw::FocusReason::Mouse);
        widget->setCursorPos(c.cursor);
        // Runs after the cursor is placed, so a selection made here is in force when the first
        // step arrives.
        if (c.setup)
            c.setup(*widget);
        for (const Step& step : c.steps) {
            if (step.key == Fw::Key::Unknown)
                type(step.text);
            else
                key(step.key, step.modifiers);
        }
        EXPECT_EQ(widget->getText(), c.wantText);
        EXPECT_EQ(widget->getCursorPos(), c.wantCursor);
        EXPECT_EQ(widget->getSelectionStart(), c.wantStart);
        EXPECT_EQ(widget->getSelectionEnd(), c.wantEnd);
        // Removes the edit before the next row creates one at the same place and takes the focus.
        widget->destroy();
    }
}

// Calls onKeyPress directly because its return value, whether the key was taken, is what counts
// here; the answer does not always match whether the text changed.
TEST_F(X11TextEditInput, AnswersOfKeysThatCannotAct)
{
    const auto widget = edit("abc");
    watchEdit(widget);
    widget->setCursorPos(0);
    // Backspace at 0 of a non-empty text is taken, though nothing changes.
    EXPECT_TRUE(widget->onKeyPress(uint8_t(Fw::Key::Backspace), 0, 0));
    EXPECT_EQ(widget->getText(), "abc");
    widget->setSelection(0, 1);
    // The selection is deleted although the answer is false, so a caller cannot read "nothing
    // happened" from false.
    EXPECT_FALSE(widget->onKeyPress(uint8_t(Fw::Key::Backspace), Ctrl, 0));
    EXPECT_EQ(widget->getText(), "bc");
    widget->setShiftNavigation(true);
    // Shift navigation hands plain arrows and Tab back untouched, leaving them for others to use.
    for (const Fw::Key k : {Fw::Key::Left, Fw::Key::Right, Fw::Key::Up, Fw::Key::Down, Fw::Key::Tab})
        EXPECT_FALSE(widget->onKeyPress(uint8_t(k), 0, 0));
    EXPECT_FALSE(widget->onKeyPress(uint8_t(Fw::Key::C), Ctrl, 0)) << "no selection";
    // A script's true answer ends the handling.
    run("function watched.onKeyPress(self, k, m, t) return k == 7 end");
    // The cursor stands before "bc", where Delete would normally remove the "b"; the script claims
    // the key first, so the text stays.
    EXPECT_TRUE(widget->onKeyPress(uint8_t(Fw::Key::Delete), 0, 0));
    EXPECT_EQ(widget->getText(), "bc");
}

TEST_F(X11TextEditInput, EditingOperationsAndTheHiddenForm)
{
    const auto widget = edit("abc");
    watchEdit(widget);
    widget->setCursorPos(0);
    // False removes backwards, the Backspace direction. At position 0 there is nothing to remove,
    // and no event may be raised for it.
    widget->removeCharacter(false);
    g_lua.evaluateExpression("#events", "@/test.lua");
    EXPECT_EQ(g_lua.popInteger(), 0) << "Backspace at 0 raised onTextChange";

    widget->setCursorPos(2);
    // Without a selection cut() returns nothing but still removes the character before the cursor:
    // "abc" at 2 becomes "ac" with the cursor at 1.
    EXPECT_EQ(widget->cut(), "");
    EXPECT_EQ(widget->getText(), "ac");
    EXPECT_EQ(widget->getCursorPos(), 1);

    widget->setText("secret");
    widget->setTextHidden(true);
    widget->selectAll();
    // Hidden text must not leave through copy or cut, and cut must not delete what it refuses to
    // hand out. The selection itself remains readable through getSelection().
    EXPECT_EQ(widget->copy(), "");
    EXPECT_EQ(widget->cut(), "");
    EXPECT_EQ(widget->getText(), "secret");
    g_ui.getRootWidget()->focusChild(widget, Fw::FocusReason::Mouse);
    // The same rule has to hold for the shortcut as for the direct call.
    key(Fw::Key::X, Ctrl);
    EXPECT_EQ(widget->getText(), "secret");
    EXPECT_EQ(widget->getSelection(), "secret");

    widget->setTextHidden(false);
    widget->setSelection(1, 3);
    // Replaces "ec", positions 1 to 3, and leaves the cursor behind the pasted text: 1 + 2 = 3.
    widget->paste("XY");
    EXPECT_EQ(widget->getText(), "sXYret");
    EXPECT_EQ(widget->getCursorPos(), 3);
}

// Presses at the glyphs of "foo bar" (8 pixels each) on the driven clock.
TEST_F(X11TextEditInput, MouseSelectionAndDoubleClicks)
{
    const auto widget = edit("foo bar", {0, 0, 100, 20});
    // Two pixels into a glyph, so index 5 gives x = 42, inside the glyph from 40 to 47.
    const auto at = [](int index) { return Point(index * 8 + 2, 4); };
    const auto click = [&](Point pos, int64_t millis) {
        // The clock is set before the press, since the distance between presses decides between a
        // single and a double click.
        g_clock.setMicros(millis * 1000);
        g_ui.inputEvent(mouse(Fw::InputEventType::MousePress, pos));
        g_ui.inputEvent(mouse(Fw::InputEventType::MouseRelease, pos));
    };

    click(at(5), 1000);
    EXPECT_EQ(widget->getCursorPos(), 5);
    EXPECT_FALSE(widget->hasSelection());
    // Exactly 200 ms after the first press still counts as a double click. It selects the word
    // "bar", 4 to 7, and puts the cursor at its end.
    click(at(5), 1200);
    EXPECT_EQ(widget->getSelectionStart(), 4);
    EXPECT_EQ(widget->getSelectionEnd(), 7);
    EXPECT_EQ(widget->getCursorPos(), 7);
    // Handled: the timer keeps running, so a press within 200 ms of the first is one again.
    widget->clearSelection();
    // Position 3 is the space between the words, and a double click there selects just that space,
    // not a neighbouring word.
    click(at(3), 1200);
    EXPECT_EQ(widget->getSelectionStart(), 3);
    EXPECT_EQ(widget->getSelectionEnd(), 4);

    // 201 ms later it is a single press again.
    click(at(1), 2000);
    // The press at 2000 is far from the one at 1000 and starts a new interval; 2201 lies 201 ms
    // later, one past the limit.
    click(at(1), 2201);
    EXPECT_FALSE(widget->hasSelection());
    EXPECT_EQ(widget->getCursorPos(), 1);

    // Dragging selects from the anchor.
    g_clock.setMicros(5'000'000);
    // The press fixes the anchor at 1 and the move carries the other end to 5. The clock was moved
    // well ahead so that this press cannot complete a double click.
    g_ui.inputEvent(mouse(Fw::InputEventType::MousePress, at(1)));
    g_ui.inputEvent(mouse(Fw::InputEventType::MouseMove, at(5)));
    EXPECT_EQ(widget->getSelectionStart(), 1);
    EXPECT_EQ(widget->getSelectionEnd(), 5);
    EXPECT_EQ(widget->getCursorPos(), 5);
    g_ui.inputEvent(mouse(Fw::InputEventType::MouseRelease, at(5)));

    // x = 10 falls on the first dash. Two presses at the same instant select the run of equal
    // characters, 1 to 3, without the letters around it.
    const auto dashes = edit("a--b", {0, 40, 100, 20});
    g_clock.setMicros(9'000'000);
    g_ui.inputEvent(mouse(Fw::InputEventType::MousePress, Point(10, 44)));
    g_ui.inputEvent(mouse(Fw::InputEventType::MousePress, Point(10, 44)));
    EXPECT_EQ(dashes->getSelectionStart(), 1);
    EXPECT_EQ(dashes->getSelectionEnd(), 3);
}

// The reason for the focus change matters: Tab moves the cursor to the end of the text, while the
// mouse leaves it to the click.
TEST_F(X11TextEditInput, FocusByTabPutsTheCursorAtTheEnd)
{
    const auto first = edit("one", {0, 0, 100, 20});
    const auto second = edit("second", {0, 30, 100, 20});
    g_ui.getRootWidget()->focusChild(first, Fw::FocusReason::Mouse);
    second->setCursorPos(2);
    first->setCursorPos(1);
    first->setSelection(0, 2);
    key(Fw::Key::Tab);
    EXPECT_TRUE(second->isFocused());
    // The cursor was set to 2, so 6, the length of "second", can only come from gaining focus by
    // Tab.
    EXPECT_EQ(second->getCursorPos(), 6);
    EXPECT_FALSE(first->hasSelection());

    // Focused with the mouse, the cursor stays; leaving clears the selection.
    second->setSelection(0, 3);
    g_ui.getRootWidget()->focusChild(first, Fw::FocusReason::Mouse);
    EXPECT_EQ(first->getCursorPos(), 1);
    EXPECT_FALSE(second->hasSelection());
}

} // namespace

#include "engine/core/X11Window.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/WindowImages.h"
#include "engine/resources/Mouse.h"
#include "tests/engine/core/WindowPump.h"
#include "tests/support/SpawnedProcess.h"

#include <physfs.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

// Xlib's macro would hide the enumerators of the same name.
#undef None

#include <cstdint>
#include <optional>

// One window serves the whole test process, so whatever a test changes on it has to be undone.
extern X11Window window;

namespace {

// The window shown and focused, its input routed into g_ui as the application routes it, and a
// second client of the X server that sends real key and pointer events through XTest, reads the
// clipboard with xclip and the pointer's cursor through XFixes.
class X11TextEditWindowInput : public TextEditTest
{
protected:
    void SetUp() override
    {
        TextEditTest::SetUp();
        window.setInputHandler([](const InputEvent& event) { g_ui.inputEvent(event); });
        window.show();
        client = XOpenDisplay(nullptr);
        // A fatal failure here ends SetUp but TearDown still runs, which is why it checks client
        // before using it.
        ASSERT_NE(client, nullptr);
        // The X server rejects focus for a window that is not viewable, so the wait for visibility
        // must come before XSetInputFocus. Pumping lets the window process its own events
        // meanwhile.
        ASSERT_TRUE(pumpWindowUntil(window, [&] { return window.isVisible(); }));
        XSetInputFocus(client, window.windowId(), RevertToPointerRoot, CurrentTime);
        XSync(client, False);
        ASSERT_TRUE(pumpWindowUntil(window, [&] { return window.hasFocus(); }));
    }

    void TearDown() override
    {
        // Later tests of the process expect the window's pointer where it starts, at (0, 0).
        if (client) {
            // The move needs both the open connection and a pumped window, so it comes before the
            // display is closed. The handler is then removed before the base class tears down, so
            // later window events no longer reach g_ui.
            EXPECT_TRUE(movePointer(0, 0));
            XCloseDisplay(client);
        }
        window.setInputHandler(nullptr);
        TextEditTest::TearDown();
    }

    void key(KeySym keysym, bool press)
    {
        // XTest takes the keycodes of the current keyboard layout, so the keysym is translated
        // first. XSync sends the request out and waits until the server has processed it.
        XTestFakeKeyEvent(client, XKeysymToKeycode(client, keysym), press ? True : False, CurrentTime);
        XSync(client, False);
    }
    // Ctrl+<keysym> pressed and released; true once the window has handed on the key's release
    // (modifiers send none).
    bool ctrlTap(KeySym keysym)
    {
        int ups = 0;
        // Counts releases after passing each event on, so once the count is 1 the edit has handled
        // the press and the release.
        window.setInputHandler([&ups](const InputEvent& event) {
            g_ui.inputEvent(event);
            ups += event.type == Fw::InputEventType::KeyUp;
        });
        key(XK_Control_L, true);
        key(keysym, true);
        key(keysym, false);
        key(XK_Control_L, false);
        const bool done = pumpWindowUntil(window, [&] { return ups == 1; });
        // The counting handler refers to the local ups, so it has to be replaced before the
        // function returns, also when the wait ran out.
        window.setInputHandler([](const InputEvent& event) { g_ui.inputEvent(event); });
        return done;
    }

    // Moves the pointer to (x, y) of the window and waits until the window reports it there.
    bool movePointer(int x, int y)
    {
        int screenX = 0, screenY = 0;
        Window child = 0;
        // XTest moves the pointer in screen coordinates, so the window position is translated
        // first; -1 stands for the screen the pointer is on.
        XTranslateCoordinates(client, window.windowId(), DefaultRootWindow(client), x, y, &screenX, &screenY, &child);
        XTestFakeMotionEvent(client, -1, screenX, screenY, CurrentTime);
        XSync(client, False);
        return pumpWindowUntil(window, [&] { return window.getMousePosition() == Point(x, y); });
    }

    std::string readClipboard()
    {
        using namespace std::chrono_literals;
        testing_support::SpawnedProcess reader("/usr/bin/xclip", {"-o", "-selection", "clipboard"}, ".");
        std::optional<int> status;
        // The window may own the clipboard and must then answer xclip's request itself. Waiting in
        // slices of 10 ms between pumps lets it do so; one blocking wait would leave both sides
        // waiting for each other.
        EXPECT_TRUE(pumpWindowUntil(window, [&] { return (status = reader.waitForExit(10ms)).has_value(); }));
        return reader.output();
    }

    // Waits until the server gives the clipboard to a client other than the window. A program that
    // says it is waiting for requests may not have sent its claim yet: xclip prints that line before
    // its request to own the selection leaves its output buffer.
    bool clipboardOwnedByAnotherClient()
    {
        const Atom clipboard = XInternAtom(client, "CLIPBOARD", False);
        return pumpWindowUntil(window, [&] {
            const Window owner = XGetSelectionOwner(client, clipboard);
            // 0 means that nobody owns the selection. The window's own id is excluded because it
            // may still hold the clipboard from an earlier copy.
            return owner != 0 && owner != window.windowId();
        });
    }

    // The pointer's cursor as the server shows it: serial and ARGB pixels.
    std::pair<unsigned long, std::vector<uint32_t>> shownCursor()
    {
        std::pair<unsigned long, std::vector<uint32_t>> shown;
        XFixesCursorImage* image = XFixesGetCursorImage(client);
        if (!image)
            return shown;
        shown.first = image->cursor_serial;
        // XFixes stores each 32-bit pixel in an unsigned long, which is wider on 64-bit systems,
        // so the values are narrowed one by one instead of copied as a block.
        for (int i = 0; i < image->width * image->height; ++i)
            shown.second.push_back(static_cast<uint32_t>(image->pixels[i]));
        // The image belongs to the caller, and one XFree releases the structure together with its
        // pixels.
        XFree(image);
        return shown;
    }

    Display* client = nullptr;
};

// xclip as a second X client: it reads what Ctrl+C (real key events through the window) put on
// the clipboard and owns what Ctrl+V pastes. A hidden edit copies and cuts nothing.
TEST_F(X11TextEditWindowInput, TheClipboardIsSharedWithAnotherClient)
{
    using namespace std::chrono_literals;
    const auto widget = edit("hello world");
    g_ui.getRootWidget()->focusChild(widget, Fw::FocusReason::Mouse);
    // Positions 6 to 11 are "world".
    widget->setSelection(6, 11);
    ASSERT_TRUE(ctrlTap(XK_c));
    EXPECT_EQ(readClipboard(), "world");

    widget->setText("secret");
    widget->setTextHidden(true);
    widget->selectAll();
    ASSERT_TRUE(ctrlTap(XK_c));
    ASSERT_TRUE(ctrlTap(XK_x));
    // Still the earlier copy: neither shortcut replaced the clipboard with the hidden text or with
    // an empty one.
    EXPECT_EQ(readClipboard(), "world");
    EXPECT_EQ(widget->getText(), "secret");

    m_dir.write("pasted", "pasted");
    // -quiet keeps xclip in the foreground and -loops 1 lets it end after serving a single
    // request, so its exit shows that the paste really asked it.
    testing_support::SpawnedProcess owner(
        "/usr/bin/xclip", {"-i", "-quiet", "-loops", "1", "-selection", "clipboard", (m_dir.path() / "pasted").string()},
        ".");
    // Without this wait Ctrl+V could come while the window still owns the clipboard and paste
    // "world".
    ASSERT_TRUE(clipboardOwnedByAnotherClient());
    widget->setTextHidden(false);
    widget->setCursorPos(0);
    // xclip is another process: on a busy machine it may answer later than the window's 100 ms.
    window.setClipboardWait(5000);
    // The result is kept and checked later, because a failing ASSERT returns at once and would
    // leave the long wait set for other tests.
    const bool pasted = ctrlTap(XK_v);
    window.setClipboardWait(100);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(widget->getText(), "pastedsecret");
    EXPECT_EQ(owner.waitForExit(5s), 0) << owner.output();
}

// The pointer moved onto the edit shows the "text" cursor on the server; moved off it, the
// cursor shown before comes back. Leaving pops only what hovering pushed.
TEST_F(X11TextEditWindowInput, HoveringShowsTheTextCursor)
{
    int major = 0, minor = 0;
    // Cursor images need the XFixes extension on the server; the two numbers it fills in are not
    // used further.
    ASSERT_TRUE(XFixesQueryExtension(client, &major, &minor));
    windowimages::installLoader();
    // The expected pixels and the picture are built side by side: an opaque black bar in column
    // 15, rows 2 to 29. In row 2 that is pixel 2 * 32 + 15 = 79, whose alpha is byte 79 * 4 + 3 =
    // 319 of the image.
    std::vector<uint32_t> bar(32 * 32, 0);
    Image image(Size(32, 32));
    for (int y = 2; y < 30; ++y) {
        bar[size_t(y * 32 + 15)] = 0xFF000000;
        image.getPixels()[size_t(y * 32 + 15) * 4 + 3] = 0xFF;
    }
    // savePNG takes a bare name, so PhysFS is pointed at the test's directory first; the cursor
    // then loads the picture by its virtual path.
    ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.path().c_str()));
    image.savePNG("text.png");
    g_mouse.addCursor("text", "/text.png", {15, 15});

    const auto widget = edit("abc", {10, 10, 100, 20});
    ASSERT_TRUE(movePointer(150, 150));
    const auto before = shownCursor();
    // If the bar were already showing, the check after hovering would prove nothing.
    ASSERT_NE(before.second, bar);

    ASSERT_TRUE(movePointer(20, 15));
    EXPECT_TRUE(widget->isHovered());
    // Polled, because the window can know the new pointer position before the server shows the new
    // cursor.
    EXPECT_TRUE(pumpWindowUntil(window, [&] { return shownCursor().second == bar; }));
    EXPECT_TRUE(g_mouse.isCursorChanged());

    ASSERT_TRUE(movePointer(150, 150));
    EXPECT_FALSE(widget->isHovered());
    // The serial identifies the cursor itself, so this asks for the same one as before and not
    // merely one with the same pixels.
    EXPECT_TRUE(pumpWindowUntil(window, [&] { return shownCursor().first == before.first; }));
    EXPECT_FALSE(g_mouse.isCursorChanged());

    // Without a "text" cursor nothing is pushed, so leaving keeps the cursor another part shows.
    g_mouse.clearCursors();
    g_mouse.addCursor("busy", "/text.png", {15, 15});
    // A cursor pushed by someone else: entering and leaving the edit must not pop it.
    ASSERT_TRUE(g_mouse.pushCursor("busy"));
    ASSERT_TRUE(movePointer(20, 15));
    ASSERT_TRUE(movePointer(150, 150));
    EXPECT_FALSE(widget->isHovered());
    EXPECT_TRUE(g_mouse.isCursorChanged());
    // Empties the shared cursor state and takes the image loader out again, so that later tests
    // start without them.
    g_mouse.popCursor("busy");
    g_mouse.clearCursors();
    PlatformWindow::setImageLoader(nullptr);
}

} // namespace
