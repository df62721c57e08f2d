// Whole-program tests of the window's script face and its image loading.
#include "tests/main/ProgramSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using namespace program_test;

// The start script finds "g_window" and "g_mouse", and a cursor image goes through the graphics
// layer's image reader, which names the file it could not open, before the window refuses it.
TEST(WindowProgram, StartScriptReachesTheWindowAndCursorsLoadThroughTheImageReader)
{
    testing_support::TempDir dir;
    dir.write("init.lua", std::string(SayFunction) + "say(g_window.getPlatformType() .. ' ' .. g_window.getWidth())\n"
                                                     "g_mouse.addCursor('pointer', 'missing', { x = 1, y = 1 })\n"
                                                     "say(tostring(g_mouse.pushCursor('pointer')))\n"
                                                     "g_app.exit()\n");
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(), {"X11-GLX 600\n", "ERROR: unable to load image 'missing.png': ",
                                               "ERROR: unable to load cursor image file missing\n",
                                               "ERROR: unable to load cursor pointer\n", "false\n"}));
}
