// Whole-program tests: the built executable on temporary work directories.
#include "tests/main/ProgramSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::SpawnedProcess;
using testing_support::TempDir;
using namespace program_test;

namespace {

struct ProgramRun
{
    std::optional<int> status;
    std::string output;
};

ProgramRun runProgram(const fs::path& workDir, const std::vector<std::string>& args = {})
{
    SpawnedProcess child(programPath(), args, workDir);
    ProgramRun run;
    run.status = child.waitForExit();
    run.output = child.output();
    return run;
}

} // namespace

TEST(Program, WithoutAnyInitLuaStopsWithTheFatalWorkDirectoryLine)
{
    TempDir dir;
    const ProgramRun run = runProgram(dir.path());
    EXPECT_EQ(run.status, 255);
    // The fatal line keeps its text; the info line before it lists the places searched, the
    // current directory first.
    // Each place is named once, without a doubled "/".
    const std::string base = std::filesystem::canonical(programPath()).parent_path().string() + "/";
    const std::string searched = "No 'init.lua' found in the places searched for the work directory: '" +
                                 std::filesystem::canonical(dir.path()).string() + "/', '" + base + "', '" + base +
                                 "game_data/', '" + base + "../', '" + base + "../share/quillmar/'\n";
    EXPECT_EQ(run.output.rfind(searched, 0), 0u) << run.output;
    const std::string fatal = "'\nFATAL ERROR: Unable to find work directory, the application cannot be initialized.\n";
    ASSERT_GE(run.output.size(), fatal.size());
    EXPECT_EQ(run.output.substr(run.output.size() - fatal.size()), fatal) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
}

TEST(Program, SyntaxErrorInInitLuaIsReportedAndFatal)
{
    TempDir dir;
    dir.write("init.lua", "this is not a script (\n");
    const ProgramRun run = runProgram(dir.path());
    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(appearInOrder(
        run.output, {"ERROR: Failed to load script 'init.lua': ", "FATAL ERROR: Unable to run script init.lua!\n"}));
    const size_t failed = run.output.find("ERROR: Failed to load script 'init.lua': ");
    EXPECT_NE(run.output.find("init.lua:1:", failed), std::string::npos) << "the compiler's message is missing";
}

// The script engine logs the error with its traceback; the start-up's own line carries the
// exception's whole text ("LUA ERROR:", a new line, the error and its traceback again).
TEST(Program, RuntimeErrorInInitLuaLeavesThreeLinesWithTheExceptionText)
{
    TempDir dir;
    dir.write("init.lua", "error('start failed')\n");
    const ProgramRun run = runProgram(dir.path());
    EXPECT_EQ(run.status, 255);
    const std::string error = "/init.lua:1: start failed\nstack traceback:\n";
    ASSERT_TRUE(appearInOrder(run.output, {"ERROR: Lua exception: " + error,
                                           "\nERROR: Failed to load script 'init.lua': LUA ERROR:\n" + error,
                                           "\nFATAL ERROR: Unable to run script init.lua!\n"}))
        << run.output;
    EXPECT_EQ(count(run.output, "stack traceback:"), 2u) << run.output;
    EXPECT_EQ(count(run.output, "LUA ERROR:\n"), 1u) << run.output;
}

