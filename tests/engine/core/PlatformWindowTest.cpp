/*
 * Feeds key, mouse and density calls straight into a BareWindow and checks what comes back through
 * its input handler and getters. The fixture's handler copies part of each event into a list for
 * whole-sequence comparison and keeps the latest event complete for the remaining fields. Time
 * comes from the global clock, which the tests set by hand, so key repeats happen at exact
 * milliseconds. Mouse button clears go through the global dispatcher and take effect when a test
 * polls it. The cursor test stands apart from the fixture and swaps in its own image loader.
 */
#include "engine/core/PlatformWindow.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "tests/engine/core/BareWindow.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The part of an event that the key tests compare. Text, mouse and wheel fields are left out, so
// tests that need them read the fixture's last event instead.
struct Seen
{
    Fw::InputEventType type;
    Fw::Key key;
    int autoRepeat;
    int modifiers;
};

bool operator==(const Seen& a, const Seen& b)
{
    return a.type == b.type && a.key == b.key && a.autoRepeat == b.autoRepeat && a.modifiers == b.modifiers;
}

// GoogleTest finds this by argument-dependent lookup and uses it to print a mismatching list in
// readable form rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{type " << int(s.type) << ", key " << int(s.key) << ", repeat " << s.autoRepeat << ", mods "
               << s.modifiers << "}";
}

constexpr auto Down = Fw::InputEventType::KeyDown;
constexpr auto Press = Fw::InputEventType::KeyPress;
constexpr auto Up = Fw::InputEventType::KeyUp;

class PlatformWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The dispatcher is global and outlives each fixture, so it is set up just once per
        // process.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        window.setInputHandler([this](const InputEvent& event) {
            events.push_back({event.type, event.keyCode, event.autoRepeatTicks, event.keyboardModifiers});
            last = event;
        });
    }

    // The clock counts microseconds: 1002 ms is stored as 1002000.
    void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }

    // The repeat timer starts with the window, so the clock is set before the window is built.
    struct ClockStart
    {
        ClockStart() { g_clock.setMicros(1000 * 1000); }
    } clockStart;
    // Must stay declared below clockStart: members are built in declaration order, and SetUp would
    // be too late to set the clock because it runs after the window exists.
    BareWindow window;
    std::vector<Seen> events;
    InputEvent last;
};

} // namespace

TEST_F(PlatformWindowTest, HeldKeyGivesDownPressThenTimedRepeatsAndOneUp)
{
    window.pressKey(Fw::Key::A);
    window.pressKey(Fw::Key::A); // the platform's own repeat press makes no key event
    setMillis(1002);
    window.repeatHeldKeys(); // 2 ms after the press: not due yet
    // 30 ms after the press at 1000, and 28 ms after the last pass, so the first repeat fires.
    setMillis(1030);
    window.repeatHeldKeys();
    setMillis(1031);
    window.repeatHeldKeys(); // less than 2 ms after the last pass: skipped
    setMillis(1061);
    window.repeatHeldKeys();
    window.processKeyUp(Fw::Key::A);
    // The key is no longer held, so this second release adds no event.
    window.processKeyUp(Fw::Key::A);

    // The repeat count is the time since the key went down, not since the previous repeat: 1061 -
    // 1000 gives 61, not 31.
    const std::vector<Seen> expected = {
        {Down, Fw::Key::A, 0, 0}, {Press, Fw::Key::A, 0, 0}, {Press, Fw::Key::A, 30, 0},
        {Press, Fw::Key::A, 61, 0}, {Up, Fw::Key::A, 0, 0},
    };
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(window.isKeyPressed(Fw::Key::A));
}

TEST_F(PlatformWindowTest, ModifierKeysOnlySetBitsThatLaterEventsCarry)
{
    window.pressKey(Fw::Key::Ctrl);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(window.getKeyboardModifiers(), 1);
    // A modifier lives in the modifier bits alone and never reads as a pressed key.
    EXPECT_FALSE(window.isKeyPressed(Fw::Key::Ctrl));
    window.pressKey(Fw::Key::Shift);
    // Ctrl is 1 and Shift is 4, together 5.
    EXPECT_EQ(window.getKeyboardModifiers(), 5);
    window.pressKey(Fw::Key::C);
    window.processKeyUp(Fw::Key::Shift);
    window.pressKey(Fw::Key::Alt);
    window.processKeyUp(Fw::Key::C);
    // Two Ctrl keys map to one key: releasing either clears the bit.
    window.pressKey(Fw::Key::Ctrl);
    window.processKeyUp(Fw::Key::Ctrl);
    EXPECT_EQ(window.getKeyboardModifiers(), 2);

    // Each event carries the bits held at its own moment. C goes down under Ctrl and Shift (1 + 4
    // = 5); Shift is then released and Alt (2) pressed, so its release carries 1 + 2 = 3.
    const std::vector<Seen> expected = {{Down, Fw::Key::C, 0, 5}, {Press, Fw::Key::C, 0, 5}, {Up, Fw::Key::C, 0, 3}};
    EXPECT_EQ(events, expected);
}

