/*
 * Tests X11Window against a running X server, from its start and log lines to input, resizing,
 * closing, clipboard and cursors. The fixture opens a window whose handlers record what arrives,
 * and a second connection to the same server that plays the user or another program. A test sends
 * something through that connection, pumps the window until the effect shows, then compares the
 * recorded events or the window's state. Clipboard tests run xclip as a separate process, so data
 * really crosses between clients. Tests that need an unopened window or no display do without the
 * fixture.
 */
#include "engine/core/X11Window.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "tests/engine/core/WindowPump.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

// Xlib names an event type KeyPress as a macro.
constexpr auto KeyPressEvent = Fw::InputEventType::KeyPress;

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Xlib's macro would hide the enumerators of the same name.
#undef None
// Stands in for X's None, which is undefined above so that Fw::MouseButton::None can be written
// below.
constexpr unsigned long NoWindow = 0;

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

bool anyLineStartsWith(const std::vector<std::string>& lines, const std::string& start)
{
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that does not scan the whole line.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// A shown, focused window under the virtual X server, and a second client of the same server
// that sends it real input through XTest.
class X11WindowTest : public testing::Test
{
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window tests run under the X server of scripts/test";
        // The dispatcher is global and outlives each test, so only the first test to need it
        // initialises it.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        // Runs what earlier tests left queued, before this window has handlers that could record
        // its effects.
        g_dispatcher.poll();
        window.init();
        // The handlers are in place before show(), because the wait below needs the first size
        // report.
        window.setInputHandler([this](const InputEvent& event) { events.push_back(event); });
        window.setResizeHandler([this](const Size& size) { sizes.push_back(size); });
        window.setCloseHandler([this] { ++closes; });
        window.show();
        client = XOpenDisplay(nullptr);
        ASSERT_NE(client, nullptr);
        // The window has to be viewable before the next step: the X server answers XSetInputFocus
        // on an unmapped window with a BadMatch error.
        ASSERT_TRUE(pumpUntil([&] { return window.isVisible() && !sizes.empty(); }));
        XSetInputFocus(client, window.windowId(), RevertToPointerRoot, CurrentTime);
        XSync(client, False);
        ASSERT_TRUE(pumpUntil([&] { return window.hasFocus(); }));
        // Drops what opening and focusing produced, so tests can index from events[0] and count
        // from zero.
        events.clear();
        sizes.clear();
    }

    void TearDown() override
    {
        // Stays null when SetUp failed before or at XOpenDisplay.
        if (client)
            XCloseDisplay(client);
        window.terminate();
        // Work still queued runs now, while the fixture that the handlers point to exists, and
        // does not spill into the next test.
        g_dispatcher.poll();
    }

    bool pumpUntil(const std::function<bool()>& done) { return pumpWindowUntil(window, done); }

    void key(KeySym keysym, bool press)
    {
        // XTest presses physical keys, so the keysym is turned into a keycode first. Shift is not
        // implied: for a capital letter the test must hold XK_Shift_L itself.
        XTestFakeKeyEvent(client, XKeysymToKeycode(client, keysym), press ? True : False, CurrentTime);
        // XSync returns once the server has handled the request, so the input is on the server's
        // side before the window is pumped. False keeps this client's own queued events.
        XSync(client, False);
    }
    void tap(KeySym keysym)
    {
        key(keysym, true);
        key(keysym, false);
    }
    void button(unsigned number, bool press)
    {
        XTestFakeButtonEvent(client, number, press ? True : False, CurrentTime);
        XSync(client, False);
    }

    // Runs a clipboard client to its end while the window keeps serving its requests.
    std::string runClient(const std::vector<std::string>& args)
    {
        testing_support::SpawnedProcess process("/usr/bin/xclip", args, ".");
        std::optional<int> status;
        // The window may own the selection xclip asks for, and it can answer only while polled. A
        // plain wait for the exit would leave both sides waiting, so each round waits just 10 ms
        // and then polls again.
        pumpUntil([&] { return (status = process.waitForExit(10ms)).has_value(); });
        // After the pump's time limit the status is still empty, which also differs from 0 and
        // fails here.
        EXPECT_EQ(status, 0) << process.output();
        return process.output();
    }

    std::vector<InputEvent> eventsOf(Fw::InputEventType type) const
    {
        // Copies keep the order of arrival, so index 0 is the earliest event of that type.
        std::vector<InputEvent> found;
        std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                     [type](const InputEvent& event) { return event.type == type; });
        return found;
    }

    X11Window window;
    // Second connection to the server, closed in TearDown. Requests on it and on the window's
    // connection have no common order unless XSync forces one.
    Display* client = nullptr;
    std::vector<InputEvent> events;
    std::vector<Size> sizes;
    int closes = 0;
};

} // namespace

