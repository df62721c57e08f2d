#include "engine/core/EventDispatcher.h"

#include "engine/core/Clock.h"
#include "engine/core/Globals.h"
#include "engine/core/Logger.h"
#include "engine/core/ThreadId.h"
#include "engine/core/WorkerPool.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <streambuf>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

// A dispatcher of its own per test, its clock driven by the test.
class EventDispatcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setClockMillis(1000);
        dispatcher.init();
    }

    static void setClockMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }

    std::function<void()> note(std::string name)
    {
        return [this, name] { trace.push_back(name); };
    }

    EventDispatcher dispatcher;
    Trace trace;
};

struct PhaseCase
{
    const char* name;
    // Posts to the dispatcher before the first poll.
    std::function<void(EventDispatcher&, Trace&)> post;
    // Clock milliseconds at each poll, with what the trace holds after it.
    std::vector<std::pair<int64_t, Trace>> polls;
};

} // namespace

TEST_F(EventDispatcherTest, PollRunsImmediateThenDueScheduledThenDeferredEvents)
{
    auto note = [](Trace& trace, std::string name) { return [&trace, name] { trace.push_back(name); }; };
    const PhaseCase cases[] = {
        {"phases in order",
         [&](EventDispatcher& d, Trace& t) {
             d.deferEvent(note(t, "deferred"));
             d.scheduleEvent(note(t, "scheduled"), 0);
             d.cycleEvent(note(t, "cycle"), 0);
             d.addEvent(note(t, "immediate"));
         },
         {{1000, {"immediate", "scheduled", "cycle", "deferred"}}}},
        {"scheduled in due order, later ones wait",
         [&](EventDispatcher& d, Trace& t) {
             d.scheduleEvent(note(t, "s30"), 30);
             d.cycleEvent(note(t, "c10"), 10);
             d.scheduleEvent(note(t, "s20"), 20);
             d.scheduleEvent(note(t, "s100"), 100);
         },
         {{1005, {}}, {1050, {"c10", "s20", "s30"}}, {1100, {"c10", "s20", "s30", "c10", "s100"}}}},
        {"equal due times keep posting order",
         [&](EventDispatcher& d, Trace& t) {
             d.scheduleEvent(note(t, "x"), 10);
             d.scheduleEvent(note(t, "y"), 10);
             d.scheduleEvent(note(t, "z"), 10);
         },
         {{1010, {"x", "y", "z"}}}},
        {"delays of 0 and -5 run at the next poll after the immediates",
         [&](EventDispatcher& d, Trace& t) {
             d.scheduleEvent(note(t, "zero"), 0);
             d.scheduleEvent(note(t, "minus five"), -5);
             d.addEvent(note(t, "immediate"));
         },
         {{1000, {"immediate", "minus five", "zero"}}}},
        {"immediate posted by an immediate runs at the next poll",
         [&](EventDispatcher& d, Trace& t) {
             d.addEvent([&d, &t, note] {
                 t.push_back("first");
                 d.addEvent(note(t, "second"));
             });
         },
         {{1000, {"first"}}, {1000, {"first", "second"}}}},
        {"deferred posted anywhere in a poll runs in that poll, after the scheduled",
         [&](EventDispatcher& d, Trace& t) {
             d.deferEvent([&d, &t, note] {
                 t.push_back("d0");
                 d.deferEvent(note(t, "d3"));
             });
             d.addEvent([&d, &t, note] {
                 t.push_back("immediate");
                 d.deferEvent(note(t, "d1"));
             });
             d.scheduleEvent(
                 [&d, &t, note] {
                     t.push_back("scheduled");
                     d.deferEvent(note(t, "d2"));
                 },
                 0);
         },
         {{1000, {"immediate", "scheduled", "d0", "d1", "d2", "d3"}}}},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EventDispatcher local;
        local.init();
        Trace t;
        setClockMillis(1000);
        c.post(local, t);
        for (const auto& [millis, expected] : c.polls) {
            SCOPED_TRACE(millis);
            setClockMillis(millis);
            local.poll();
            EXPECT_EQ(t, expected);
        }
    }
}

