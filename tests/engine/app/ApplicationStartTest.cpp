#include "engine/app/Application.h"

#include "engine/core/WorkerPool.h"
#include "tests/support/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <physfs.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// The ids of this process's threads, as the kernel lists them. A thread that has just been
// joined may still be listed for a moment, so a count of them is no measure of a pool.
std::set<pid_t> processThreadIds()
{
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return ids;
}

// The ids of the threads that serve `pool`: one job per thread is submitted, and each holds its
// thread until every job has started, so no thread can take two. Empty when they did not all
// start within the deadline (the pool has fewer threads than it says).
std::set<pid_t> poolThreadIds(WorkerPool& pool)
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<pid_t> ids;
    std::size_t started = 0;
    const std::size_t count = pool.threadCount();
    bool complete = false;
    for (std::size_t i = 0; i < count; ++i)
        pool.detach([&] {
            std::unique_lock lock(mutex);
            ids.insert(static_cast<pid_t>(::gettid()));
            ++started;
            arrived.notify_all();
            arrived.wait_for(lock, std::chrono::seconds(60), [&] { return started == count; });
        });
    {
        std::unique_lock lock(mutex);
        complete = arrived.wait_for(lock, std::chrono::seconds(60), [&] { return started == count; });
    }
    pool.waitForIdle();
    return complete ? ids : std::set<pid_t>{};
}

class ApplicationWithoutLoops : public Application
{
public:
    void run() override {}
};

// Set in the environment of a copy of this test program that runs one test in a fresh process.
constexpr const char* FreshProcessVariable = "QUILLMAR_TEST_FRESH_PROCESS";

} // namespace

// The global pool's threads start in the application's init, not during static initialisation,
// where every start of the program would pay for them before main, and for every later page
// fault with them around. The check needs a process of its own, so the test runs itself again in
// a fresh one.
TEST(WorkerPool, GlobalPoolStartsInTheApplicationInitNotBefore)
{
    if (std::getenv(FreshProcessVariable)) {
        EXPECT_FALSE(g_asyncDispatcher.isStarted());
        // No thread has been made yet in this process, so none can be on its way out.
        EXPECT_EQ(processThreadIds().size(), 1u) << "threads were started before main";
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        const std::set<pid_t> beforeInit = processThreadIds();
        ApplicationWithoutLoops app;
        std::vector<std::string> args{"program"};
        app.init(args, nullptr);
        // Checked before any job is submitted: a submitted job would start the threads itself.
        ASSERT_TRUE(g_asyncDispatcher.isStarted());
        const std::set<pid_t> pool = poolThreadIds(g_asyncDispatcher);
        EXPECT_EQ(pool.size(), g_asyncDispatcher.threadCount());
        const std::set<pid_t> afterInit = processThreadIds();
        for (const pid_t id : pool) {
            EXPECT_EQ(beforeInit.count(id), 0u) << "pool thread " << id << " ran before the init";
            EXPECT_EQ(afterInit.count(id), 1u) << "pool thread " << id << " is not one of this process's";
        }
        app.deinit();
        app.terminate();
        return;
    }
    setenv(FreshProcessVariable, "1", 1);
    testing_support::SpawnedProcess copy(std::filesystem::read_symlink("/proc/self/exe"),
                                         {"--gtest_filter=WorkerPool.GlobalPoolStartsInTheApplicationInitNotBefore"},
                                         std::filesystem::current_path());
    unsetenv(FreshProcessVariable);
    const std::optional<int> status = copy.waitForExit();
    EXPECT_EQ(status, 0) << copy.output();
    EXPECT_NE(copy.output().find("[  PASSED  ] 1 test."), std::string::npos) << copy.output();
}
