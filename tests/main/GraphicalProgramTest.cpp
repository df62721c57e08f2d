// Whole-program tests of the graphical application: the window, both loops and the tear-down.
#include "tests/main/ProgramSupport.h"
#include "tests/main/X11ProgramWindow.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace program_test;

namespace {

// What a window manager sends when the user closes the window.
void sendDeleteWindow(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

bool isMapped(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

} // namespace

// The window opens hidden and shows with the loops; "onRun" comes on the main thread before the
// logic loop, "onFps" from the logic loop with a positive rate; a close from the window manager
// reaches "onClose", then the program tears down in order and exits with 0.
TEST(GraphicalProgram, ShowsTheWindowReportsFramesAndClosesOnTheWindowManagersRequest)
{
    const std::string title = "graphical program test " + std::to_string(::getpid());
    testing_support::TempDir dir;
    dir.write("init.lua", std::string(SayFunction) + "g_window.setTitle('" + title + "')\n"
                                                     "say('visible before run: ' .. tostring(g_window.isVisible()))\n"
                                                     "function g_app.onRun() say('run ' .. tostring(g_app.isRunning())) end\n"
                                                     "function g_app.onFps(fps)\n"
                                                     "  if fps > 0 then say('fps positive') end\n"
                                                     "end\n"
                                                     "function g_app.onClose() say('close asked') end\n"
                                                     "function g_app.onExit() say('exit') end\n"
                                                     "function g_app.onTerminate() say('terminate') end\n");
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    ASSERT_TRUE(child.waitForOutput("fps positive")) << child.output();

    Display* display = openDisplay();
    ASSERT_NE(display, nullptr);
    const Window window = findWindow(display, title);
    ASSERT_NE(window, 0u) << child.output();
    EXPECT_TRUE(isMapped(display, window));
    sendDeleteWindow(display, window);
    XCloseDisplay(display);

    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(),
                              {"visible before run: false\n", "run false\n", "fps positive\n", "close asked\n",
                               "exit\n", "terminate\n", "Sound closed\n", "Mouse cursors released\n",
                               "Draw pools released\n", "Painter released\n", "Textures released\n",
                               "Window closed\n"}));
}

// An "onClose" handler that answers true keeps the program running; a later close exits.
TEST(GraphicalProgram, CloseRefusedByTheScriptsKeepsRunning)
{
    const std::string title = "graphical refusal test " + std::to_string(::getpid());
    testing_support::TempDir dir;
    dir.write("init.lua", std::string(SayFunction) + "g_window.setTitle('" + title + "')\n"
                                                     "function g_app.onFps(fps) say('fps') end\n"
                                                     "local closes = 0\n"
                                                     "function g_app.onClose()\n"
                                                     "  closes = closes + 1\n"
                                                     "  say('close ' .. closes)\n"
                                                     "  if closes > 1 then return false end\n"
                                                     "  g_dispatcher.scheduleEvent(function() say('still running') end, 300)\n"
                                                     "  return true\n"
                                                     "end\n");
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    ASSERT_TRUE(child.waitForOutput("fps")) << child.output();
    Display* display = openDisplay();
    ASSERT_NE(display, nullptr);
    const Window window = findWindow(display, title);
    ASSERT_NE(window, 0u) << child.output();
    sendDeleteWindow(display, window);
    EXPECT_TRUE(child.waitForOutput("still running\n")) << child.output();
    sendDeleteWindow(display, window);
    XCloseDisplay(display);
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(), {"close 1\n", "still running\n", "close 2\n"}));
}

// A screenshot without a name becomes "screenshot.png" in the write directory at the window's
// size; one whose directory cannot be made is reported, and the program goes on.
TEST(GraphicalProgram, ScreenshotIsWrittenAtTheWindowSizeAndAFailureIsLogged)
{
    testing_support::TempDir dir;
    dir.write("blocked", "a file where a directory would have to be");
    dir.write("init.lua", std::string(SayFunction) + "g_resources.setWriteDir(g_resources.getWorkDir())\n"
                                                     "local asked = false\n"
                                                     "function g_app.onFps(fps)\n"
                                                     "  if asked then return end\n"
                                                     "  asked = true\n"
                                                     "  g_app.doScreenshot('')\n"
                                                     "  g_app.doScreenshot('/blocked/shot.png')\n"
                                                     "  say('size ' .. g_window.getWidth() .. 'x' .. g_window.getHeight())\n"
                                                     "  g_dispatcher.scheduleEvent(function() g_app.exit() end, 500)\n"
                                                     "end\n");
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    const std::string output = child.output();
    EXPECT_NE(output.find("ERROR: Can't do screenshot: "), std::string::npos) << output;

    const size_t at = output.find("size ");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string size = output.substr(at + 5, output.find('\n', at) - at - 5);
    const std::string png = dir.read("screenshot.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const auto bigEndian = [&](size_t offset) {
        return (uint32_t(uint8_t(png[offset])) << 24) | (uint32_t(uint8_t(png[offset + 1])) << 16) |
               (uint32_t(uint8_t(png[offset + 2])) << 8) | uint32_t(uint8_t(png[offset + 3]));
    };
    EXPECT_EQ(std::to_string(bigEndian(16)) + "x" + std::to_string(bigEndian(20)), size);
}
