// Whole-program test of the user interface: a module's UI file on screen, read back through a
// screenshot, and real pointer input through XTest.
#include "tests/main/ProgramScreenshot.h"
#include "tests/main/ProgramSupport.h"
#include "tests/main/X11ProgramWindow.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"
#include "tools/fonts/FontFixtures.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace program_test;

namespace {

// Moves the pointer to a point of the window. The window is raised first: test programs that run
// beside this one map windows of their own, and without a window manager the newest one covers
// the others, so the pointer would land on it.
void pointer(Display* display, Window window, int x, int y)
{
    XRaiseWindow(display, window);
    XSync(display, False);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XFlush(display);
}

void button(Display* display, bool press)
{
    XTestFakeButtonEvent(display, 1, press ? True : False, CurrentTime);
    XFlush(display);
}

constexpr const char* Styles = "Box < UIWidget\n"
                               "  background-color: #ff0000\n"
                               "  size: 80 40\n"
                               "GreenBox < Box\n"
                               "  background-color: #00ff00\n"
                               "  size: 100 50\n";

constexpr const char* GameScreen = "UIWidget\n"
                                   "  id: panel\n"
                                   "  background-color: #0000ff\n"
                                   "  anchors.fill: parent\n"
                                   "  GreenBox\n"
                                   "    id: okButton\n"
                                   "    anchors.top: parent.top\n"
                                   "    anchors.left: parent.left\n"
                                   "    margin-top: 20\n"
                                   "    margin-left: 30\n"
                                   "  Box\n"
                                   "    id: redBox\n"
                                   "    anchors.top: parent.top\n"
                                   "    anchors.right: parent.right\n"
                                   "    margin-top: 20\n"
                                   "    margin-right: 20\n";

// The screenshot "shot.png" the program writes into its work directory, waited for up to 5 s
// until it is whole: the program writes it from a pool job while the test reads, so a file that
// exists may still lack its end. Empty when no whole file comes.
std::string readScreenshot(const testing_support::TempDir& dir)
{
    // The image-end chunk every PNG file closes with: no data, then its fixed checksum.
    const std::string imageEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string png;
        try {
            png = dir.read("shot.png");
        } catch (...) {
            continue;
        }
        if (png.size() > imageEnd.size() && png.compare(png.size() - imageEnd.size(), imageEnd.size(), imageEnd) == 0)
            return png;
    }
    return {};
}

} // namespace

// The module's styles and UI file come up anchored in the window with their colours; a click
// beside the button and a press dragged off it click nothing, a click on it runs the module's
// handler, which exits; the program then tears down and exits with 0. The clicks go through the
// shared pointer, so the suite holds the display alone (X11*): another test's window or pointer
// moves would otherwise take them.
TEST(X11UiProgram, ModuleUiIsDrawnAndAClickOnItsButtonRunsTheHandler)
{
    const std::string title = "ui program test " + std::to_string(::getpid());
    testing_support::TempDir dir;
    dir.write("init.lua", "g_window.setTitle('" + title +
                              "')\n"
                              "g_resources.setWriteDir(g_resources.getWorkDir())\n"
                              "g_modules.discoverModules()\n"
                              "g_modules.autoLoadModules(9999)\n");
    dir.write("game/game.qmmod", "Module\n"
                                 "  name: game\n"
                                 "  autoload: true\n"
                                 "  autoload-priority: 10\n"
                                 "  scripts: [game]\n");
    dir.write("game/styles.qmui", Styles);
    dir.write("game/game.qmui", GameScreen);
    dir.write("game/game.lua", std::string(SayFunction) +
                                   "g_ui.importStyle('/game/styles')\n"
                                   "local panel = g_ui.displayUI('/game/game')\n"
                                   "local okButton = panel:getChildById('okButton')\n"
                                   "okButton.onClick = function() say('clicked') g_app.exit() end\n"
                                   "local releases = 0\n"
                                   "g_ui.getRootWidget().onMouseRelease = function()\n"
                                   "  releases = releases + 1\n"
                                   "  say('release ' .. releases)\n"
                                   "end\n"
                                   "local ready = false\n"
                                   "function g_app.onFps()\n"
                                   "  if ready then return end\n"
                                   "  ready = true\n"
                                   "  g_app.doScreenshot('shot.png')\n"
                                   "  say('ready ' .. g_window.getWidth())\n"
                                   "end\n");
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    ASSERT_TRUE(child.waitForOutput("ready ")) << child.output();
    const std::string& output = child.output();
    const size_t at = output.find("ready ");
    const int width = std::stoi(output.substr(at + 6));

    Display* display = openDisplay();
    ASSERT_NE(display, nullptr);
    const Window window = findWindow(display, title);
    ASSERT_NE(window, 0u) << output;

    struct Probe
    {
        const char* what;
        int x, y;
        uint32_t rgba;
    };
    // A whole-window screenshot is opaque, whatever alpha the frame left on the screen.
    const Probe probes[] = {
        {"button", 30 + 50, 20 + 25, 0x00ff00ff},          {"button's corner", 30, 20, 0x00ff00ff},
        {"left of the button", 29, 40, 0x0000ffff},        {"red box", width - 20 - 40, 40, 0xff0000ff},
        {"below the red box", width - 60, 60, 0x0000ffff}, {"panel", 300, 200, 0x0000ffff},
    };
    // The window's frame as the program reads it back from its own framebuffer: a GL window's
    // pixels are not kept by the X server, so the screenshot is where they can be read.
    const std::string png = readScreenshot(dir);
    const Screenshot shot = decodePng(png);
    ASSERT_EQ(shot.width, width) << png.size();
    for (const Probe& probe : probes)
        EXPECT_EQ(shot.at(probe.x, probe.y), probe.rgba) << std::hex << shot.at(probe.x, probe.y) << " " << probe.what;

    // Beside the button: a release, no click.
    pointer(display, window, 300, 200);
    button(display, true);
    button(display, false);
    ASSERT_TRUE(child.waitForOutput("release 1\n")) << child.output();
    // Pressed on the button, released off it: the release, no click.
    pointer(display, window, 60, 40);
    button(display, true);
    pointer(display, window, 300, 200);
    button(display, false);
    ASSERT_TRUE(child.waitForOutput("release 2\n")) << child.output();
    // On the button: the handler runs and ends the program.
    pointer(display, window, 60, 40);
    button(display, true);
    button(display, false);
    XCloseDisplay(display);

    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_EQ(count(child.output(), "clicked\n"), 1u) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(), {"release 1\n", "release 2\n", "release 3\n", "clicked\n",
                                               "Draw pools released\n", "Window closed\n"}));
}