TEST(Program, ExitFromInitLuaRunsTheWholeTearDownAndEndsWithZero)
{
    TempDir dir;
    writeGameSetup(dir);
    dir.write("init.lua", std::string(SayFunction) + "g_app.onExit = function() say('onExit') end\n"
                                                     "g_app.onRun = function() say('onRun') end\n"
                                                     "g_app.onTerminate = function() say('onTerminate') end\n"
                                                     "say('options [' .. g_app.getStartupOptions() .. ']')\n"
                                                     "g_app.exit()\n"
                                                     "g_app.exit()\n"
                                                     "say('stopping ' .. tostring(g_app.isStopping()))\n");
    const ProgramRun run = runProgram(dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(withoutGraphicsLog(run.output), "options []\nonExit\nonExit\nstopping true\nonRun\nonTerminate\n")
        << "no startup options line without arguments, and the loops still start once";
}

// The services built on the widget core fill its hooks at start-up; a hook left empty makes its
// calls do nothing (debug outlines would never be drawn). The program names every empty hook, and
// names none.
TEST(Program, EveryBuiltWidgetHookIsInstalled)
{
    TempDir dir;
    dir.write("init.lua", "g_app.exit()\n");
    const ProgramRun run = runProgram(dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(count(run.output, "widget hook '"), 0u) << run.output;
}

TEST(Program, StartupOptionsAreLoggedAndMobileSwitchesThePlatform)
{
    const std::vector<std::vector<std::string>> cases = {{"-mobile"}, {"--no-mobile", "x"}, {"-a", "b c"}};
    for (const auto& args : cases) {
        std::string options;
        for (const std::string& arg : args)
            options += " " + arg;
        SCOPED_TRACE(options);
        const bool mobile = options.find("-mobile") != std::string::npos;

        TempDir dir;
        writeGameSetup(dir);
        dir.write("init.lua",
                  std::string(SayFunction) +
                      "say('mobile ' .. tostring(g_platform.isMobile()) .. ' ' .. g_platform.getOsShortName(0)"
                      " .. ' ' .. g_app.getOs())\n"
                      "say('options [' .. g_app.getStartupOptions() .. ']')\n"
                      "g_app.exit()\n");
        const ProgramRun run = runProgram(dir.path(), args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(withoutGraphicsLog(run.output), "Startup options: " + options + "\n" +
                                  (mobile ? "mobile true android linux\n" : "mobile false linux linux\n") +
                                  "options [" + options + "]\n");
    }
}

// Two signals at once ask once: the second comes while the close of the first is on its way.
TEST(Program, FirstSignalClosesOnceAndLaterSignalsAreIgnored)
{
    for (const int first : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(first);
        TempDir dir;
        dir.write("init.lua", std::string(SayFunction) + "g_app.onClose = function() say('onClose') return false end\n"
                                                         "g_app.onExit = function() say('onExit') end\n"
                                                         "g_app.onRun = function() say('running') end\n");
        SpawnedProcess child(programPath(), {}, dir.path());
        ASSERT_TRUE(child.waitForOutput("running\n")) << child.output();
        ASSERT_TRUE(child.signal(first));
        child.signal(first == SIGTERM ? SIGINT : SIGTERM);
        EXPECT_EQ(child.waitForExit(), 0) << child.output();
        EXPECT_EQ(count(child.output(), "onClose"), 1u) << child.output();
        EXPECT_EQ(count(child.output(), "onExit"), 1u) << child.output();
    }
}

// A close the scripts cancel leaves the program listening: each later SIGINT or SIGTERM asks
// "onClose" again, and the one it accepts ends the program.
TEST(Program, EachSignalAfterACancelledCloseAsksAgain)
{
    TempDir dir;
    dir.write("init.lua", std::string(SayFunction) + "local closes = 0\n"
                                                     "g_app.onRun = function() say('running') end\n"
                                                     "g_app.onClose = function()\n"
                                                     "  closes = closes + 1\n"
                                                     "  say('onClose ' .. closes)\n"
                                                     "  return closes < 3\n"
                                                     "end\n"
                                                     "g_app.onExit = function() say('onExit') end\n");
    SpawnedProcess child(programPath(), {}, dir.path());
    ASSERT_TRUE(child.waitForOutput("running\n")) << child.output();
    ASSERT_TRUE(child.signal(SIGINT));
    ASSERT_TRUE(child.waitForOutput("onClose 1\n")) << child.output();
    ASSERT_TRUE(child.signal(SIGTERM));
    ASSERT_TRUE(child.waitForOutput("onClose 2\n")) << child.output();
    EXPECT_EQ(count(child.output(), "onExit"), 0u) << child.output();
    ASSERT_TRUE(child.signal(SIGINT));
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(), {"onClose 1\n", "onClose 2\n", "onClose 3\n", "onExit\n"}));
}

// A log listener that fails, or logs, is not handed its own lines (each would post another call
// and the queue grow without bound), and the program still answers signals.
TEST(Program, LogListenerIsNotFedItsOwnLinesAndSignalsStillClose)
{
    struct Case
    {
        const char* body;
        const char* ownLine;
    };
    const Case cases[] = {
        {"error('listener failed')", "ERROR: lua function callback failed: "},
        {"g_logger.warning('listener logged ' .. line)", "WARNING: listener logged beat 1\n"},
    };
    // A fed-back listener writes without end: show only the last of it.
    const auto tail = [](const std::string& output) {
        return output.substr(output.size() - std::min<size_t>(output.size(), 2000));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        TempDir dir;
        dir.write("init.lua", std::string(SayFunction) + "function listener(level, line) say('heard ' .. line) " +
                                  c.body +
                                  " end\n"
                                  "g_logger.setOnLog(listener)\n"
                                  "local beats = 0\n"
                                  "g_dispatcher.cycleEvent(function() beats = beats + 1 "
                                  "g_logger.info('beat ' .. beats) end, 20)\n");
        SpawnedProcess child(programPath(), {}, dir.path());
        ASSERT_TRUE(child.waitForOutput("heard beat 5\n")) << tail(child.output());
        ASSERT_TRUE(child.signal(SIGINT));
        EXPECT_EQ(child.waitForExit(std::chrono::seconds(10)), 0) << tail(child.output());
        const std::string& output = child.output();
        EXPECT_NE(output.find(c.ownLine), std::string::npos) << tail(output);
        // Every line the listener heard is a beat: none of its own.
        EXPECT_EQ(count(output, "heard "), count(output, "heard beat ")) << tail(output);
        EXPECT_TRUE(appearInOrder(output, {"heard beat 1\n", "heard beat 2\n", "heard beat 3\n"}));
    }
}

TEST(Program, StartsTheNewestUpdateCopyWithTheSameArguments)
{
    TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "work");
    const fs::path program = dir / "bin" / "quillmar";
    fs::copy_file(programPath(), program);
    fs::last_write_time(program, fs::file_time_type::clock::now() - std::chrono::hours(2));
    dir.write("bin/quillmar.old", "old");
    dir.write("bin/quillmar.new", "new");
    const fs::path older = dir.write("bin/quillmar-100", "older copy");
    fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(3));
    const fs::path record = dir / "record";
    const fs::path newest = dir.write("bin/quillmar-200", "#!/bin/sh\n"
                                                          "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                              record.string() + "'\n");
    fs::permissions(newest, fs::perms::owner_all);
    dir.write("bin/quillmar-notes", "notes");

    SpawnedProcess child(program, {"-a", "b c"}, dir / "work");
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_EQ(child.output(), "") << "the first process must not start up";
    // The copy shares the output pipe, so its record is complete once all output has ended.
    EXPECT_EQ(dir.read("record"), newest.string() + "\n-a\nb c\n");
    EXPECT_FALSE(fs::exists(dir / "bin/quillmar.old"));
    EXPECT_FALSE(fs::exists(dir / "bin/quillmar.new"));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(program));
    EXPECT_TRUE(fs::exists(dir / "bin/quillmar-notes"));
}