TEST_F(PlatformWindowTest, NumLockReleaseEndsHeldKeypadKeysFirst)
{
    window.pressKey(Fw::Key::NumLock);
    window.pressKey(Fw::Key::KeypadUp);
    window.pressKey(Fw::Key::KeypadLeft);
    // Drops the events of the presses, so that just the releases are compared.
    events.clear();
    window.processKeyUp(Fw::Key::NumLock);
    // KeypadUp was pressed first but KeypadLeft ends first, so press order does not decide.
    // NumLock's own release comes last.
    const std::vector<Seen> expected = {
        {Up, Fw::Key::KeypadLeft, 0, 0}, {Up, Fw::Key::KeypadUp, 0, 0}, {Up, Fw::Key::NumLock, 0, 0}};
    EXPECT_EQ(events, expected);
}

TEST_F(PlatformWindowTest, ReleasingAllKeysEndsThemInKeyOrderAndClearsModifiersAndButtons)
{
    window.pressKey(Fw::Key::Z);
    window.pressKey(Fw::Key::Escape);
    window.pressKey(Fw::Key::Ctrl);
    window.processMousePress(Fw::MouseButton::Left);
    events.clear();
    window.releaseAllKeys();
    // Z was pressed before Escape but ends after it. Both releases still carry the Ctrl bit, so
    // the modifiers must be cleared after the key-ups are sent. The mouse button is dropped
    // without an event.
    const std::vector<Seen> expected = {{Up, Fw::Key::Escape, 0, 1}, {Up, Fw::Key::Z, 0, 1}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(window.getKeyboardModifiers(), 0);
    // Asking for None asks whether any button at all is down.
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseButton::None));
}

TEST_F(PlatformWindowTest, WithoutCallbackKeyStateIsStillKept)
{
    window.setInputHandler(nullptr);
    window.pressKey(Fw::Key::B);
    EXPECT_TRUE(window.isKeyPressed(Fw::Key::B));
    setMillis(1100);
    // 100 ms after the press a repeat is due with no handler to take it; the pass must get through
    // and leave the key held.
    window.repeatHeldKeys();
    window.setInputHandler([this](const InputEvent& event) { events.push_back({event.type, event.keyCode, 0, 0}); });
    window.pressKey(Fw::Key::B); // already held: no new key-down
    window.processKeyUp(Fw::Key::B);
    const std::vector<Seen> expected = {{Up, Fw::Key::B, 0, 0}};
    EXPECT_EQ(events, expected);
}

TEST_F(PlatformWindowTest, KeyDelayZeroRepeatsOnEveryPassAndOutOfRangeKeysAreIgnored)
{
    window.setKeyDelay(Fw::Key::Space, 0);
    window.setKeyDelay(static_cast<Fw::Key>(200), 0);
    EXPECT_FALSE(window.isKeyPressed(static_cast<Fw::Key>(151)));
    // Unknown can be pressed without any event, as the expected list shows.
    window.pressKey(Fw::Key::Unknown);
    window.pressKey(Fw::Key::Space);
    // Two keys due in one pass fire in ascending key order.
    window.pressKey(Fw::Key::Tab);
    // The passes are at least 2 ms apart, so none is skipped. Space, with delay 0, fires at 2, 4
    // and 30 ms; Tab keeps the default delay and fires first at 30.
    for (int64_t t : {1002, 1004, 1030}) {
        setMillis(t);
        window.repeatHeldKeys();
    }
    const std::vector<Seen> expected = {
        {Down, Fw::Key::Space, 0, 0}, {Press, Fw::Key::Space, 0, 0}, {Down, Fw::Key::Tab, 0, 0},
        {Press, Fw::Key::Tab, 0, 0},  {Press, Fw::Key::Space, 2, 0}, {Press, Fw::Key::Space, 4, 0},
        {Press, Fw::Key::Tab, 30, 0}, {Press, Fw::Key::Space, 30, 0},
    };
    EXPECT_EQ(events, expected);
}

TEST_F(PlatformWindowTest, KeyTextEventCarriesTextAndNoKey)
{
    window.pressKey(Fw::Key::Shift);
    // The two bytes are one character in UTF-8 and must arrive unchanged in a single event.
    window.processKeyText("\xC3\xA9");
    EXPECT_EQ(last.type, Fw::InputEventType::KeyText);
    EXPECT_EQ(last.keyText, "\xC3\xA9");
    EXPECT_EQ(last.keyCode, Fw::Key::Unknown);
    EXPECT_EQ(last.keyboardModifiers, 4);
    // The next event starts from a reset record.
    window.pressKey(Fw::Key::D);
    EXPECT_EQ(last.keyText, "");
}