// Due times past 2^31 ms (about 25 days of running) and 2^32 ms must keep their order: read as
// 32-bit values they turn negative or small, and such an event ran first and at once.
TEST_F(EventDispatcherTest, ScheduledEventsKeepTheirOrderAcrossThe32BitBoundaries)
{
    for (const int64_t boundary : {int64_t(1) << 31, int64_t(1) << 32}) {
        SCOPED_TRACE(boundary);
        EventDispatcher local;
        local.init();
        Trace t;
        setClockMillis(boundary - 20);
        local.scheduleEvent([&t] { t.push_back("late"); }, 40);
        local.cycleEvent([&t] { t.push_back("cycle"); }, 15);
        local.scheduleEvent([&t] { t.push_back("early"); }, 10);
        const std::pair<int64_t, Trace> polls[] = {
            {boundary - 20, {}},
            {boundary - 10, {"early"}},
            {boundary - 5, {"early", "cycle"}},
            {boundary + 5, {"early", "cycle"}},
            {boundary + 10, {"early", "cycle", "cycle"}},
            {boundary + 20, {"early", "cycle", "cycle", "late"}},
            {boundary + 25, {"early", "cycle", "cycle", "late", "cycle"}},
        };
        for (const auto& [millis, expected] : polls) {
            SCOPED_TRACE(millis - boundary);
            setClockMillis(millis);
            local.poll();
            EXPECT_EQ(t, expected);
        }
    }
}

TEST_F(EventDispatcherTest, BuffersMatchTheWorkerPool)
{
    EXPECT_EQ(dispatcher.bufferCount(), g_asyncDispatcher.threadCount());
    // A second init keeps the buffers and what was posted into them.
    dispatcher.addEvent(note("before"));
    dispatcher.init();
    EXPECT_EQ(dispatcher.bufferCount(), g_asyncDispatcher.threadCount());
    dispatcher.poll();
    EXPECT_EQ(trace, Trace{"before"});
}

TEST_F(EventDispatcherTest, ImmediateEventRunsOnceAndReleasesItsCallback)
{
    auto guard = std::make_shared<int>(0);
    EventPtr event = dispatcher.addSharedEvent([this, guard] { trace.push_back("ran"); });
    EXPECT_FALSE(event->isExecuted());
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(trace, Trace{"ran"});
    EXPECT_TRUE(event->isExecuted());
    EXPECT_FALSE(event->isCanceled());
    EXPECT_EQ(guard.use_count(), 1);
}

// Scripts hold the events they post as objects of their own classes.
TEST_F(EventDispatcherTest, PostedEventsAreScriptObjects)
{
    EventPtr immediate = dispatcher.addSharedEvent([] {});
    ScheduledEventPtr scheduled = dispatcher.scheduleEvent([] {}, 10);
    EXPECT_EQ(immediate->getClassName(), "Event");
    EXPECT_EQ(scheduled->getClassName(), "ScheduledEvent");
    EXPECT_EQ(immediate->asLuaObject().get(), immediate.get());
    EXPECT_EQ(scheduled->asLuaObject().get(), scheduled.get());
}

// Native posts are bare closures and shared ones wrapped events in the same queue: mixing
// them must keep the posting order, and a cancelled shared event must leave its neighbours be.
TEST_F(EventDispatcherTest, NativeAndSharedPostsKeepOnePostingOrder)
{
    dispatcher.addEvent(note("native 1"));
    EventPtr shared = dispatcher.addSharedEvent(note("shared 1"));
    dispatcher.addEvent(note("native 2"));
    EventPtr cancelled = dispatcher.addSharedEvent(note("cancelled"));
    dispatcher.addEvent(note("native 3"));
    dispatcher.deferEvent(note("deferred"));
    dispatcher.addSharedEvent(note("shared 2"));
    cancelled->cancel();
    dispatcher.poll();
    EXPECT_EQ(trace, (Trace{"native 1", "shared 1", "native 2", "native 3", "shared 2", "deferred"}));
    EXPECT_TRUE(shared->isExecuted());
    EXPECT_FALSE(cancelled->isExecuted());
}

