#include "engine/core/WorkerPool.h"

#include "engine/core/Logger.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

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

// Waits for `done` to hold; the bound only turns a hang into a failure.
bool eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate the blocking tasks of a test wait at until it opens or their stop is requested.
class Gate
{
public:
    // Waits at the gate; true when it opened, false when the stop came first.
    bool pass(const std::stop_token& stop)
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        const bool opened = m_changed.wait(lock, stop, [this] { return m_open; });
        --m_waiting;
        return opened;
    }
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    int waiting()
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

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

TEST(WorkerPool, DestructorRunsBothQueuesDry)
{
    std::atomic<int> ran{0};
    std::atomic<int> blocking{0};
    {
        WorkerPool pool(2);
        for (int i = 0; i < 100; ++i)
            pool.detach([&] { ++ran; });
        for (int i = 0; i < 40; ++i)
            pool.detachBlocking([&](const std::stop_token&) { ++blocking; });
    }
    EXPECT_EQ(ran.load(), 100);
    EXPECT_EQ(blocking.load(), 40);
}

// A login waiting on a slow server took a worker: with as many of them as the pool has threads,
// no job ran any more, and the logic loop waited for its frame's jobs for good.
TEST(WorkerPool, BlockingTasksNeverHoldUpJobs)
{
    const std::size_t before = baselineThreads();
    WorkerPool pool(2);
    Gate gate;
    std::atomic<int> opened{0};
    constexpr int Blocked = 5;
    for (int i = 0; i < Blocked; ++i)
        pool.detachBlocking([&](const std::stop_token& stop) { opened += gate.pass(stop) ? 1 : 0; });
    ASSERT_TRUE(eventually([&] { return gate.waiting() == Blocked; }));
    EXPECT_EQ(pool.blockingThreadCount(), std::size_t(Blocked));

    // Every worker is free for the jobs while the blocking tasks wait.
    std::vector<PoolResult<int>> jobs;
    for (int i = 0; i < 8; ++i)
        jobs.push_back(pool.submit([i] { return i; }));
    ASSERT_TRUE(eventually(
        [&] { return std::all_of(jobs.begin(), jobs.end(), [](const auto& job) { return job.isReady(); }); }));
    EXPECT_EQ(processThreads(), before + 2 + Blocked);

    // waitForIdle waits for the blocking lane too.
    std::atomic<bool> idle{false};
    std::thread waiter([&] {
        pool.waitForIdle();
        idle = true;
    });
    ASSERT_TRUE(eventually([&] { return pool.idleWaiters() == 1; }));
    EXPECT_FALSE(idle.load());
    gate.open();
    waiter.join();
    EXPECT_EQ(opened.load(), Blocked);

    // A free lane thread takes the next task: no thread is started for it.
    for (int i = 0; i < 3; ++i) {
        pool.detachBlocking([](const std::stop_token&) {});
        pool.waitForIdle();
    }
    EXPECT_EQ(pool.blockingThreadCount(), std::size_t(Blocked));
}

TEST(WorkerPool, BlockingTasksBeyondTheLaneLimitWaitForAFreeThread)
{
    WorkerPool pool(2);
    Gate gate;
    std::atomic<int> started{0};
    constexpr int Extra = 3;
    for (unsigned i = 0; i < WorkerPool::BlockingThreadLimit + Extra; ++i)
        pool.detachBlocking([&](const std::stop_token& stop) {
            ++started;
            gate.pass(stop);
        });
    EXPECT_EQ(pool.blockingThreadCount(), std::size_t(WorkerPool::BlockingThreadLimit));
    ASSERT_TRUE(eventually([&] { return gate.waiting() == int(WorkerPool::BlockingThreadLimit); }));
    // Every lane thread waits at the gate: the extra tasks are still queued.
    EXPECT_EQ(started.load(), int(WorkerPool::BlockingThreadLimit));
    gate.open();
    pool.waitForIdle();
    EXPECT_EQ(started.load(), int(WorkerPool::BlockingThreadLimit) + Extra);
}

// The close of the program stops the blocking tasks: the running ones and the queued ones see
// their stop, the ones queued afterwards do not.
TEST(WorkerPool, StoppingReachesRunningAndQueuedBlockingTasksOnly)
{
    WorkerPool pool(2);
    Gate gate;
    std::atomic<int> stopped{0};
    const auto task = [&](const std::stop_token& stop) { stopped += gate.pass(stop) ? 0 : 1; };
    for (unsigned i = 0; i < WorkerPool::BlockingThreadLimit + 2; ++i)
        pool.detachBlocking(task);
    ASSERT_TRUE(eventually([&] { return gate.waiting() == int(WorkerPool::BlockingThreadLimit); }));
    pool.stopBlockingTasks();
    pool.waitForIdle();
    EXPECT_EQ(stopped.load(), int(WorkerPool::BlockingThreadLimit) + 2);

    std::atomic<bool> later{false};
    pool.detachBlocking([&](const std::stop_token& stop) { later = !stop.stop_requested(); });
    pool.waitForIdle();
    EXPECT_TRUE(later.load());

    const std::size_t before = loggedTexts(g_logger).size();
    pool.detachBlocking([](const std::stop_token&) { throw std::runtime_error("blocked"); });
    pool.waitForIdle();
    EXPECT_EQ(failureLinesSince(before), std::vector<std::string>{"ERROR: Worker pool task failed: blocked"});
}
