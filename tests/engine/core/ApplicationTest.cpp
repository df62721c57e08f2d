#include "engine/core/Application.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/WorkerPool.h"
#include "engine/resources/Config.h"
#include "engine/resources/ConfigManager.h"
#include "engine/resources/ResourceManager.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <physfs.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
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

// Restarting used to start the new process before this one had saved its settings, so the new
// process could read the old ones.
TEST(Application, RestartStartsTheNewProcessOnlyOnceTheSettingsAreSaved)
{
    TempDir dir;
    fs::create_directories(dir / "write");
    const fs::path settings = dir / "write" / "settings.qmml";
    const fs::path record = dir / "record";
    const fs::path restarted = dir.write("restarted", "#!/bin/sh\n"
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

    app.restart();
    EXPECT_TRUE(app.isStopping());
    EXPECT_FALSE(waitForFile(record, std::chrono::milliseconds(300))) << "started before the shut-down";

    app.terminate();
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
    EXPECT_EQ(app.getBuildArch(), "x64");

    // Three-letter month, day and year, single blanks.
    const std::string date = app.getBuildDate();
    SCOPED_TRACE(date);
    ASSERT_GE(date.size(), 10u);
    EXPECT_EQ(date[3], ' ');
    EXPECT_EQ(date.find("  "), std::string::npos);
    EXPECT_EQ(date.size() - date.rfind(' '), 5u);
}

// A worker-pool job still running when the loops end (the module scan launched by the last
// logic iteration) used to race the tear-down: its post could land in a dispatcher being shut
// down, and its file-system access could follow the library's close. Each job here waits on a
// gate that is opened only after the tear-down step had ample time to run past it.
TEST(Application, TearDownWaitsForWorkerPoolJobs)
{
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
        const bool finishedFirst = stepDone.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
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