TEST_F(PlatformWindowTest, ButtonReadsDownUntilTheQueuedClearRuns)
{
    // Runs whatever is still queued in the shared dispatcher, so that the later poll deals with
    // this test's own clear.
    g_dispatcher.poll();
    bool downInPress = false;
    bool downInRelease = false;
    // Replaces the fixture's handler in order to read the button state from inside the callback,
    // while the event is being delivered.
    window.setInputHandler([&](const InputEvent& event) {
        last = event;
        if (event.type == Fw::InputEventType::MousePress)
            downInPress = window.isMouseButtonPressed(Fw::MouseButton::Right);
        if (event.type == Fw::InputEventType::MouseRelease)
            downInRelease = window.isMouseButtonPressed(Fw::MouseButton::Right);
    });
    window.processMousePress(Fw::MouseButton::Right);
    EXPECT_TRUE(downInPress);
    EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseButton::None));
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseButton::Left));
    // The release event goes out while the button still reads as down, and the state stays that
    // way after the call returns. The poll below runs the queued clear.
    window.processMouseRelease(Fw::MouseButton::Right);
    EXPECT_TRUE(downInRelease);
    EXPECT_EQ(last.type, Fw::InputEventType::MouseRelease);
    EXPECT_EQ(last.mouseButton, Fw::MouseButton::Right);
    EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseButton::Right));
    g_dispatcher.poll();
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseButton::None));

    window.processMouseWheel(Fw::MouseWheelDirection::Up);
    EXPECT_EQ(last.type, Fw::InputEventType::MouseWheel);
    EXPECT_EQ(last.wheelDirection, Fw::MouseWheelDirection::Up);
    // Wheel events name the middle button, whichever way the wheel turns here.
    EXPECT_EQ(last.mouseButton, Fw::MouseButton::Middle);
}

TEST_F(PlatformWindowTest, MotionIsDividedByDensityAndButtonsCarryThePosition)
{
    window.processMouseMove(10, 20);
    EXPECT_EQ(last.mouseMoved, Point(10, 20));
    window.changeDisplayDensity(2.0f);
    // 7 / 2 = 3.5 becomes 3 and -3.5 becomes -3, where rounding down would give -4. The movement
    // is taken from the stored position (10, 20), which the density change did not rescale: 3 - 10
    // = -7 and -3 - 20 = -23.
    window.processMouseMove(7, -7); // truncated toward zero
    EXPECT_EQ(last.type, Fw::InputEventType::MouseMove);
    EXPECT_EQ(last.mousePos, Point(3, -3));
    EXPECT_EQ(last.mouseMoved, Point(-7, -23));
    EXPECT_EQ(window.getMousePosition(), Point(3, -3));
    window.processMousePress(Fw::MouseButton::Left);
    EXPECT_EQ(last.mousePos, Point(3, -3));
    EXPECT_EQ(last.mouseMoved, Point(0, 0));
}

TEST_F(PlatformWindowTest, DensityChangeIsReportedOnlyWhenTheValueDiffers)
{
    // Equals the starting density, so it is not reported. The three reports counted below are 1.5
    // and the two NaNs.
    window.changeDisplayDensity(1.0f);
    window.changeDisplayDensity(1.5f);
    window.changeDisplayDensity(1.5f);
    window.changeDisplayDensity(NAN);
    window.changeDisplayDensity(NAN); // a NaN never equals the stored value
    ASSERT_EQ(window.densityChanges.size(), 3u);
    EXPECT_EQ(window.densityChanges[0], 1.5f);
    EXPECT_TRUE(std::isnan(window.getDisplayDensity()));
}

TEST(PlatformWindowCursor, LoadChecksTheImageBeforeMakingACursor)
{
    // The loader is static and so shared by every window; the test resets it at its end. The file
    // name alone picks the size and channel count.
    PlatformWindow::setImageLoader([](const std::string& file) -> std::optional<WindowImage> {
        if (file == "rgba32")
            return WindowImage{32, 32, 4, std::vector<uint8_t>(32 * 32 * 4)};
        if (file == "rgba16")
            return WindowImage{16, 16, 4, std::vector<uint8_t>(16 * 16 * 4)};
        if (file == "rgb16")
            return WindowImage{16, 16, 3, std::vector<uint8_t>(16 * 16 * 3)};
        return std::nullopt;
    });
    struct Case
    {
        const char* file;
        int id;
        // Null means that loading must log nothing.
        const char* message;
    };
    const Case cases[] = {
        {"rgba32", 7, nullptr},
        {"rgba16", -1, "the cursor image must have 32x32 dimension"},
        {"rgb16", -1, "the cursor image must have 4 channels"}, // the channel check comes first
        {"missing", -1, "unable to load cursor image file missing"},
    };
    BareWindow window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Gives the log a known last line. If a successful load wrote anything, the last line
        // would no longer be the marker.
        g_logger.info("marker");
        EXPECT_EQ(window.loadMouseCursor(c.file, Point(3, 4)), c.id);
        const auto lines = testing_support::loggedTexts(g_logger);
        ASSERT_FALSE(lines.empty());
        if (c.message)
            EXPECT_NE(lines.back().find(c.message), std::string::npos) << lines.back();
        else
            EXPECT_EQ(lines.back(), "marker");
    }
    // One hot spot for four loads: the rejected images never got as far as making a cursor.
    ASSERT_EQ(window.cursorHotSpots.size(), 1u);
    EXPECT_EQ(window.cursorHotSpots[0], Point(3, 4));
    PlatformWindow::setImageLoader(nullptr);
}
