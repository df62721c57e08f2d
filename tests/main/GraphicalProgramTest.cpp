// Whole-program tests of the graphical application: the window, both loops and the tear-down.
#include "tests/main/ProgramSupport.h"
#include "tests/main/X11ProgramWindow.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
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

// Screenshots asked every 30 ms while the window grows and shrinks under them read what the
// drawable holds at that moment and never past it: the run ends cleanly and the last picture
// decodes.
TEST(GraphicalProgram, ScreenshotsDuringAResizeStormEndCleanly)
{
    testing_support::TempDir dir;
    dir.write("init.lua", std::string(SayFunction) + "g_resources.setWriteDir(g_resources.getWorkDir())\n"
                                                     "local steps = 0\n"
                                                     "local function step()\n"
                                                     "  steps = steps + 1\n"
                                                     "  if steps > 60 then say('storm over') g_app.exit() return end\n"
                                                     "  local side = steps % 2 == 0 and 900 or 620\n"
                                                     "  g_window.resize({ width = side, height = side - 100 })\n"
                                                     "  g_app.doScreenshot('storm.png')\n"
                                                     "  g_dispatcher.scheduleEvent(step, 30)\n"
                                                     "end\n"
                                                     "local started = false\n"
                                                     "function g_app.onFps()\n"
                                                     "  if started then return end\n"
                                                     "  started = true\n"
                                                     "  step()\n"
                                                     "end\n");
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    EXPECT_EQ(child.waitForExit(std::chrono::seconds(60)), 0) << child.output();
    EXPECT_NE(child.output().find("storm over\n"), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find("Can't do screenshot"), std::string::npos) << child.output();
    const std::string png = dir.read("storm.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

// A HUD scale of 0 or below is refused with its reason and changes nothing; a window asked to be
// far larger than the device can draw is drawn at the largest size it can, scaled or not.
TEST(GraphicalProgram, HudScaleBelowOneIsRefusedAndHugeWindowsAreClampedToTheDevice)
{
    testing_support::TempDir dir;
    dir.write("init.lua", std::string(SayFunction) +
                              "local root = g_ui.getRootWidget()\n"
                              "local started = false\n"
                              "function g_app.onFps()\n"
                              "  if started then return end\n"
                              "  started = true\n"
                              "  local width = root:getWidth()\n"
                              "  g_app.setHUDScale(0)\n"
                              "  g_app.setHUDScale(-2)\n"
                              "  say('root kept ' .. tostring(root:getWidth() == width))\n"
                              "  g_window.resize({ width = 100000, height = 100000 })\n"
                              "  g_dispatcher.scheduleEvent(function()\n"
                              "    g_app.setHUDScale(0.5)\n"
                              "    g_dispatcher.scheduleEvent(function()\n"
                              "      local viewport = g_graphics.getViewportSize()\n"
                              "      say('viewport ' .. viewport.width .. 'x' .. viewport.height)\n"
                              "      say('root ' .. root:getWidth() .. 'x' .. root:getHeight())\n"
                              "      g_app.exit()\n"
                              "    end, 300)\n"
                              "  end, 300)\n"
                              "end\n");
    // The device's largest side, made small and known through the cap users have for it.
    testing_support::SpawnedProcess child = [&] {
        const testing_support::ScopedVariable cap("QUILLMAR_MAX_TEXTURE_SIZE", "1024");
        return testing_support::SpawnedProcess(programPath(), {}, dir.path());
    }();
    EXPECT_EQ(child.waitForExit(std::chrono::seconds(60)), 0) << child.output();
    EXPECT_EQ(count(child.output(), "ERROR: Unable to set the HUD scale to "), 2u) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(), {"ERROR: Unable to set the HUD scale to 0: it must be above 0\n",
                                               "ERROR: Unable to set the HUD scale to -2: it must be above 0\n",
                                               "root kept true\n", "viewport 1024x1024\n", "root 1024x1024\n"}));
}

// Another client destroying the window is the close button: "onClose" is asked and, when it
// agrees, the program tears down and exits with 0.
TEST(GraphicalProgram, WindowDestroyedByAnotherClientClosesTheProgram)
{
    const std::string title = "graphical destroy test " + std::to_string(::getpid());
    testing_support::TempDir dir;
    dir.write("init.lua", std::string(SayFunction) + "g_window.setTitle('" + title +
                              "')\n"
                              "function g_app.onFps(fps) say('fps') end\n"
                              "function g_app.onClose() say('close asked') end\n");
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    ASSERT_TRUE(child.waitForOutput("fps")) << child.output();
    Display* display = openDisplay();
    ASSERT_NE(display, nullptr);
    const Window window = findWindow(display, title);
    ASSERT_NE(window, 0u) << child.output();
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(), {"close asked\n", "Window closed\n"}));
}

// When the X server goes away the program says so before it exits; the line is not left to a
// thread that will never run again.
TEST(GraphicalProgram, LostXServerIsReportedBeforeTheExit)
{
    testing_support::TempDir dir;
    // A server of the test's own, which picks a free display number and writes it to a pipe of
    // its own once it accepts clients. Its messages (warnings about other servers' sockets among
    // them) go to the output and never into the number.
    using testing_support::SpawnedProcess;
    SpawnedProcess server("/usr/bin/Xvfb",
                          {"-displayfd", std::to_string(SpawnedProcess::ReportDescriptor), "-screen", "0",
                           "640x480x24", "-nolisten", "tcp"},
                          dir.path(), {}, SpawnedProcess::ReportPipe::With);
    const std::optional<std::string> number = server.waitForReportLine();
    ASSERT_TRUE(number.has_value()) << server.output();
    ASSERT_FALSE(number->empty()) << server.output();
    ASSERT_EQ(number->find_first_not_of("0123456789"), std::string::npos) << *number;

    dir.write("init.lua", std::string(SayFunction) + "function g_app.onFps(fps) say('fps') end\n");
    SpawnedProcess child = [&] {
        const testing_support::ScopedVariable onOwnServer("DISPLAY", ":" + *number);
        return SpawnedProcess(programPath(), {}, dir.path());
    }();
    ASSERT_TRUE(child.waitForOutput("fps\n")) << child.output();
    ASSERT_TRUE(server.signal(SIGKILL));
    EXPECT_EQ(child.waitForExit(), 1) << child.output();
    EXPECT_NE(child.output().find("ERROR: X11 connection lost, exiting\n"), std::string::npos) << child.output();
}
