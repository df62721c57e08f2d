#include "engine/app/Application.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/WorkerPool.h"
#include "engine/resources/Config.h"
#include "engine/resources/ConfigManager.h"
#include "engine/resources/ResourceManager.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <physfs.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// The base object on its own; its loops are not needed here.
class ApplicationWithoutLoops : public Application
{
public:
    void run() override {}
};

// Whether this process has a child, running or ended but not yet waited for; nothing is reaped.
bool hasChildProcess()
{
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

bool waitForFile(const fs::path& path, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// A restart starts the new process only after this one has saved its settings, so the new
// process reads the settings just saved, not the ones before them.
TEST(Application, RestartStartsTheNewProcessOnlyOnceTheSettingsAreSaved)
{
    TempDir dir;
    fs::create_directories(dir / "write");
    const fs::path settings = dir / "write" / "settings.qmml";
    const fs::path record = dir / "record";
    const fs::path go = dir / "go";
    // The new process stays until the test lets it go (10 s at most), so it is still there to be
    // seen when it was started too early.
    const fs::path restarted = dir.write("restarted", "#!/bin/sh\n"
                                                      "n=0; while [ ! -f '" + go.string() + "' ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n"
                                                      "{ if [ -f '" + settings.string() + "' ]; then echo saved; else echo missing; fi\n"
                                                      "  for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                                                          record.string() + ".part'\n"
                                                          "mv '" + record.string() + ".part' '" + record.string() + "'\n");
    fs::permissions(restarted, fs::perms::owner_all);

    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_TRUE(g_resources.setWriteDir((dir / "write").string()));
    g_resources.setExecutablePath(restarted);

    ApplicationWithoutLoops app;
    std::vector<std::string> args{"program", "-a", "-b"};
    app.init(args, nullptr);
    ASSERT_TRUE(g_configs.loadSettings("/settings.qmml") == nullptr);
    g_configs.getSettings()->setValue("key", "value");

    ASSERT_FALSE(hasChildProcess());
    app.restart();
    EXPECT_TRUE(app.isStopping());
    // Starting a process creates the child before the call returns.
    EXPECT_FALSE(hasChildProcess()) << "started before the shut-down";

    app.terminate();
    EXPECT_TRUE(hasChildProcess());
    std::ofstream(go.string()) << "go";
    ASSERT_TRUE(waitForFile(record, std::chrono::seconds(10)));
    EXPECT_EQ(dir.read("record"), "saved\n" + restarted.string() + "\n-a\n-b\n");
    EXPECT_TRUE(app.isTerminated());
}

TEST(Application, StartValuesAndBuildFacts)
{
    ApplicationWithoutLoops app;
    EXPECT_EQ(app.getName(), "Quillmar - Vantreline");
    EXPECT_EQ(app.getCompactName(), "quillmar");
    EXPECT_EQ(app.getOrganizationName(), "zelk");
    EXPECT_EQ(app.getStartupOptions(), "");
    EXPECT_FALSE(app.isRunning());
    EXPECT_FALSE(app.isStopping());
    EXPECT_FALSE(app.isTerminated());
    EXPECT_EQ(app.getOs(), "linux");

    // Three-letter month, day and year, single blanks.
    const std::string date = app.getBuildDate();
    SCOPED_TRACE(date);
    ASSERT_GE(date.size(), 10u);
    EXPECT_EQ(date[3], ' ');
    EXPECT_EQ(date.find("  "), std::string::npos);
    EXPECT_EQ(date.size() - date.rfind(' '), 5u);
}

// The compiler is named after the one that built the program, not "gcc" whatever it was; the
// build system's own view of the compiler is the reference here.
TEST(Application, BuildCompilerNamesTheCompilerThatBuiltIt)
{
    const std::string id = QUILLMAR_TEST_COMPILER_ID;
    const std::string name = id == "GNU" ? "gcc" : id == "Clang" ? "clang" : "unknown compiler";
    const std::string version = name == "unknown compiler" ? "" : " " QUILLMAR_TEST_COMPILER_VERSION;
    EXPECT_EQ(ApplicationWithoutLoops().getBuildCompiler(), name + version);
}

// The architecture is the build's, whatever machine runs the test: a known name must agree with
// the width of a pointer in this build.
TEST(Application, BuildArchitectureMatchesThePointerWidth)
{
    const std::map<std::string, std::size_t> pointerBytes = {{"x64", 8}, {"arm64", 8}, {"x86", 4}};
    const std::string arch = ApplicationWithoutLoops().getBuildArch();
    if (arch == "unknown")
        GTEST_SKIP() << "not one of the named architectures";
    ASSERT_TRUE(pointerBytes.contains(arch)) << arch;
    EXPECT_EQ(pointerBytes.at(arch), sizeof(void*)) << arch;
}

// A worker-pool job still running when the loops end (the module scan launched by the last
// logic iteration) holds the tear-down until it ends: otherwise its post could land in a
// dispatcher being shut down, and its file-system access follow the library's close. Each job
// here waits on a gate that is opened once the tear-down step either ended (the fault) or blocks
// in the pool's wait for idle.
TEST(Application, TearDownWaitsForWorkerPoolJobs)
{
    // The tear-down shuts the dispatchers down, which drops every later post; the tests that run
    // after this one in the same process post into them.
    struct DispatchersBack
    {
        ~DispatchersBack()
        {
            g_dispatcher.init();
            g_textDispatcher.init();
            g_mainDispatcher.init();
        }
    } dispatchersBack;
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ApplicationWithoutLoops app;
    std::vector<std::string> args{"program"};
    app.init(args, nullptr);

    const auto runGated = [](auto&& step, auto&& job) {
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        const PoolResult<void> pending = g_asyncDispatcher.submit([opened, &job] {
            opened.wait();
            job();
        });
        std::future<void> stepDone = std::async(std::launch::async, step);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool finishedFirst = false;
        while (!(finishedFirst = stepDone.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)) {
            if (g_asyncDispatcher.idleWaiters() > 0)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the step neither ended nor waited for the pool";
                break;
            }
        }
        gate.set_value();
        stepDone.get();
        EXPECT_TRUE(pending.wait());
        return finishedFirst;
    };

    std::atomic<bool> postedEventRan{false};
    EXPECT_FALSE(runGated([&] { app.deinit(); },
                          [&] { g_dispatcher.addEvent([&] { postedEventRan = true; }); }))
        << "deinit ended while a pool job was still running";
    EXPECT_TRUE(postedEventRan) << "the job's event was dropped by the dispatcher shut-down";

    std::atomic<int> fileSystemOpen{-1};
    EXPECT_FALSE(runGated([&] { app.terminate(); }, [&] { fileSystemOpen = PHYSFS_isInit(); }))
        << "terminate ended while a pool job was still running";
    EXPECT_EQ(fileSystemOpen, 1) << "the file system was closed under a running pool job";
}
