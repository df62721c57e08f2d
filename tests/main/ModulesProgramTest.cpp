// Whole-program tests of the modules: the built executable on a temporary work directory whose
// start script discovers and loads modules.
#include "tests/main/ProgramSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using testing_support::SpawnedProcess;
using testing_support::TempDir;
using namespace program_test;

// Drives one run of the program through two modules, where top depends on base, and checks each
// stage by the lines they print. The start script loads both and turns on auto reload before it
// prints "started", so that line marks the point from which a touched file can be noticed. Moving
// the time of base's script then triggers a reload, and SIGTERM ends the run. The stages must stay
// in this order, since the last checks search the output after the reload.
TEST(ModulesProgram, LoadsByPriorityReloadsAChangedFileAndUnloadsAtShutDown)
{
    TempDir dir;
    writeGameSetup(dir);
    dir.write("init.lua", "g_modules.discoverModules()\n"
                          "g_modules.autoLoadModules(9999)\n"
                          "g_modules.enableAutoReload()\n"
                          "io.stdout:write('started\\n') io.stdout:flush()\n");
    dir.write("base/base.qmmod", "Module\n"
                                 "  name: base\n"
                                 "  autoload: true\n"
                                 "  autoload-priority: 10\n"
                                 "  scripts: [base]\n"
                                 "  @onUnload: io.stdout:write('base unloaded\\n') io.stdout:flush()\n");
    // The say function is local to its chunk, so each module script carries its own copy; the
    // unload handlers write to standard output directly.
    dir.write("base/base.lua", std::string(SayFunction) + "say('base loaded')\n");
    dir.write("top/top.qmmod", "Module\n"
                               "  name: top\n"
                               "  autoload: true\n"
                               "  autoload-priority: 5\n"
                               "  dependencies: [base]\n"
                               "  sandboxed: true\n"
                               "  scripts: [top]\n"
                               "  @onUnload: io.stdout:write('top unloaded\\n') io.stdout:flush()\n");
    dir.write("top/top.lua", std::string(SayFunction) + "say('top loaded')\n");

    SpawnedProcess child(programPath(), {}, dir.path());
    ASSERT_TRUE(child.waitForOutput("started\n")) << child.output();
    // Base comes first although its priority number is the larger: top names it as a dependency.
    EXPECT_EQ(withoutGraphicsLog(child.output()), "base loaded\ntop loaded\nstarted\n");

    // The file time is whole seconds: move it clearly past the recorded one.
    const fs::path script = dir.path() / "base/base.lua";
    fs::last_write_time(script, fs::last_write_time(script) + std::chrono::seconds(5));
    // The three lines must be adjacent, so nothing from top may come between them.
    ASSERT_TRUE(child.waitForOutput("Reloading base\nbase unloaded\nbase loaded\n")) << child.output();

    ASSERT_TRUE(child.signal(SIGTERM));
    EXPECT_EQ(child.waitForExit(), 0) << child.output();
    // At shut-down the most recently loaded module goes first: the reloaded base, then top.
    const std::string& output = child.output();
    const size_t reload = output.find("Reloading base\nbase unloaded\nbase loaded\n");
    ASSERT_NE(reload, std::string::npos) << output;
    EXPECT_NE(output.find("base unloaded\ntop unloaded\n", reload + 1), std::string::npos) << output;
    // Reloading base leaves its dependent top loaded: a second "top loaded" would fail here.
    EXPECT_EQ(count(output, "top loaded\n"), 1u);
}
