#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Logs a failed job's exception at error level: "Worker pool job failed: " and its text.
void logPoolJobFailure(const std::exception_ptr& error);
// Logs a failed detached task's exception at error level: "Worker pool task failed: " and its text;
// for a task that catches per item what detach would catch for the whole task.
void logPoolTaskFailure(const std::exception_ptr& error);

// How many callers are inside PoolResult::wait or get now, over every pool; tests watch it to know
// that a caller is blocked on a job.
std::size_t poolResultWaiters();

namespace workerpool_detail {
// Counts one caller inside wait or get for its lifetime.
class ResultWaiter
{
public:
    ResultWaiter();
    ~ResultWaiter();
    ResultWaiter(const ResultWaiter&) = delete;
    ResultWaiter& operator=(const ResultWaiter&) = delete;
};
} // namespace workerpool_detail

// Handle on the outcome of a job submitted to a WorkerPool. Copies share one job. A job that
// threw is reported at error level when its outcome is collected (wait or get), once per job,
// so a failure is never lost even where the caller does not look at it.
template<typename R>
class PoolResult
{
public:
    PoolResult() = default;
    explicit PoolResult(std::shared_future<R> future) :
        m_future(std::move(future)), m_reported(std::make_shared<std::atomic<bool>>(false))
    {}

    bool valid() const { return m_future.valid(); }
    bool isReady() const
    {
        return m_future.valid() && m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // Waits for the job; false when it ended by an exception (which is then reported).
    bool wait() const
    {
        const workerpool_detail::ResultWaiter waiting;
        try {
            m_future.get();
            return true;
        } catch (...) {
            report(std::current_exception());
            return false;
        }
    }

    // Waits for the job and returns its result; an exception of the job is reported, then
    // raised again to the caller.
    decltype(auto) get() const
    {
        const workerpool_detail::ResultWaiter waiting;
        try {
            return m_future.get();
        } catch (...) {
            report(std::current_exception());
            throw;
        }
    }

private:
    void report(const std::exception_ptr& error) const
    {
        if (!m_reported->exchange(true))
            logPoolJobFailure(error);
    }

    std::shared_future<R> m_future;
    std::shared_ptr<std::atomic<bool>> m_reported;
};

// Fixed-size pool of worker threads running submitted closures in queue order. Any thread may
// submit. The pool is built with its thread count but no threads: they start with start()
// (Application::init calls it) or with the first submitted task, whichever comes first. Beside
// the workers the pool keeps a blocking lane for tasks that wait on something outside the program
// (a network peer): threads of its own, started as such tasks come, so that the jobs and tasks of
// the workers never queue behind them. The one instance is g_asyncDispatcher, built first of the
// framework globals; its destructor runs both queues dry and joins the threads.
class WorkerPool
{
public:
    explicit WorkerPool(unsigned threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // max(2, min(12, hardwareThreads - 1)).
    static unsigned threadCountFor(int hardwareThreads);

    // The number of threads the pool runs once started.
    unsigned threadCount() const { return m_threadCount; }

    // Starts the threads; once started, later calls do nothing.
    void start();
    bool isStarted() const;

    // Queues a closure without a result and returns at once. An exception escaping it is
    // logged at error level; the worker goes on.
    void detach(std::function<void()> task);

    // Queues a job and returns the handle on its result; an exception of the job is stored
    // in the handle.
    template<typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
    PoolResult<R> submit(F&& job)
    {
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
        PoolResult<R> result(task->get_future().share());
        enqueue([task] { (*task)(); });
        return result;
    }

    // How many threads the blocking lane runs at most; blocking tasks beyond them wait in its queue.
    static constexpr unsigned BlockingThreadLimit = 16;

    // Queues a task that may wait long on something outside the program and returns at once. It
    // runs on the blocking lane, which starts a thread for it when none is free (up to
    // BlockingThreadLimit). The task is handed the stop token that stopBlockingTasks requests; an
    // exception escaping it is logged as a detached task's.
    void detachBlocking(std::function<void(std::stop_token)> task);
    // Requests stop of every blocking task queued or running now; tasks queued later get a token
    // of their own.
    void stopBlockingTasks();
    // How many threads the blocking lane has started.
    std::size_t blockingThreadCount() const;

    // Blocks until both queues are empty and no thread runs a task.
    void waitForIdle();
    // How many callers are inside waitForIdle now; tests watch it to know a caller is blocked there.
    std::size_t idleWaiters() const { return m_idleWaiters.load(); }

private:
    struct BlockingTask
    {
        std::function<void(std::stop_token)> run;
        std::stop_token stop;
    };

    void enqueue(std::function<void()> task);
    // Called with m_mutex held.
    void startLocked();
    // Called with m_mutex held.
    bool idleLocked() const;
    void workerLoop();
    void blockingLoop();

    const unsigned m_threadCount;
    mutable std::mutex m_mutex;
    std::condition_variable m_taskReady;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    std::size_t m_running = 0;
    std::atomic<std::size_t> m_idleWaiters{0};
    bool m_stopping = false;
    std::vector<std::thread> m_threads;

    std::condition_variable m_blockingReady;
    std::deque<BlockingTask> m_blockingTasks;
    std::stop_source m_blockingStop;
    std::size_t m_blockingRunning = 0;
    // Lane threads waiting for a task.
    std::size_t m_blockingWaiting = 0;
    std::vector<std::thread> m_blockingThreads;
};

extern WorkerPool g_asyncDispatcher;