// A label in a font generated for the test shows its glyphs' pixels in the program's own
// screenshot: each glyph's sheet pixels in the text colour at the place the layout gives it.
TEST(UiProgram, ALabelsGlyphsShowInTheScreenshot)
{
    const std::string title = "ui label test " + std::to_string(::getpid());
    const fontfixtures::GlyphSheet sheet;
    testing_support::TempDir dir;
    dir.write("init.lua", "g_window.setTitle('" + title +
                              "')\n"
                              "g_resources.setWriteDir(g_resources.getWorkDir())\n"
                              "g_modules.discoverModules()\n"
                              "g_modules.autoLoadModules(9999)\n");
    dir.write("game/game.qmmod", "Module\n"
                                 "  name: game\n"
                                 "  autoload: true\n"
                                 "  scripts: [game]\n");
    dir.write("game/label.png", fontfixtures::sheetPng(sheet));
    dir.write("game/label.qmfont", fontfixtures::description("label", "label.png", sheet));
    dir.write("game/game.qmui", "UIWidget\n"
                                "  id: panel\n"
                                "  background-color: #000000\n"
                                "  anchors.fill: parent\n"
                                "  UIWidget\n"
                                "    id: label\n"
                                "    font: label\n"
                                "    color: #ffff00\n"
                                "    text-align: topleft\n"
                                "    text: AB\n"
                                "    anchors.top: parent.top\n"
                                "    anchors.left: parent.left\n"
                                "    margin-top: 30\n"
                                "    margin-left: 40\n"
                                "    size: 60 20\n");
    dir.write("game/game.lua", std::string(SayFunction) +
                                   "g_fonts.importFont('/game/label')\n"
                                   "g_ui.displayUI('/game/game')\n" +
                                   ScreenshotThenExit);
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    ASSERT_TRUE(child.waitForOutput("shot\n")) << child.output();
    const std::string png = readScreenshot(dir);
    const Screenshot shot = decodePng(png);
    ASSERT_GT(shot.width, 100) << png.size();

    // "AB": A at the label's top-left (40, 30), B right after A's width.
    int lit = 0;
    const auto expectGlyph = [&](int code, int left) {
        for (int y = 0; y < sheet.glyphHeight; ++y)
            for (int x = 0; x < fontfixtures::measuredWidth(sheet, code); ++x) {
                const bool on = fontfixtures::glyphPixel(sheet, code, x, y);
                lit += on;
                EXPECT_EQ(shot.at(left + x, 30 + y), on ? 0xffff00ffu : 0x000000ffu)
                    << char(code) << " at " << x << ", " << y;
            }
    };
    expectGlyph('A', 40);
    expectGlyph('B', 40 + fontfixtures::measuredWidth(sheet, 'A'));
    EXPECT_GT(lit, 10);
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
}

// A module's HTML document of styled blocks, loaded by the start script, shows each block's colour
// at the place the HTML layout gives it, and the program leaves through the whole tear-down.
TEST(UiProgram, AnHtmlDocumentsBlocksShowInTheScreenshot)
{
    testing_support::TempDir dir;
    dir.write("html.qmui", "UIHTML < UIWidget\n");
    dir.write("modules/blocks/blocks.html",
              "<style>#blocks { width: 100px; height: 100px; } .block { display: block; width: 40px; height: 30px; }</style>"
              "<html><div id='blocks'><div class='block' style='background-color: #ff0000'></div>"
              "<div class='block' style='background-color: #00ff00'></div></div></html>");
    dir.write("init.lua", std::string(SayFunction) +
                              "g_resources.setWriteDir(g_resources.getWorkDir())\n"
                              "g_ui.importStyle('/html.qmui')\n"
                              "local id = g_html.load('blocks', 'blocks.html', nil)\n"
                              "say('loaded ' .. id .. ' ' .. g_html.getRootWidget(id):getId())\n" +
                              ScreenshotThenExit);
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    ASSERT_TRUE(child.waitForOutput("shot\n")) << child.output();
    EXPECT_NE(child.output().find("loaded 1 blocks\n"), std::string::npos) << child.output();
    const Screenshot shot = decodePng(readScreenshot(dir));
    ASSERT_GT(shot.width, 100);
    // The blocks stack in the flow: red at the top-left, green right below it.
    EXPECT_EQ(shot.at(20, 15), 0xff0000ffu);
    EXPECT_EQ(shot.at(38, 28), 0xff0000ffu);
    EXPECT_EQ(shot.at(20, 45), 0x00ff00ffu);
    EXPECT_EQ(shot.at(38, 58), 0x00ff00ffu);
    EXPECT_NE(shot.at(60, 15), 0xff0000ffu);
    EXPECT_NE(shot.at(20, 75), 0x00ff00ffu);
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
}
