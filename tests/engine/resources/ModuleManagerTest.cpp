#include "engine/resources/ModuleManager.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/WorkerPool.h"
#include "engine/resources/Module.h"
#include "engine/resources/ResourceManager.h"
#include "tests/engine/resources/ModulesFixture.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A module "<name>" whose load and unload append "<name>" and "-<name>" to the global trace.
std::string tracingModule(const std::string& name, const std::string& keys = "")
{
    return "Module\n  name: " + name + "\n" + keys + "  @onLoad: table.insert(trace, '" + name +
           "')\n  @onUnload: table.insert(trace, '-" + name + "')\n";
}

std::vector<std::string> namesOf(const std::deque<ModulePtr>& modules)
{
    std::vector<std::string> names;
    for (const ModulePtr& module : modules)
        names.push_back(module->getName());
    return names;
}

} // namespace

class ModuleManagerTest : public ModulesTest
{
protected:
    void SetUp() override
    {
        ModulesTest::SetUp();
        run("trace = {}");
    }

    std::string trace() { return eval("table.concat(trace, ',')"); }
    void clearTrace() { run("trace = {}"); }
};

TEST_F(ModuleManagerTest, DiscoversDescriptionsExactlyOneDirectoryBelowTheRoot)
{
    write("b/b.qmmod", tracingModule("b"));
    write("a/second.qmmod", tracingModule("a2"));
    write("a/first.qmmod", tracingModule("a1"));
    write("a/notes.txt", "not a module");
    write("top.qmmod", tracingModule("top"));
    write("c/deep/deep.qmmod", tracingModule("deep"));

    g_modules.discoverModules();
    EXPECT_EQ(namesOf(g_modules.getModules()), (std::vector<std::string>{"a1", "a2", "b"}));

    // A second discovery finds the same modules and does not grow the list.
    g_modules.discoverModules();
    EXPECT_EQ(namesOf(g_modules.getModules()), (std::vector<std::string>{"a1", "a2", "b"}));

    EXPECT_EQ(g_modules.getModule("a1"), g_modules.getModules().front());
    EXPECT_FALSE(g_modules.getModule("A1"));
    EXPECT_FALSE(g_modules.getModule("top"));
}

// A description's inline chunks are code: a cached download must never stand in for the file.
TEST_F(ModuleManagerTest, DescriptionsAreReadFromTheSearchPathsNeverFromTheDownloadCache)
{
    write("downloads/fetched.qmmod", tracingModule("fetched"));
    const auto downloaded = std::make_shared<const std::string>(tracingModule("downloaded"));
    g_resources.setDownloadLookup([downloaded](const std::string&) { return downloaded; });
    g_modules.discoverModules();
    g_resources.setDownloadLookup({});

    EXPECT_EQ(namesOf(g_modules.getModules()), (std::vector<std::string>{"fetched"}));
    ASSERT_TRUE(g_modules.getModule("fetched"));
    g_modules.getModule("fetched")->load();
    EXPECT_EQ(trace(), "fetched");
}

TEST_F(ModuleManagerTest, AutoLoadsByPriorityThenDiscoveryOrder)
{
    write("z/z.qmmod", tracingModule("zfirst", "  autoload: true\n  autoload-priority: 5\n"));
    write("a/a.qmmod", tracingModule("asecond", "  autoload: true\n  autoload-priority: 10\n"));
    write("m/y.qmmod", tracingModule("yequal", "  autoload: true\n  autoload-priority: 1000\n"));
    write("m/x.qmmod", tracingModule("xequal", "  autoload: true\n  autoload-priority: 1000\n"));
    write("d/d.qmmod", tracingModule("default", "  autoload: true\n"));
    write("n/n.qmmod", tracingModule("manual", "  autoload-priority: 1\n"));
    g_modules.discoverModules();
    // Discovering again must not repeat the auto-load entries.
    g_modules.discoverModules();

    g_modules.autoLoadModules(1000);
    EXPECT_EQ(trace(), "zfirst,asecond,xequal,yequal");

    g_modules.autoLoadModules(9998);
    EXPECT_EQ(trace(), "zfirst,asecond,xequal,yequal");
    g_modules.autoLoadModules(9999);
    EXPECT_EQ(trace(), "zfirst,asecond,xequal,yequal,default");
    EXPECT_FALSE(g_modules.getModule("manual")->isLoaded());
}

