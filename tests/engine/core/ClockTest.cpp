/*
 * Checks the clock, Timer and ScheduledEvent with time set by hand. The timer and the event read
 * the value cached in g_clock, not the running system clock, so their ticks can be predicted
 * exactly. The clock is global and keeps its last value, so a test sets the time it needs before
 * it builds a timer or an event.
 */
#include "engine/core/Clock.h"

#include "engine/core/ScheduledEvent.h"
#include "engine/core/Timer.h"

#include <gtest/gtest.h>

TEST(Clock, UpdateStoresMicrosMillisAndSecondsOfOneInstant)
{
    struct Case
    {
        int64_t micros;
        int64_t millis;
        float seconds;
    };
    // One day is 86400000000 microseconds, more than 32 bits can hold.
    const Case cases[] = {
        {0, 0, 0.0f},
        {1999, 1, 0.001999f}, // truncated toward zero
        {1500000, 1500, 1.5f},
        {86400000000, 86400000, 86400.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.micros);
        g_clock.setMicros(c.micros);
        EXPECT_EQ(g_clock.micros(), c.micros);
        EXPECT_EQ(g_clock.millis(), c.millis);
        EXPECT_FLOAT_EQ(g_clock.seconds(), c.seconds);
    }
}

TEST(Clock, RealReadingsFollowTheSystemClockWhileTheCacheStands)
{
    g_clock.update();
    const int64_t cached = g_clock.micros();
    int64_t real = g_clock.realMicros();
    // Both readings may fall into the same microsecond; waiting for the next one allows the strict
    // comparison below.
    while (real == cached)
        real = g_clock.realMicros();
    EXPECT_GT(real, cached);
    EXPECT_EQ(g_clock.micros(), cached);
    EXPECT_GE(stdext::millis(), g_clock.millis());
    EXPECT_GT(stdext::micros(), 0);
}

TEST(Timer, ElapsedTicksMoveOnlyWithTheFrameClock)
{
    g_clock.setMicros(5000000);
    Timer timer;
    timer.restart(0);
    EXPECT_EQ(timer.startTicks(), 5000);
    EXPECT_FALSE(timer.isStopped());
    EXPECT_EQ(timer.ticksElapsed(), 0);

    // 5250999 microseconds are 5250 whole milliseconds, 250 after the start at 5000. Asking twice
    // shows that reading does not restart the timer.
    g_clock.setMicros(5250999);
    EXPECT_EQ(timer.ticksElapsed(), 250);
    EXPECT_EQ(timer.ticksElapsed(), 250);
}

TEST(Timer, RestartedAtZeroReportsTheWholeProgramTime)
{
    g_clock.setMicros(0);
    Timer timer;
    g_clock.setMicros(42000000);
    EXPECT_EQ(timer.ticksElapsed(), 42000);
}

TEST(Timer, StartMovedBackAddsToTheElapsedTicksUntilTheNextRestart)
{
    g_clock.setMicros(10000000);
    Timer timer;
    timer.stop();
    // The start moves from 10000 to 9300, so 700 ticks have passed at once; -200 moves it on to
    // 9500. Elapsed ticks keep following the clock although the timer is stopped.
    timer.moveStartBack(700);
    EXPECT_EQ(timer.startTicks(), 9300);
    EXPECT_EQ(timer.ticksElapsed(), 700);
    EXPECT_TRUE(timer.isStopped());
    timer.moveStartBack(-200);
    EXPECT_EQ(timer.ticksElapsed(), 500);

    g_clock.setMicros(10040000);
    EXPECT_EQ(timer.ticksElapsed(), 540);
    timer.restart();
    EXPECT_EQ(timer.ticksElapsed(), 0);
}

TEST(ScheduledEvent, DueTimeIsClockMillisPlusDelayWhenBuilt)
{
    struct Case
    {
        int64_t clockMicros;
        int delay;
        int64_t due;
    };
    // A negative delay gives a due time already past: 7000 - 5 = 6995, with -5 ticks remaining.
    const Case cases[] = {
        {0, 250, 250}, // before the first update the clock reads 0
        {7000000, 0, 7000},
        {7000000, -5, 6995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clockMicros << " + " << c.delay);
        g_clock.setMicros(c.clockMicros);
        ScheduledEvent event([] {}, c.delay, 1);
        EXPECT_EQ(event.dueTicks(), c.due);
        EXPECT_EQ(event.ticks(), static_cast<int>(c.due));
        EXPECT_EQ(event.remainingTicks(), c.delay);
        EXPECT_EQ(event.delay(), c.delay);
        EXPECT_EQ(event.cyclesExecuted(), 0);
        EXPECT_FALSE(event.isExecuted());
        EXPECT_FALSE(event.isCanceled());
    }
}

TEST(ScheduledEvent, NextCycleAdvancesWhileCyclesRemainElseReleases)
{
    g_clock.setMicros(0);
    // Both callbacks capture this pointer, so its use count tells whether they have been released.
    // At the end only the test's own reference may be left.
    auto guard = std::make_shared<int>(0);
    // A cycle count of 0 sets no limit: the event goes on to its next due time, from 100 to 200,
    // until it is cancelled.
    ScheduledEvent cycle([guard] {}, 100, 0);
    EXPECT_TRUE(cycle.nextCycle());
    EXPECT_EQ(cycle.dueTicks(), 200);

    ScheduledEvent once([guard] {}, 100, 1);
    once.execute();
    EXPECT_EQ(once.cyclesExecuted(), 1);
    EXPECT_FALSE(once.nextCycle());
    EXPECT_FALSE(once.hasCallback());
    EXPECT_EQ(once.dueTicks(), 100);

    cycle.cancel();
    EXPECT_FALSE(cycle.nextCycle());
    EXPECT_EQ(guard.use_count(), 1);
}
