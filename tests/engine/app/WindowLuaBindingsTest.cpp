/*
 * Runs short Lua snippets against the g_window and g_mouse tables and compares the answers with
 * the engine objects, the log and the X server. The first test reads state that needs no open
 * window; the second opens one, changes it from Lua and checks the outcome partly through an X
 * connection of its own. Both share a fixture that mounts a temporary directory and registers the
 * script functions after the base fixture's SetUp. The window, cursor registry and dispatcher are
 * global, so what a test changes in them has to be undone before the next one.
 */
#include "engine/app/WindowLuaBindings.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/WindowImages.h"
#include "engine/resources/Mouse.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The script API as the application publishes it, over the program's own window and cursor
// registry; files come from a temporary directory.
class WindowLuaBindings : public LuaFixture
{
protected:
    void SetUp() override
    {
        // PhysicsFS has to be initialised before the calls below can work. A failed ASSERT here
        // leaves SetUp at once, and GoogleTest then skips the test body but still runs TearDown.
        ASSERT_TRUE(PHYSFS_init(nullptr));
        // The same directory is written to and mounted at the root, so the arrow.png that the
        // second test saves can be opened again under "/arrow".
        ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.path().c_str()));
        ASSERT_TRUE(PHYSFS_mount(m_dir.path().c_str(), "/", 1));
        LuaFixture::SetUp();
        // The dispatcher outlives the fixture. It is initialised only while it has no buffers, so
        // a later test in the same process does not initialise it twice.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_app.registerLuaFunctions();
    }

    void TearDown() override
    {
        // Pending events run while the Lua state and the file system still exist; both are torn
        // down afterwards, in the reverse order of SetUp.
        g_mouse.clearCursors();
        g_dispatcher.poll();
        LuaFixture::TearDown();
        PHYSFS_deinit();
    }

    // The table's function names, sorted, separated by spaces.
    std::string namesOf(const std::string& table)
    {
        // The function is called on the spot so that the whole text is one expression for eval.
        // The sort is needed because pairs() visits keys in no fixed order.
        return eval("(function() local names = {} for name in pairs(" + table +
                    ") do names[#names + 1] = name end table.sort(names) return table.concat(names, ' ') end)()");
    }

    testing_support::TempDir m_dir;
};

