#include "engine/core/WorkerPool.h"

#include "engine/core/Logger.h"
#include "engine/core/SignalStack.h"

#include <algorithm>

namespace {

std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

void logPoolJobFailure(const std::exception_ptr& error)
{
    g_logger.error("Worker pool job failed: {}", describe(error));
}

void logPoolTaskFailure(const std::exception_ptr& error)
{
    g_logger.error("Worker pool task failed: {}", describe(error));
}

namespace {
std::atomic<std::size_t> s_resultWaiters{0};
} // namespace

std::size_t poolResultWaiters()
{
    return s_resultWaiters.load();
}

namespace workerpool_detail {
ResultWaiter::ResultWaiter()
{
    ++s_resultWaiters;
}
ResultWaiter::~ResultWaiter()
{
    --s_resultWaiters;
}
} // namespace workerpool_detail

WorkerPool::WorkerPool(unsigned threadCount) : m_threadCount(threadCount) {}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_taskReady.notify_all();
    m_blockingReady.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    for (std::thread& thread : m_blockingThreads)
        thread.join();
}

unsigned WorkerPool::threadCountFor(int hardwareThreads)
{
    return static_cast<unsigned>(std::clamp(hardwareThreads - 1, 2, 12));
}

void WorkerPool::start()
{
    std::lock_guard lock(m_mutex);
    startLocked();
}

bool WorkerPool::isStarted() const
{
    std::lock_guard lock(m_mutex);
    return !m_threads.empty();
}

void WorkerPool::startLocked()
{
    // A pool whose destruction has begun takes no new threads: they would find it stopping.
    if (!m_threads.empty() || m_stopping)
        return;
    m_threads.reserve(m_threadCount);
    for (unsigned i = 0; i < m_threadCount; ++i)
        m_threads.emplace_back([this] { workerLoop(); });
}

void WorkerPool::detach(std::function<void()> task)
{
    enqueue([task = std::move(task)] {
        try {
            task();
        } catch (...) {
            logPoolTaskFailure(std::current_exception());
        }
    });
}

void WorkerPool::detachBlocking(std::function<void(std::stop_token)> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_blockingTasks.push_back({std::move(task), m_blockingStop.get_token()});
        // Each waiting thread takes one queued task; a task no thread will take gets a new one.
        if (m_blockingWaiting < m_blockingTasks.size() && m_blockingThreads.size() < BlockingThreadLimit &&
            !m_stopping)
            m_blockingThreads.emplace_back([this] { blockingLoop(); });
    }
    m_blockingReady.notify_one();
}

void WorkerPool::stopBlockingTasks()
{
    std::stop_source stopping;
    {
        std::lock_guard lock(m_mutex);
        std::swap(stopping, m_blockingStop);
    }
    // The tasks' stop callbacks run here, with no lock of the pool held.
    stopping.request_stop();
}

std::size_t WorkerPool::blockingThreadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_blockingThreads.size();
}

bool WorkerPool::idleLocked() const
{
    return m_tasks.empty() && m_running == 0 && m_blockingTasks.empty() && m_blockingRunning == 0;
}

void WorkerPool::waitForIdle()
{
    std::unique_lock lock(m_mutex);
    ++m_idleWaiters;
    m_idle.wait(lock, [this] { return idleLocked(); });
    --m_idleWaiters;
}

void WorkerPool::enqueue(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        // A task submitted before start() starts the threads, so that it cannot wait forever
        // (nor hang a waitForIdle behind it).
        startLocked();
        m_tasks.push_back(std::move(task));
    }
    m_taskReady.notify_one();
}

void WorkerPool::workerLoop()
{
    // The logic loop and the scripts run on these threads: a stack overflow there must still
    // reach the crash handler.
    SignalStack::installForThisThread();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_taskReady.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty())
            return; // stopping, and the queue has run dry
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_running;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        --m_running;
        if (idleLocked())
            m_idle.notify_all();
    }
}

void WorkerPool::blockingLoop()
{
    SignalStack::installForThisThread();
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_blockingWaiting;
        m_blockingReady.wait(lock, [this] { return m_stopping || !m_blockingTasks.empty(); });
        --m_blockingWaiting;
        if (m_blockingTasks.empty())
            return; // stopping, and the queue has run dry
        BlockingTask task = std::move(m_blockingTasks.front());
        m_blockingTasks.pop_front();
        ++m_blockingRunning;
        lock.unlock();
        try {
            task.run(task.stop);
        } catch (...) {
            logPoolTaskFailure(std::current_exception());
        }
        task = {};
        lock.lock();
        --m_blockingRunning;
        if (idleLocked())
            m_idle.notify_all();
    }
}