// Started through PATH, the program path is a bare name: the copies beside the real executable
// count, and an update-copy look-alike in the current directory is neither started nor removed.
TEST(Program, BareProgramNameFindsUpdateCopiesBesideTheRealExecutable)
{
    TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "work");
    const fs::path program = dir / "bin" / "quillmar";
    fs::copy_file(programPath(), program);
    fs::last_write_time(program, fs::file_time_type::clock::now() - std::chrono::hours(2));
    const auto recorder = [&](const std::string& name, const std::string& mark) {
        const fs::path script =
            dir.write(name, "#!/bin/sh\necho " + mark + " >> '" + (dir / "record").string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
    };
    recorder("bin/quillmar-200", "copy");
    const fs::path lookAlike = recorder("work/quillmar-300", "look-alike");
    dir.write("work/quillmar.old", "kept");

    SpawnedProcess child(program, {}, dir / "work", "quillmar");
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_EQ(dir.read("record"), "copy\n");
    EXPECT_TRUE(fs::exists(lookAlike));
    EXPECT_TRUE(fs::exists(dir / "work/quillmar.old"));
}

// Under a file-size limit a settings save ended the program with SIGXFSZ and left its temporary
// file behind. The save fails with its error, the old file stays and the program ends normally.
TEST(Program, SettingsSaveBeyondTheFileSizeLimitFailsAndKeepsTheOldFile)
{
    TempDir dir;
    dir.write("settings.qmml", "volume: 80\n");
    dir.write("init.lua", std::string(SayFunction) + "g_resources.setWriteDir(g_resources.getWorkDir())\n"
                                                     "local settings = g_configs.loadSettings('/settings.qmml')\n"
                                                     "settings:setValue('big', string.rep('x', 100000))\n"
                                                     "say('saved ' .. tostring(settings:save()))\n"
                                                     "g_app.exit()\n");
    // 16 blocks of at most 1 KiB: far less than the settings text.
    SpawnedProcess child("/bin/sh", {"-c", "ulimit -f 16 && exec \"$0\"", programPath().string()}, dir.path());
    const auto status = child.waitForExit();
    EXPECT_EQ(status, 0) << child.output();
    const std::string tooLarge = "ERROR: Unable to write file '/settings.qmml': " + std::string(std::strerror(EFBIG));
    EXPECT_TRUE(appearInOrder(child.output(), {tooLarge, "saved false", tooLarge})) << child.output();
    EXPECT_EQ(dir.read("settings.qmml"), "volume: 80\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"init.lua", "settings.qmml"})) << "no temporary file is left";
}