// A closure held past its run keeps what it captured alive (a widget, a connection).
TEST_F(EventDispatcherTest, NativeClosuresAreReleasedOnceRunAndEmptyOnesSkipped)
{
    auto guard = std::make_shared<int>(0);
    std::weak_ptr<int> watch = guard;
    std::vector<long> heldWhileRunning;
    dispatcher.addEvent([this, guard] { trace.push_back("immediate"); });
    dispatcher.deferEvent([this, guard] { trace.push_back("deferred"); });
    dispatcher.addEvent(nullptr);
    dispatcher.deferEvent(nullptr);
    // Runs last in the poll: by then the immediate closure must be gone.
    dispatcher.deferEvent([&] { heldWhileRunning.push_back(watch.use_count()); });
    guard.reset();
    const std::size_t before = testing_support::loggedTexts(g_logger).size();
    dispatcher.poll();
    EXPECT_EQ(trace, (Trace{"immediate", "deferred"}));
    EXPECT_EQ(heldWhileRunning, std::vector<long>{0});
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(testing_support::loggedTexts(g_logger).size(), before) << "an empty closure was reported";
}

TEST_F(EventDispatcherTest, CancelledEventsNeverRunAndReleaseTheirCallbacks)
{
    auto guard = std::make_shared<int>(0);
    EventPtr immediate = dispatcher.addSharedEvent([this, guard] { trace.push_back("immediate"); });
    ScheduledEventPtr scheduled = dispatcher.scheduleEvent([this, guard] { trace.push_back("scheduled"); }, 10);
    ScheduledEventPtr cycle = dispatcher.cycleEvent([this, guard] { trace.push_back("cycle"); }, 10);
    immediate->cancel();
    scheduled->cancel();
    cycle->cancel();
    EXPECT_EQ(guard.use_count(), 1);

    setClockMillis(1010);
    dispatcher.poll();
    setClockMillis(1020);
    dispatcher.poll();
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(immediate->isCanceled());
    EXPECT_FALSE(immediate->isExecuted());
    // A cancelled event that comes due is still counted once, then leaves the list.
    EXPECT_EQ(scheduled->cyclesExecuted(), 1);
    EXPECT_EQ(cycle->cyclesExecuted(), 1);
}