TEST_F(ModuleManagerTest, KeepsLoadOrderAndUnloadsTheLatestFirst)
{
    write("a/a.qmmod", tracingModule("a"));
    write("b/b.qmmod", tracingModule("b"));
    write("c/c.qmmod", tracingModule("c"));
    g_modules.discoverModules();

    ASSERT_TRUE(g_modules.getModule("a")->load());
    ASSERT_TRUE(g_modules.getModule("b")->load());
    EXPECT_EQ(namesOf(g_modules.getModules()), (std::vector<std::string>{"b", "a", "c"}));

    g_modules.unloadModules();
    EXPECT_EQ(trace(), "a,b,-b,-a");
    EXPECT_FALSE(g_modules.getModule("a")->isLoaded());
    EXPECT_FALSE(g_modules.getModule("b")->isLoaded());
    EXPECT_EQ(namesOf(g_modules.getModules()), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(ModuleManagerTest, ReloadModulesUnloadsDependentsFirstAndLoadsTheirNeedsFirst)
{
    write("a/a.qmmod", tracingModule("a"));
    write("b/b.qmmod", tracingModule("b", "  dependencies: [a]\n"));
    write("c/c.qmmod", tracingModule("c", "  dependencies: [b]\n"));
    write("f/f.qmmod", tracingModule("fixed", "  reloadable: false\n"));
    g_modules.discoverModules();
    for (const char* name : {"a", "b", "c", "fixed"})
        ASSERT_TRUE(g_modules.getModule(name)->load());
    clearTrace();

    g_modules.reloadModules();
    EXPECT_EQ(trace(), "-c,-b,-a,a,b,c");

    // With a reloaded by itself it stands first and waits for a second pass.
    ASSERT_TRUE(g_modules.getModule("a")->reload());
    EXPECT_EQ(namesOf(g_modules.getModules()).front(), "a");
    clearTrace();
    g_modules.reloadModules();
    EXPECT_EQ(trace(), "-c,-b,-a,a,b,c");
    EXPECT_TRUE(g_modules.getModule("fixed")->isLoaded());
}

TEST_F(ModuleManagerTest, EnsureModuleLoadedPassesLoadableOrDisabledModules)
{
    write("a/a.qmmod", tracingModule("a"));
    write("off/off.qmmod", tracingModule("off", "  enabled: false\n"));
    g_modules.discoverModules();

    g_modules.ensureModuleLoaded("a");
    g_modules.ensureModuleLoaded("off");
    EXPECT_EQ(trace(), "a");
}

TEST_F(ModuleManagerTest, EnsureModuleLoadedEndsTheProgramForAMissingOrFailingModule)
{
    write("bad/bad.qmmod", "Module\n  name: bad\n  @onLoad: error('bad on purpose')\n");
    g_modules.discoverModules();

    const std::pair<std::string, std::string> cases[] = {
        {"ghost", "FATAL ERROR: Unable to load 'ghost' module"},
        {"bad", "FATAL ERROR: Unable to load 'bad' module"},
    };
    for (const auto& [name, fatal] : cases) {
        SCOPED_TRACE(name);
        const auto result = testing_support::runInChild([name = name] {
            g_modules.ensureModuleLoaded(name);
            std::_Exit(0);
        });
        EXPECT_EQ(result.exitCode, 255);
        EXPECT_NE(result.output.find(fatal + "\n"), std::string::npos) << result.output;
    }
}

// Live reload, driven by the frame clock: each cycle moves the clock past the 500 ms period, polls
// the logic dispatcher (which submits the scan), waits for the worker pool and polls again (which
// runs a posted reload).
class LiveReloadTest : public ModuleManagerTest
{
protected:
    void SetUp() override
    {
        ModuleManagerTest::SetUp();
        for (const char* name : {"alpha", "beta"}) {
            write(std::string(name) + "/" + name + ".qmmod",
                  "Module\n  name: " + std::string(name) + "\n  scripts: [" + name + "]\n");
            write(std::string(name) + "/" + name + ".lua", std::string("table.insert(trace, '") + name + "')");
        }
        write("fixed/fixed.qmmod", "Module\n  name: fixed\n  reloadable: false\n  scripts: [fixed]\n");
        write("fixed/fixed.lua", "table.insert(trace, 'fixed')");
        write("g/gamma.qmmod", "Module\n  name: gamma\n");
        g_modules.discoverModules();
        for (const char* name : {"alpha", "beta", "fixed", "gamma"})
            ASSERT_TRUE(g_modules.getModule(name)->load());
        clearTrace();
    }

    // Moves the file's modification time `seconds` past what it was.
    void touch(const std::string& relative, int seconds = 10)
    {
        const auto path = m_dir / relative;
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
    }

    void runCycle()
    {
        g_clock.setMicros(g_clock.micros() + 600'000);
        g_dispatcher.poll();
        g_asyncDispatcher.waitForIdle();
        g_dispatcher.poll();
    }
};

TEST_F(LiveReloadTest, ReloadsAChangedModuleOnce)
{
    startCapture();
    g_modules.enableAutoReload();
    g_modules.enableAutoReload();
    EXPECT_TRUE(g_modules.isAutoReloadEnabled());

    runCycle();
    EXPECT_EQ(trace(), "");

    touch("alpha/alpha.lua");
    runCycle();
    EXPECT_EQ(trace(), "alpha");
    EXPECT_TRUE(g_modules.getModule("alpha")->isLoaded());
    runCycle();
    EXPECT_EQ(trace(), "alpha");

    const auto lines = capturedLines();
    // The module whose directory is not named like it is warned about once, even when enabled twice.
    EXPECT_EQ(lines, (std::vector<std::string>{"WARNING: ERROR: unable to find any file for module(gamma)",
                                               "Reloading alpha"}));
}

TEST_F(LiveReloadTest, OneScanReloadsOneModule)
{
    g_modules.enableAutoReload();
    // The watch list follows the load order at enable time: beta (loaded last) comes first.
    touch("alpha/alpha.lua");
    touch("beta/beta.lua");
    runCycle();
    EXPECT_EQ(trace(), "beta");
    runCycle();
    EXPECT_EQ(trace(), "beta,alpha");
    runCycle();
    EXPECT_EQ(trace(), "beta,alpha");
}

TEST_F(LiveReloadTest, TwoChangedFilesOfOneModuleReloadItInTwoScans)
{
    g_modules.enableAutoReload();
    touch("alpha/alpha.lua");
    touch("alpha/alpha.qmmod");
    runCycle();
    EXPECT_EQ(trace(), "alpha");
    runCycle();
    EXPECT_EQ(trace(), "alpha,alpha");
    runCycle();
    EXPECT_EQ(trace(), "alpha,alpha");
}

TEST_F(LiveReloadTest, WatchesOnlyWhatExistedWhenEnabled)
{
    g_modules.enableAutoReload();

    // Not reloadable, added later, or gone: none of these reload.
    touch("fixed/fixed.lua");
    write("alpha/later.lua", "");
    touch("alpha/later.lua");
    write("delta/delta.qmmod", "Module\n  name: delta\n");
    g_modules.discoverModules();
    ASSERT_TRUE(g_modules.getModule("delta")->load());
    touch("delta/delta.qmmod");
    std::filesystem::remove(m_dir / "beta/beta.lua");
    runCycle();
    runCycle();
    EXPECT_EQ(trace(), "");

    // The watch still works for the files it has.
    touch("alpha/alpha.qmmod");
    runCycle();
    EXPECT_EQ(trace(), "alpha");
}

TEST_F(LiveReloadTest, ClearedManagerLeavesNoModuleToScansOrPendingReloads)
{
    // The scan and its posted reload must not hold the module strongly: the last share could then
    // be dropped on a worker thread (whose release of the sandbox touches the script state), and a
    // reload pending at shut-down would load the module again after every module was unloaded.
    g_modules.enableAutoReload();
    touch("alpha/alpha.lua");
    g_clock.setMicros(g_clock.micros() + 600'000);
    g_dispatcher.poll();
    g_asyncDispatcher.waitForIdle();

    std::weak_ptr<Module> alpha = g_modules.getModule("alpha");
    g_modules.unloadModules();
    g_modules.clear();
    EXPECT_TRUE(alpha.expired());
    g_dispatcher.poll();
    EXPECT_EQ(trace(), "");
}