// The window state that needs no display, read through the tables, and the registry's refusals.
TEST_F(WindowLuaBindings, TablesHoldTheirNamesAndAnswerFromTheEngineObjects)
{
    // The comparison is exact: a binding added or removed fails here until its name is entered at
    // its sorted place.
    EXPECT_EQ(namesOf("g_window"),
              "getClipboardText getDisplayDensity getDisplayHeight getDisplaySize getDisplayWidth getHeight "
              "getKeyboardModifiers getMousePosition getPlatformType getPosition getSize getUnmaximizedPos "
              "getUnmaximizedSize getWidth getX getY hasFocus hide hideMouse isFullscreen isKeyPressed isMaximized "
              "isMouseButtonPressed isVisible maximize move poll resize restoreMouseCursor setClipboardText "
              "setFullscreen setIcon setKeyDelay setMinimumSize setMouseCursor setTitle setVerticalSync show "
              "showMouse");
    EXPECT_EQ(namesOf("g_mouse"), "addCursor isCursorChanged isPressed loadCursors popCursor pushCursor");

    struct Case
    {
        const char* expression;
        const char* result;
    };
    // Booleans go through tostring because Lua cannot concatenate them. The three-way "or" yields
    // false only if none of the three states is set.
    const Case cases[] = {
        // The platform type comes from the X11 window's override.
        {"g_window.getPlatformType()", "X11-GLX"},
        {"g_window.getSize().width .. 'x' .. g_window.getSize().height", "600x480"},
        {"g_window.getWidth() .. ' ' .. g_window.getHeight()", "600 480"},
        {"g_window.getUnmaximizedSize().width", "-1"},
        {"g_window.getPosition().x .. g_window.getX() .. g_window.getY()", "000"},
        {"g_window.getMousePosition().y", "0"},
        {"g_window.getKeyboardModifiers()", "0"},
        {"tostring(g_window.isKeyPressed(65))", "false"},
        {"tostring(g_window.isMouseButtonPressed(0))", "false"},
        {"tostring(g_window.isVisible() or g_window.hasFocus() or g_window.isMaximized())", "false"},
        {"g_window.getDisplayDensity()", "1"},
        {"tostring(g_mouse.pushCursor('nothing'))", "false"},
        {"tostring(g_mouse.isCursorChanged())", "false"},
        {"tostring(g_mouse.isPressed(1))", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(eval(c.expression), c.result);
    }

    // Without an image loader no image can be read; the point table reaches the window as a point.
    g_logger.info("-- bindings mark --");
    run("g_mouse.addCursor('arrow', '/arrow.png', { x = 1, y = 2 })", 0);
    const std::vector<std::string> lines = testing_support::loggedTexts(g_logger);
    // The sizes are unsigned, so with fewer than three lines the subtractions below would wrap
    // around; the ASSERT stops the test first.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "-- bindings mark --");
    // rfind with start 0 matches only at the beginning, so whatever follows the path in the
    // message is left open.
    EXPECT_EQ(lines[lines.size() - 2].rfind("ERROR: unable to load cursor image file /arrow.png", 0), 0u);
    EXPECT_EQ(lines.back(), "ERROR: unable to load cursor arrow");
}

// The same over a shown window behind g_window, which uses the X server's focus and clipboard.
class X11WindowLuaBindings : public WindowLuaBindings
{
};

// The operations reach the X server, and a cursor added by a script is pushed and popped.
TEST_F(X11WindowLuaBindings, OperationsReachTheServer)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window tests run under the X server of scripts/test";
    // A second connection reads the title and display size from the server itself, not from what
    // the window remembers.
    Display* client = XOpenDisplay(nullptr);
    ASSERT_NE(client, nullptr);
    windowimages::installLoader();
    Image cursor(Size(32, 32));
    cursor.savePNG("arrow.png");
    window.init();

    run("g_window.setTitle('from a script') g_window.show() "
        "g_window.resize({ width = 700, height = 520 }) g_window.setClipboardText('pasted')",
        0);
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Show and resize take effect only once the server has answered, so both the window's events
    // and the dispatcher's are pumped until visibility and the new width are seen together, for
    // five seconds at most.
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        run("g_window.poll()", 0);
        g_dispatcher.poll();
        shown = eval("tostring(g_window.isVisible() and g_window.getWidth() == 700)") == "true";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(shown);
    char* title = nullptr;
    // The name is allocated by Xlib and has to be given back with XFree.
    ASSERT_TRUE(XFetchName(client, window.windowId(), &title));
    EXPECT_STREQ(title, "from a script");
    XFree(title);
    EXPECT_EQ(eval("g_window.getDisplayWidth() .. 'x' .. g_window.getDisplayHeight()"),
              std::to_string(DisplayWidth(client, 0)) + "x" + std::to_string(DisplayHeight(client, 0)));
    EXPECT_EQ(eval("g_window.getClipboardText()"), "pasted");

    // The path leaves out the extension although the file was saved as arrow.png; the push below
    // succeeds only if it was found all the same.
    run("g_mouse.addCursor('arrow', '/arrow', { x = 3, y = 4 })", 0);
    EXPECT_EQ(eval("tostring(g_mouse.pushCursor('arrow'))"), "true");
    EXPECT_EQ(eval("tostring(g_mouse.isCursorChanged())"), "true");
    run("g_mouse.popCursor('')", 0);
    EXPECT_EQ(eval("tostring(g_mouse.isCursorChanged())"), "false");

    XCloseDisplay(client);
    window.terminate();
    // The loader is shared by the whole process, and the first test expects image reading to fail
    // without one.
    PlatformWindow::setImageLoader(nullptr);
}

} // namespace
