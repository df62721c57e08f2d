#include "bench/BenchQuick.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Posting and polling of EventDispatcher beside the plain design it replaces: one mutex
// around one vector of closures.

namespace {

// The baseline: every poster takes the same mutex; the poller swaps the vector out.
class MutexQueue
{
public:
    void post(std::function<void()> callback)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(callback));
    }

    void poll()
    {
        {
            std::lock_guard lock(m_mutex);
            m_polling.swap(m_events);
        }
        for (const auto& callback : m_polling)
            callback();
        m_polling.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_events;
    std::vector<std::function<void()>> m_polling;
};

// Scheduled entries in an unordered vector under a mutex: a poll scans them all.
class MutexScheduledQueue
{
public:
    void schedule(int64_t due, int period, std::function<void()> callback)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({due, period, std::move(callback)});
    }

    void poll(int64_t now)
    {
        std::lock_guard lock(m_mutex);
        for (Entry& entry : m_entries) {
            if (entry.due <= now) {
                entry.callback();
                entry.due += entry.period;
            }
        }
    }

private:
    struct Entry
    {
        int64_t due;
        int period;
        std::function<void()> callback;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// Each thread posts a batch, then all wait while thread 0 drains what was posted, and the next
// batch starts: the time is that of posting alone, under the contention of all threads posting
// at once, and never that of a poller working off a growing backlog. Two threads that share a
// buffer still fit its reserved room with their batches, as in the steady state.
constexpr int kBatch = 256;
// Batches per run: the timed part of an iteration is a small share of its wall time, so
// letting the library grow the count until the timed part reaches its minimum would take long.
// With several threads each round also waits for the slowest of them, so they run fewer.
const int kBatches = benchquick::pick(40000, 400);
const int kThreadedBatches = benchquick::pick(2000, 50);

// Releases all threads within a few hundred nanoseconds of each other: a sleeping barrier's
// wake-ups come tens of microseconds apart, longer than a whole batch, so the threads would
// take turns instead of contending.
class SpinBarrier
{
public:
    explicit SpinBarrier(int count) : m_count(count) {}

    void arriveAndWait()
    {
        const unsigned generation = m_generation.load(std::memory_order_acquire);
        if (m_waiting.fetch_add(1, std::memory_order_acq_rel) + 1 == m_count) {
            m_waiting.store(0, std::memory_order_relaxed);
            m_generation.fetch_add(1, std::memory_order_release);
            return;
        }
        // On a machine busier than its cores, a waiter that only spins can keep the last
        // thread from running at all: after a while it lets the others have the core.
        for (int spins = 0; m_generation.load(std::memory_order_acquire) == generation; ++spins) {
            if (spins < 4096)
                cpuPause();
            else
                std::this_thread::yield();
        }
    }

private:
    static void cpuPause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    const int m_count;
    alignas(64) std::atomic<int> m_waiting{0};
    alignas(64) std::atomic<unsigned> m_generation{0};
};

std::unique_ptr<EventDispatcher> g_benchDispatcher;
std::unique_ptr<MutexQueue> g_benchQueue;
std::unique_ptr<SpinBarrier> g_batchBarrier;
int64_t g_sink = 0;

template<typename Post, typename Drain>
void postInBatches(benchmark::State& state, Post&& post, Drain&& drain)
{
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
            post();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        g_batchBarrier->arriveAndWait();
        if (state.thread_index() == 0)
            drain();
        g_batchBarrier->arriveAndWait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Setup and teardown run on thread 0 outside the timed loop, whose start and end the other
// threads wait for. The worker pool is started first, as in the program: in a process that has
// never had a second thread the C library takes its mutexes without a locked instruction, which
// would flatter the baseline.
void BM_DispatcherPost(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_asyncDispatcher.start();
        g_benchDispatcher = std::make_unique<EventDispatcher>();
        g_benchDispatcher->init();
        g_batchBarrier = std::make_unique<SpinBarrier>(state.threads());
    }
    postInBatches(
        state, [] { g_benchDispatcher->addEvent([] { benchmark::DoNotOptimize(g_sink); }); },
        [] { g_benchDispatcher->poll(); });
    if (state.thread_index() == 0)
        g_benchDispatcher.reset();
}
BENCHMARK(BM_DispatcherPost)->Threads(1)->UseManualTime()->Iterations(kBatches);
BENCHMARK(BM_DispatcherPost)->Threads(4)->Threads(8)->UseManualTime()->Iterations(kThreadedBatches);

// Posting of a caller that keeps the event, as scripts do: one shared Event per post.
void BM_DispatcherPostShared(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_asyncDispatcher.start();
        g_benchDispatcher = std::make_unique<EventDispatcher>();
        g_benchDispatcher->init();
        g_batchBarrier = std::make_unique<SpinBarrier>(state.threads());
    }
    postInBatches(
        state,
        [] { benchmark::DoNotOptimize(g_benchDispatcher->addSharedEvent([] { benchmark::DoNotOptimize(g_sink); })); },
        [] { g_benchDispatcher->poll(); });
    if (state.thread_index() == 0)
        g_benchDispatcher.reset();
}
BENCHMARK(BM_DispatcherPostShared)->Threads(1)->UseManualTime()->Iterations(kBatches);

void BM_MutexQueuePost(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_asyncDispatcher.start();
        g_benchQueue = std::make_unique<MutexQueue>();
        g_batchBarrier = std::make_unique<SpinBarrier>(state.threads());
    }
    postInBatches(
        state, [] { g_benchQueue->post([] { benchmark::DoNotOptimize(g_sink); }); }, [] { g_benchQueue->poll(); });
    if (state.thread_index() == 0)
        g_benchQueue.reset();
}
BENCHMARK(BM_MutexQueuePost)->Threads(1)->UseManualTime()->Iterations(kBatches);
BENCHMARK(BM_MutexQueuePost)->Threads(4)->Threads(8)->UseManualTime()->Iterations(kThreadedBatches);

constexpr int kScheduled = 10000;
constexpr int kPeriod = 10000;   // ms; each event comes due once per period
constexpr int kStep = kPeriod / 100; // ms per poll: 1% of the events are due

// 10,000 cycle events spread over one period; each poll advances the clock by 1% of it.
void BM_DispatcherPollScheduled(benchmark::State& state)
{
    int64_t now = 0;
    g_clock.setMicros(0);
    EventDispatcher dispatcher;
    dispatcher.init();
    for (int i = 0; i < kScheduled; ++i) {
        g_clock.setMicros(int64_t(i + 1 - kPeriod) * 1000);
        dispatcher.cycleEvent([] { ++g_sink; }, kPeriod);
    }
    g_clock.setMicros(0);
    dispatcher.poll();
    for (auto _ : state) {
        now += kStep;
        g_clock.setMicros(now * 1000);
        dispatcher.poll();
    }
    state.SetItemsProcessed(state.iterations() * (kScheduled / 100));
}
BENCHMARK(BM_DispatcherPollScheduled);

void BM_MutexQueuePollScheduled(benchmark::State& state)
{
    int64_t now = 0;
    MutexScheduledQueue queue;
    for (int i = 0; i < kScheduled; ++i)
        queue.schedule(i + 1, kPeriod, [] { ++g_sink; });
    for (auto _ : state) {
        now += kStep;
        queue.poll(now);
    }
    state.SetItemsProcessed(state.iterations() * (kScheduled / 100));
}
BENCHMARK(BM_MutexQueuePollScheduled);

} // namespace