// A long flight's removal cancelled at once is scheduled far ahead: kept until due, a stream of
// them grew the list (and memory) without end although nothing held them any more.
TEST_F(EventDispatcherTest, CancelledEventsNobodyHoldsLeaveTheListBeforeTheyFallDue)
{
    constexpr int Rounds = 200;
    constexpr int PerRound = 500;
    constexpr int Live = 300;
    std::vector<ScheduledEventPtr> live;
    for (int i = 0; i < Live; ++i)
        live.push_back(dispatcher.scheduleEvent(note("live"), 45'000));
    // Cancelled, but held by the test: its holder may still read what falling due does to it.
    ScheduledEventPtr held = dispatcher.scheduleEvent(note("held"), 45'000);
    held->cancel();

    size_t mostHeld = 0;
    for (int round = 0; round < Rounds; ++round) {
        for (int i = 0; i < PerRound; ++i) {
            const std::weak_ptr<ScheduledEvent> removal = dispatcher.scheduleEvent(note("cancelled"), 45'000);
            removal.lock()->cancel();
        }
        setClockMillis(1000 + round);
        dispatcher.poll();
        mostHeld = std::max(mostHeld, dispatcher.scheduledEventCount());
    }
    // What is live, twice over, plus one drop's worth: not the 100,000 cancelled ones.
    EXPECT_LE(mostHeld, 2 * (Live + 1) + 1024 + PerRound);
    EXPECT_GE(dispatcher.scheduledEventCount(), size_t(Live + 1));

    setClockMillis(46'000);
    dispatcher.poll();
    EXPECT_EQ(trace, Trace(Live, "live"));
    EXPECT_EQ(held->cyclesExecuted(), 1);
    EXPECT_EQ(dispatcher.scheduledEventCount(), 0u);
}

TEST_F(EventDispatcherTest, ScheduledEventRunsOnceThenIsReleased)
{
    auto guard = std::make_shared<int>(0);
    ScheduledEventPtr event = dispatcher.scheduleEvent([this, guard] { trace.push_back("once"); }, 50);
    EXPECT_EQ(event->maxCycles(), 1);
    setClockMillis(1049);
    dispatcher.poll();
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(event->remainingTicks(), 1);
    setClockMillis(1050);
    dispatcher.poll();
    setClockMillis(2000);
    dispatcher.poll();
    EXPECT_EQ(trace, Trace{"once"});
    EXPECT_TRUE(event->isExecuted());
    EXPECT_EQ(event->cyclesExecuted(), 1);
    EXPECT_EQ(guard.use_count(), 1);
}

// A late cycle runs once per poll and catches up from its previous due time.
TEST_F(EventDispatcherTest, LateCycleEventRunsOncePerPollUntilCaughtUp)
{
    ScheduledEventPtr cycle = dispatcher.cycleEvent(note("tick"), 100);
    EXPECT_EQ(cycle->maxCycles(), 0);
    setClockMillis(1100);
    dispatcher.poll();
    EXPECT_EQ(cycle->ticks(), 1200);

    setClockMillis(1450);
    const int expectedRuns[] = {2, 3, 4, 4, 4};
    for (int runs : expectedRuns) {
        dispatcher.poll();
        EXPECT_EQ(cycle->cyclesExecuted(), runs);
        EXPECT_EQ(static_cast<int>(trace.size()), runs);
    }
    EXPECT_EQ(cycle->ticks(), 1500);
    setClockMillis(1500);
    dispatcher.poll();
    EXPECT_EQ(cycle->cyclesExecuted(), 5);
}

// A cycle whose callback restarts its period is next due one period after that run, as a one-shot
// event scheduled again from the callback would be, not one period after the due time it ran late for.
TEST_F(EventDispatcherTest, CycleRestartedByItsCallbackIsDueOnePeriodAfterTheRun)
{
    ScheduledEventPtr cycle;
    cycle = dispatcher.cycleEvent(
        [this, &cycle] {
            trace.push_back("tick");
            cycle->restartPeriod();
        },
        100);
    const std::pair<int64_t, size_t> polls[] = {{1130, 1}, {1229, 1}, {1230, 2}, {1335, 3}, {1434, 3}, {1435, 4}};
    for (const auto& [millis, runs] : polls) {
        setClockMillis(millis);
        dispatcher.poll();
        EXPECT_EQ(trace.size(), runs) << "at " << millis;
    }
    EXPECT_EQ(cycle->ticks(), 1535);
    cycle->cancel();
}

TEST_F(EventDispatcherTest, CycleEventCancelledByItsOwnCallbackStopsAndIsReleased)
{
    auto guard = std::make_shared<int>(0);
    ScheduledEventPtr cycle;
    std::weak_ptr<int> watch = guard;
    cycle = dispatcher.cycleEvent(
        [this, guard, &cycle] {
            // The closure must survive its own cancel until it returns.
            trace.push_back(std::to_string(*guard));
            if (++*guard == 3)
                cycle->cancel();
        },
        10);
    guard.reset();
    for (int64_t millis = 1010; millis <= 1100; millis += 10) {
        setClockMillis(millis);
        dispatcher.poll();
    }
    EXPECT_EQ(trace, (Trace{"0", "1", "2"}));
    EXPECT_TRUE(cycle->isCanceled());
    EXPECT_EQ(cycle->cyclesExecuted(), 3);
    EXPECT_TRUE(watch.expired());
}

// A throwing callback is logged and the poll goes on with the next events; it must not leave poll
// and end the logic thread's loop.
TEST_F(EventDispatcherTest, ThrowingCallbackIsLoggedAndThePollGoesOn)
{
    auto fail = [] { throw std::runtime_error("boom"); };
    dispatcher.addEvent(fail);
    dispatcher.addEvent(note("after immediate"));
    ScheduledEventPtr cycle = dispatcher.cycleEvent(fail, 0);
    dispatcher.scheduleEvent(note("after scheduled"), 0);
    dispatcher.deferEvent([] { throw 42; });
    dispatcher.deferEvent(note("after deferred"));
    dispatcher.poll();
    EXPECT_EQ(trace, (Trace{"after immediate", "after scheduled", "after deferred"}));

    const auto lines = testing_support::loggedTexts(g_logger);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "ERROR: Event callback failed: boom");
    EXPECT_EQ(lines[lines.size() - 2], "ERROR: Event callback failed: boom");
    EXPECT_EQ(lines[lines.size() - 1], "ERROR: Event callback failed: unknown error");

    // The failing cycle keeps its place and comes round again.
    EXPECT_EQ(cycle->cyclesExecuted(), 1);
    dispatcher.poll();
    EXPECT_EQ(cycle->cyclesExecuted(), 2);
}

// Standard output that fails every write as memory exhausted would, with the stream set to pass
// the failure on, so that each line the logger writes throws std::bad_alloc.
class ExhaustedOutput
{
public:
    ExhaustedOutput()
        : m_previousBuffer(std::cout.rdbuf(&m_buffer)), m_previousExceptions(std::cout.exceptions())
    {
        std::cout.exceptions(std::ios::badbit);
    }
    ~ExhaustedOutput()
    {
        std::cout.exceptions(std::ios::goodbit);
        std::cout.rdbuf(m_previousBuffer);
        std::cout.clear();
        std::cout.exceptions(m_previousExceptions);
    }
    ExhaustedOutput(const ExhaustedOutput&) = delete;
    ExhaustedOutput& operator=(const ExhaustedOutput&) = delete;

private:
    struct Buffer : std::streambuf
    {
        int_type overflow(int_type) override { throw std::bad_alloc(); }
        std::streamsize xsputn(const char*, std::streamsize) override { throw std::bad_alloc(); }
    };

    Buffer m_buffer;
    std::streambuf* m_previousBuffer;
    std::ios::iostate m_previousExceptions;
};

TEST_F(EventDispatcherTest, GuardWhoseLoggingThrowsStillEndsThePollNormally)
{
    {
        const ExhaustedOutput output;
        ASSERT_THROW(g_logger.error("probe"), std::bad_alloc);

        dispatcher.addEvent([] { throw std::bad_alloc(); });
        dispatcher.addEvent(note("after immediate"));
        dispatcher.scheduleEvent([] { throw 42; }, 0);
        dispatcher.scheduleEvent(note("after scheduled"), 0);
        dispatcher.deferEvent([] { throw std::bad_alloc(); });
        dispatcher.deferEvent(note("after deferred"));
        EXPECT_NO_THROW(dispatcher.poll());
        EXPECT_EQ(trace, (Trace{"after immediate", "after scheduled", "after deferred"}));
    }

    // With the output back, the next failure is logged again.
    dispatcher.addEvent([] { throw std::bad_alloc(); });
    dispatcher.addEvent(note("next poll"));
    dispatcher.poll();
    EXPECT_EQ(trace.back(), "next poll");
    EXPECT_EQ(testing_support::loggedTexts(g_logger).back(), "ERROR: Event callback failed: std::bad_alloc");
}

TEST_F(EventDispatcherTest, ShutdownDrainsImmediateEventsAndDropsTheRest)
{
    dispatcher.addEvent([this] {
        trace.push_back("immediate");
        dispatcher.addEvent(note("posted by immediate"));
        dispatcher.deferEvent(note("deferred by immediate"));
    });
    dispatcher.scheduleEvent(note("scheduled"), -10);
    dispatcher.deferEvent(note("deferred"));
    dispatcher.shutdown();
    EXPECT_EQ(trace, (Trace{"immediate", "posted by immediate"}));
    EXPECT_TRUE(dispatcher.isDisabled());
    EXPECT_EQ(dispatcher.bufferCount(), 0u);

    EventPtr late = dispatcher.addSharedEvent(note("late immediate"));
    dispatcher.addEvent(note("late native immediate"));
    ScheduledEventPtr lateScheduled = dispatcher.scheduleEvent(note("late scheduled"), 0);
    ScheduledEventPtr lateCycle = dispatcher.cycleEvent(note("late cycle"), 0);
    dispatcher.deferEvent(note("late deferred"));
    EXPECT_EQ(lateScheduled->maxCycles(), 1);
    EXPECT_EQ(lateCycle->maxCycles(), 0);
    dispatcher.poll();
    EXPECT_EQ(trace.size(), 2u);
    EXPECT_FALSE(late->isExecuted());
    EXPECT_FALSE(lateScheduled->isExecuted());

    // An init after the shutdown takes posts again, so a program that starts its application a
    // second time, or a test after one that ended it, posts into a dispatcher that runs them.
    dispatcher.init();
    EXPECT_FALSE(dispatcher.isDisabled());
    EXPECT_EQ(dispatcher.bufferCount(), g_asyncDispatcher.threadCount());
    dispatcher.addEvent(note("after init"));
    dispatcher.scheduleEvent(note("scheduled after init"), 0);
    dispatcher.poll();
    EXPECT_EQ(trace, (Trace{"immediate", "posted by immediate", "after init", "scheduled after init"}));
}

// Another thread that posted while the shutdown ran would keep it going for as long as it posted
// (the HTTP thread under a flood of messages): its posts are dropped, while what the pending events
// post on the shutting-down thread still runs.
TEST_F(EventDispatcherTest, ShutdownDropsWhatOtherThreadsPostMeanwhile)
{
    dispatcher.addEvent([this] {
        trace.push_back("pending");
        std::thread other([this] {
            dispatcher.addEvent(note("from another thread"));
            dispatcher.addSharedEvent(note("shared from another thread"));
        });
        other.join();
        dispatcher.addEvent(note("posted by pending"));
    });
    dispatcher.shutdown();
    EXPECT_EQ(trace, (Trace{"pending", "posted by pending"}));

    // An init takes every thread's posts again.
    dispatcher.init();
    std::thread other([this] { dispatcher.addEvent(note("another thread after init")); });
    other.join();
    dispatcher.poll();
    EXPECT_EQ(trace.back(), "another thread after init");
}

// An object that keeps its own pending event, whose closure holds the object (a creature's walk
// check): the events that shutdown drops, gathered by a poll already or still in a buffer, let
// go of their closures, so that such an object does not keep itself alive after the shutdown.
TEST_F(EventDispatcherTest, ShutdownReleasesTheClosuresOfTheEventsItDrops)
{
    struct Owner
    {
        std::vector<ScheduledEventPtr> events;
    };
    auto owner = std::make_shared<Owner>();
    const std::weak_ptr<Owner> watched = owner;
    owner->events.push_back(dispatcher.scheduleEvent([owner] {}, 500));
    owner->events.push_back(dispatcher.cycleEvent([owner] {}, 500));
    dispatcher.poll();
    owner->events.push_back(dispatcher.scheduleEvent([owner] {}, 500));
    owner->events.push_back(dispatcher.cycleEvent([owner] {}, 500));
    dispatcher.shutdown();

    for (const ScheduledEventPtr& event : owner->events) {
        EXPECT_FALSE(event->hasCallback());
        EXPECT_FALSE(event->isExecuted());
    }
    owner.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(MainDispatcher, MainThreadPostsRunAtOnceOtherThreadsWaitForThePoll)
{
    if (g_mainDispatcher.bufferCount() == 0)
        g_mainDispatcher.init();
    ASSERT_EQ(static_cast<int16_t>(stdext::getThreadId()), g_mainThreadId);

    std::vector<std::string> trace;
    EventPtr direct = g_mainDispatcher.addSharedEvent([&] { trace.push_back("main"); });
    EXPECT_EQ(trace, std::vector<std::string>{"main"});
    EXPECT_FALSE(direct->isExecuted());
    EXPECT_FALSE(direct->isCanceled());
    g_mainDispatcher.addEvent([&] { trace.push_back("main native"); });
    EXPECT_EQ(trace, (std::vector<std::string>{"main", "main native"}));

    EventPtr posted;
    std::thread other([&] {
        posted = g_mainDispatcher.addSharedEvent([&] { trace.push_back("other"); });
        g_mainDispatcher.addEvent([&] { trace.push_back("other native"); });
    });
    other.join();
    EXPECT_EQ(trace.size(), 2u);
    g_mainDispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"main", "main native", "other", "other native"}));
    EXPECT_TRUE(posted->isExecuted());

    // Only the main dispatcher has the run-at-once rule.
    EventDispatcher plain;
    plain.init();
    plain.addEvent([&] { trace.push_back("plain"); });
    EXPECT_EQ(trace.size(), 4u);
    plain.poll();
    EXPECT_EQ(trace.size(), 5u);

    EXPECT_THROW(g_mainDispatcher.addEvent(nullptr), std::bad_function_call);
    EXPECT_THROW(g_mainDispatcher.addSharedEvent(nullptr), std::bad_function_call);
}

// Posting threads race each other and the poller; every event must run exactly once, and
// the events of one thread in their posting order, native and shared posts alike.
TEST_F(EventDispatcherTest, PostsFromManyThreadsWhilePollingAllRunInOrder)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 5000;
    std::vector<int> lastSeen(kThreads, -1);
    std::vector<int> counts(kThreads * 3, 0);
    bool ordered = true;
    std::atomic<int> finished{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto check = [&, t, i] {
                    ordered = ordered && lastSeen[t] < i;
                    lastSeen[t] = i;
                    ++counts[t];
                };
                if (i % 2 == 0)
                    dispatcher.addEvent(check);
                else
                    dispatcher.addSharedEvent(check);
                if (i % 10 == 0)
                    dispatcher.scheduleEvent([&, t] { ++counts[kThreads + t]; }, 0);
                if (i % 10 == 5)
                    dispatcher.deferEvent([&, t] { ++counts[2 * kThreads + t]; });
            }
            finished.fetch_add(1);
        });
    }
    while (finished.load() < kThreads)
        dispatcher.poll();
    for (std::thread& poster : posters)
        poster.join();
    dispatcher.poll();

    EXPECT_TRUE(ordered);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(counts[t], kPerThread);
        EXPECT_EQ(counts[kThreads + t], kPerThread / 10);
        EXPECT_EQ(counts[2 * kThreads + t], kPerThread / 10);
    }
}

TEST(WorkerPoolSize, ClampsHardwareThreadsMinusOneBetweenTwoAndTwelve)
{
    const std::pair<int, unsigned> cases[] = {{0, 2},   {1, 2},   {2, 2},   {3, 2},   {4, 3},   {8, 7},
                                              {13, 12}, {14, 12}, {64, 12}, {128, 12}, {129, 12}, {260, 12}};
    for (const auto& [hardware, workers] : cases) {
        SCOPED_TRACE(hardware);
        EXPECT_EQ(WorkerPool::threadCountFor(hardware), workers);
    }
}