TEST(X11Window, OpensWithAGlContextAndLogsTheChosenVisual)
{
    X11Window window;
    window.init();
    const auto lines = testing_support::loggedTexts(g_logger);
    EXPECT_TRUE(anyLineStartsWith(lines, "GLX version "));
    EXPECT_TRUE(anyLineStartsWith(lines, "Using screen 0 of 1 available screens"));
    EXPECT_TRUE(anyLineStartsWith(lines, "Found "));
    EXPECT_TRUE(anyLineStartsWith(lines, "Creating GLX context with visual ID: 0x"));
    // glGetString gives null without a current context, so this shows that init() also made the
    // context current on this thread.
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    EXPECT_EQ(window.getPlatformType(), "X11-GLX");
    EXPECT_EQ(window.getDisplaySize(), Size(1280, 1024));
    window.terminate();
    EXPECT_FALSE(window.isVisible());
}

TEST(X11Window, WithoutDisplayTheStartIsFatal)
{
    // The child takes the unset DISPLAY and the fatal exit on itself, so the other tests keep
    // their display and their process.
    const auto result = testing_support::runInChild([] {
        unsetenv("DISPLAY");
        X11Window window;
        window.init();
    });
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_NE(result.output.find("FATAL ERROR: Unable to open X11 display. DISPLAY=not set\n"), std::string::npos)
        << result.output;
}

// Scripts can reach the window before it opens and after it closes: its operations then have nothing to act on.
TEST(X11Window, OperationsOfAWindowThatIsNotOpenDoNothing)
{
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    X11Window window;
    const size_t earlierLines = testing_support::loggedTexts(g_logger).size();
    window.move(Point(10, 10));
    window.resize(Size(300, 200));
    window.show();
    window.maximize();
    window.setFullscreen(true);
    window.setMinimumSize(Size(10, 10));
    window.setTitle("title");
    window.setVerticalSync(true);
    window.hideMouse();
    window.setMouseCursor(0);
    window.restoreMouseCursor();
    // Operations may have queued work instead of acting at once; it has to run before the log is
    // counted.
    g_dispatcher.poll();
    window.poll();
    window.swapBuffers();
    EXPECT_EQ(window.getDisplaySize(), Size());
    window.setClipboardText("kept");
    EXPECT_EQ(window.getClipboardText(), "kept");
    // The loader supplies a valid 32x32 image of 4096 bytes, so the -1 below comes from the closed
    // window and not from a missing picture.
    PlatformWindow::setImageLoader([](const std::string&) -> std::optional<WindowImage> {
        return WindowImage{32, 32, 4, std::vector<uint8_t>(32 * 32 * 4, 0xFF)};
    });
    EXPECT_EQ(window.loadMouseCursor("arrow", Point()), -1);
    // The loader is set on the class, not on one window, so it is taken back before other tests
    // run.
    PlatformWindow::setImageLoader(nullptr);
    const std::vector<std::string> lines = testing_support::loggedTexts(g_logger);
    // Exactly one new line: the refused cursor logs, the operations before it stay silent.
    ASSERT_EQ(lines.size(), earlierLines + 1);
    EXPECT_NE(lines.back().find("unable to create a mouse cursor while the window is not open"), std::string::npos)
        << lines.back();
}

TEST_F(X11WindowTest, ShiftedLetterGivesKeyEventsWithModifiersAndUpperCaseText)
{
    key(XK_Shift_L, true);
    tap(XK_a);
    key(XK_Shift_L, false);
    ASSERT_TRUE(pumpUntil([&] { return !eventsOf(Fw::InputEventType::KeyUp).empty(); }));

    // Shift itself gives no event: the first one recorded is already KeyDown for A, with modifier
    // value 4. KeyPress and KeyText follow, and KeyUp comes last.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].type, Fw::InputEventType::KeyDown);
    EXPECT_EQ(events[0].keyCode, Fw::Key::A);
    EXPECT_EQ(events[0].keyboardModifiers, 4);
    EXPECT_EQ(events[1].type, KeyPressEvent);
    EXPECT_EQ(events[2].type, Fw::InputEventType::KeyText);
    EXPECT_EQ(events[2].keyText, "A");
    EXPECT_EQ(events.back().type, Fw::InputEventType::KeyUp);
    EXPECT_EQ(events.back().keyCode, Fw::Key::A);
    EXPECT_EQ(window.getKeyboardModifiers(), 0);
}

