#include "engine/core/WorkerPool.h"

#include "engine/core/Logger.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

using testing_support::loggedTexts;

namespace {

std::vector<std::string> failureLinesSince(std::size_t before)
{
    auto lines = loggedTexts(g_logger);
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())), lines.end()};
}

// The threads of this process, counted by the kernel.
std::size_t processThreads()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The thread count to compare with: a sanitizer runtime starts a helper thread of its own with
// the first thread the program creates, so one thread is made and joined before counting.
std::size_t baselineThreads()
{
    std::thread([] {}).join();
    return processThreads();
}

} // namespace

TEST(WorkerPool, ThreadsStartWithStartOrWithTheFirstTask)
{
    const std::size_t before = baselineThreads();
    WorkerPool idle(2);
    EXPECT_FALSE(idle.isStarted());
    EXPECT_EQ(idle.threadCount(), 2u);
    // Nothing queued and no threads: returns at once.
    idle.waitForIdle();
    EXPECT_EQ(processThreads(), before);

    WorkerPool started(2);
    started.start();
    started.start();
    EXPECT_TRUE(started.isStarted());
    EXPECT_EQ(processThreads(), before + 2);
    EXPECT_TRUE(started.submit([] {}).wait());

    // A task submitted before start() must run, not wait for a start that may never come.
    WorkerPool early(3);
    PoolResult<int> result = early.submit([] { return 7; });
    EXPECT_EQ(result.get(), 7);
    EXPECT_TRUE(early.isStarted());
    early.start();
    EXPECT_EQ(processThreads(), before + 5);
}

TEST(WorkerPool, JobsRunOnPoolThreadsAndHandBackTheirResults)
{
    WorkerPool pool(3);
    EXPECT_EQ(pool.threadCount(), 3u);
    std::vector<PoolResult<int>> results;
    for (int i = 0; i < 20; ++i)
        results.push_back(pool.submit([i] { return i * i; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(results[i].get(), i * i);

    const auto caller = std::this_thread::get_id();
    auto where = pool.submit([] { return std::this_thread::get_id(); });
    EXPECT_NE(where.get(), caller);
    EXPECT_TRUE(where.isReady());
}

// A failed job's exception sat unread in its future.
TEST(WorkerPool, FailedJobIsLoggedOnceWhenCollected)
{
    WorkerPool pool(2);
    const std::size_t before = loggedTexts(g_logger).size();
    PoolResult<int> failed = pool.submit([]() -> int { throw std::runtime_error("no file"); });
    PoolResult<int> copy = failed;
    EXPECT_FALSE(failed.wait());
    EXPECT_THROW(copy.get(), std::runtime_error);
    EXPECT_EQ(failureLinesSince(before), std::vector<std::string>{"ERROR: Worker pool job failed: no file"});

    EXPECT_TRUE(pool.submit([] {}).wait());
    EXPECT_EQ(failureLinesSince(before).size(), 1u);
}

TEST(WorkerPool, ThrowingDetachedTaskIsLoggedAndTheWorkerGoesOn)
{
    WorkerPool pool(2);
    const std::size_t before = loggedTexts(g_logger).size();
    std::atomic<int> ran{0};
    pool.detach([] { throw std::logic_error("detached"); });
    for (int i = 0; i < 10; ++i)
        pool.detach([&] { ++ran; });
    pool.waitForIdle();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(failureLinesSince(before), std::vector<std::string>{"ERROR: Worker pool task failed: detached"});
}

TEST(WorkerPool, DestructorRunsTheQueueDry)
{
    std::atomic<int> ran{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 100; ++i)
            pool.detach([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}
