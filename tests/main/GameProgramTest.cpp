// Whole-program tests of the game layer's start-up: the game setup file, the game script API and
// the thing catalogue exist before the start script runs.
#include "tests/main/ProgramSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using namespace program_test;

namespace {

// Says what the start script finds of the game layer, then ends the program.
const std::string ReportScript = std::string(SayFunction) +
                                 "say('start script')\n"
                                 "say('sprite size ' .. g_gameConfig.getSpriteSize())\n"
                                 "say('widget font ' .. g_gameConfig.getWidgetTextFontName())\n"
                                 "say('null type ' .. tostring(g_things.getThingType(0, 0):getWidth()))\n"
                                 "say('thing type class ' .. type(ThingType.create))\n"
                                 "g_app.exit()\n";

} // namespace

TEST(GameProgram, ReadsTheGameSetupFileBeforeTheStartScript)
{
    testing_support::TempDir dir;
    dir.write("data/setup.qmml", "game\n  sprite-size: 64\nfont\n  widget: setup-font\n");
    dir.write("init.lua", ReportScript);
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(), {"start script\n", "sprite size 64\n", "widget font setup-font\n",
                                               "null type -1\n", "thing type class function\n"}));
    EXPECT_EQ(child.output().find("ERROR"), std::string::npos) << child.output();
}

TEST(GameProgram, WithoutGameSetupFileStartsOnTheDefaultsAfterOneErrorLine)
{
    testing_support::TempDir dir;
    dir.write("init.lua", ReportScript);
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(), {"ERROR: Failed to read config qmml '/data/setup': ", "start script\n",
                                               "sprite size 32\n", "widget font verdana-11px-antialised\n"}));
    EXPECT_EQ(count(child.output(), "ERROR"), 1u) << child.output();
}

// The game session is the one the engine and the world objects read the client version from: a
// fresh client message keeps 8 header bytes free below 1405 and 7 from it, and an item's subtype
// is 1 up to 862 and 0 from 863.
TEST(GameProgram, TheClientVersionOfTheSessionReachesTheNetworkingAndTheWorldObjects)
{
    testing_support::TempDir dir;
    dir.write("data/setup.qmml", "game\n  last-supported-version: 1405\n");
    dir.write("init.lua", std::string(SayFunction) +
                              "g_game.setClientVersion(860)\n"
                              "say('860: ' .. OutputMessage.create():getWritePos() .. ' ' .. Item.create(0):getSubType())\n"
                              "g_game.setClientVersion(1405)\n"
                              "say('1405: ' .. OutputMessage.create():getWritePos() .. ' ' .. Item.create(0):getSubType())\n"
                              "g_app.exit()\n");
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(), {"860: 8 1\n", "1405: 7 0\n"})) << child.output();
    EXPECT_EQ(child.output().find("ERROR"), std::string::npos) << child.output();
}

// Every script error is written through the same few formats ("Lua exception: {}", "lua function
// callback failed: {}"), so ten broken scripts at start-up make twenty lines of two formats within
// a moment: the log writes all of them and the errors that follow, each with its own text.
TEST(GameProgram, TenScriptErrorsAtStartUpHideNoLaterError)
{
    testing_support::TempDir dir;
    writeGameSetup(dir);
    // The dispatcher holds script functions weakly: the table keeps them until they run.
    dir.write("init.lua", std::string(SayFunction) +
                              "kept = {}\n"
                              "local function post(f) kept[#kept + 1] = f g_dispatcher.addEvent(f) end\n"
                              "for i = 1, 10 do post(function() error('broken module ' .. i) end) end\n"
                              "post(function() g_game.setClientVersion(5) end)\n"
                              "post(function() g_game.setProtocolVersion(5) end)\n"
                              "post(function() say('done') g_app.exit() end)\n");
    testing_support::SpawnedProcess child(programPath(), {}, dir.path());
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    const std::string& output = child.output();
    for (int i = 1; i <= 10; ++i) {
        const std::string broken = "broken module " + std::to_string(i) + "\n";
        EXPECT_TRUE(
            appearInOrder(output, {"ERROR: Lua exception: ", broken, "ERROR: lua function callback failed: ", broken}))
            << i;
    }
    EXPECT_TRUE(appearInOrder(
        output, {"ERROR: Lua exception: ", "Client version 5 not supported\n", "ERROR: lua function callback failed: ",
                 "Client version 5 not supported\n", "ERROR: Lua exception: ", "Protocol version 5 not supported\n",
                 "ERROR: lua function callback failed: ", "Protocol version 5 not supported\n", "done\n"}));
    EXPECT_EQ(output.find("held back"), std::string::npos) << output;
}