// Control combinations and editing keys are commands, not text.
TEST_F(X11WindowTest, ControlCombinationsAndEditingKeysGiveNoText)
{
    key(XK_Control_L, true);
    tap(XK_c);
    key(XK_Control_L, false);
    for (KeySym keysym : {XK_Tab, XK_Return, XK_BackSpace, XK_Escape, XK_Delete, XK_KP_Enter})
        tap(keysym);
    // Seven releases are c and the six keys of the loop; Control adds none. In the same order,
    // downs[2] is Return and downs[6] the keypad's Enter, which share one key code.
    ASSERT_TRUE(pumpUntil([&] { return eventsOf(Fw::InputEventType::KeyUp).size() == 7; }));
    EXPECT_TRUE(eventsOf(Fw::InputEventType::KeyText).empty());
    const auto downs = eventsOf(Fw::InputEventType::KeyDown);
    ASSERT_EQ(downs.size(), 7u);
    EXPECT_EQ(downs[0].keyCode, Fw::Key::C);
    EXPECT_EQ(downs[0].keyboardModifiers, 1);
    EXPECT_EQ(downs[2].keyCode, Fw::Key::Enter);
    EXPECT_EQ(downs[6].keyCode, Fw::Key::Enter);
}

TEST_F(X11WindowTest, PointerMotionButtonsAndWheelArriveAsMouseEvents)
{
    // Screen -1 means the one the pointer is on. The coordinates are absolute, and the window is
    // expected to report the same numbers.
    XTestFakeMotionEvent(client, -1, 30, 40, CurrentTime);
    XSync(client, False);
    ASSERT_TRUE(pumpUntil([&] { return window.getMousePosition() == Point(30, 40); }));
    EXPECT_EQ(eventsOf(Fw::InputEventType::MouseMove).back().mousePos, Point(30, 40));

    button(1, true);
    // Press and release are sent and awaited separately. Sent together, both could be taken in by
    // one poll and the pressed state would never be seen.
    ASSERT_TRUE(pumpUntil([&] { return window.isMouseButtonPressed(Fw::MouseButton::Left); }));
    button(1, false);
    ASSERT_TRUE(pumpUntil([&] { return !window.isMouseButtonPressed(Fw::MouseButton::None); }));
    // X reports a wheel step as a press and release of button 4 (up) or 5 (down). Two steps must
    // give two wheel events and leave the press and release counts at one.
    button(4, true);
    button(4, false);
    button(5, true);
    button(5, false);
    ASSERT_TRUE(pumpUntil([&] { return eventsOf(Fw::InputEventType::MouseWheel).size() == 2; }));

    const auto presses = eventsOf(Fw::InputEventType::MousePress);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].mouseButton, Fw::MouseButton::Left);
    EXPECT_EQ(presses[0].mousePos, Point(30, 40));
    const auto releases = eventsOf(Fw::InputEventType::MouseRelease);
    ASSERT_EQ(releases.size(), 1u); // the wheel's releases make nothing
    EXPECT_EQ(releases[0].mouseButton, Fw::MouseButton::Left);
    const auto wheels = eventsOf(Fw::InputEventType::MouseWheel);
    EXPECT_EQ(wheels[0].wheelDirection, Fw::MouseWheelDirection::Up);
    EXPECT_EQ(wheels[1].wheelDirection, Fw::MouseWheelDirection::Down);
    EXPECT_EQ(wheels[0].mouseButton, Fw::MouseButton::Middle);
}

TEST_F(X11WindowTest, ResizeBelowTheMinimumIsIgnoredAndCloseReachesTheCallback)
{
    // Both requests go out before the window is pumped. Once the second size has arrived the first
    // has had its chance, so its absence from sizes means it was ignored.
    window.resize(Size(500, 400));
    window.resize(Size(700, 520));
    ASSERT_TRUE(pumpUntil([&] { return window.getSize() == Size(700, 520); }));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), Size(700, 520));
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), Size(500, 400)), 0);

    // Builds the message a window manager sends when the user closes a window: type WM_PROTOCOLS,
    // with WM_DELETE_WINDOW as its first 32-bit item.
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window.windowId();
    message.xclient.message_type = XInternAtom(client, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(client, "WM_DELETE_WINDOW", False));
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent(client, window.windowId(), False, NoEventMask, &message);
    XSync(client, False);
    ASSERT_TRUE(pumpUntil([&] { return closes == 1; }));
}

TEST_F(X11WindowTest, ClipboardIsServedAsUtf8AndLatin1AndOtherTargetsAreRefused)
{
    window.setClipboardText("caf\xE9");
    EXPECT_EQ(window.getClipboardText(), "caf\xE9"); // our own selection: no server round trip
    // The window holds Latin-1, so the byte E9 must be encoded as C3 A9 for UTF8_STRING, while
    // STRING gets it unchanged.
    EXPECT_EQ(runClient({"-o", "-selection", "clipboard", "-t", "UTF8_STRING"}), "caf\xC3\xA9");
    EXPECT_EQ(runClient({"-o", "-selection", "clipboard", "-t", "STRING"}), "caf\xE9");
    const std::string targets = runClient({"-o", "-selection", "clipboard", "-t", "TARGETS"});
    EXPECT_EQ(targets, "TARGETS\nUTF8_STRING\nSTRING\n");

    // Started directly because runClient expects exit status 0, and this request must fail.
    testing_support::SpawnedProcess refused("/usr/bin/xclip", {"-o", "-selection", "clipboard", "-t", "image/png"}, ".");
    std::optional<int> status;
    pumpUntil([&] { return (status = refused.waitForExit(10ms)).has_value(); });
    EXPECT_NE(status, 0);
}

TEST_F(X11WindowTest, ClipboardOfAnotherClientIsReadAsLatin1)
{
    testing_support::TempDir dir;
    struct Case
    {
        std::string utf8;
        std::string expected;
    };
    // The second text is beyond what one request carries (about 1 MB here), so the owner sends it
    // in chunks (INCR). The owner's own notice of the INCR property once ended such a read empty.
    const Case cases[] = {{"na\xC3\xAFve", "na\xEFve"}, {std::string(3000000, 'y'), std::string(3000000, 'y')}};
    // xclip is a process of its own: on a loaded machine it may answer later than the user-facing wait.
    window.setClipboardWait(5000);
    for (const Case& c : cases) {
        // Traces the length, not the text, which would put three million characters into a failure
        // message.
        SCOPED_TRACE(c.utf8.size());
        dir.write("text", c.utf8);
        // -quiet keeps xclip in the foreground and makes it announce that it waits; -loops 1 ends
        // it after one served request, which the exit check below relies on.
        testing_support::SpawnedProcess owner("/usr/bin/xclip",
                                              {"-i", "-quiet", "-loops", "1", "-selection", "clipboard",
                                               (dir / "text").string()},
                                              ".");
        ASSERT_TRUE(owner.waitForOutput("Waiting for"));
        const Atom clipboard = XInternAtom(client, "CLIPBOARD", False);
        // Asks the server itself who owns the clipboard, so the read does not start before the
        // selection has an owner.
        ASSERT_TRUE(pumpUntil([&] { return XGetSelectionOwner(client, clipboard) != NoWindow; }));
        EXPECT_EQ(window.getClipboardText(), c.expected);
        EXPECT_EQ(owner.waitForExit(5s), 0) << owner.output();
    }
}

TEST(X11WindowClipboard, NoOwnerGivesAnEmptyText)
{
    X11Window window;
    window.init();
    Display* client = XOpenDisplay(nullptr);
    // Clears whatever owner an earlier client left. The XSync after it matters: the window asks
    // over another connection, and its request could otherwise reach the server first.
    XSetSelectionOwner(client, XInternAtom(client, "CLIPBOARD", False), NoWindow, CurrentTime);
    XSync(client, False);
    EXPECT_EQ(window.getClipboardText(), "");
    XCloseDisplay(client);
    window.terminate();
}

TEST_F(X11WindowTest, CursorsAreMadeFromImagesAndDefinedWithoutServerErrors)
{
    PlatformWindow::setImageLoader([](const std::string&) -> std::optional<WindowImage> {
        WindowImage image{32, 32, 4, std::vector<uint8_t>(32 * 32 * 4, 0)};
        // Colour and opacity vary independently: each third pixel is black and the rest white, and
        // pixels from 32 * 28 = 896 on, the last four rows, are transparent.
        for (size_t i = 0; i < 32 * 32; ++i) {
            const uint8_t shade = i % 3 == 0 ? 0x00 : 0xFF; // opaque black, opaque white, and clear rows
            image.pixels[i * 4 + 0] = image.pixels[i * 4 + 1] = image.pixels[i * 4 + 2] = shade;
            image.pixels[i * 4 + 3] = i < 32 * 28 ? 0xFF : 0x00;
        }
        return image;
    });
    // Cursor numbers count up from 0 in the order of loading. The second hot spot, (31, 31), is
    // the last pixel inside a 32x32 image.
    EXPECT_EQ(window.loadMouseCursor("arrow", Point(1, 2)), 0);
    EXPECT_EQ(window.loadMouseCursor("hand", Point(31, 31)), 1);
    PlatformWindow::setImageLoader(nullptr);
    window.setMouseCursor(1);
    window.setMouseCursor(5); // not a cursor: ignored
    window.hideMouse();
    window.showMouse();
    window.setMouseCursor(0);
    window.getClipboardText(); // a round trip: errors of the requests before it have arrived
    for (const std::string& line : testing_support::loggedTexts(g_logger))
        EXPECT_EQ(line.find("X11 Error"), std::string::npos) << line;
}
