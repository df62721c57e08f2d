#include "engine/app/AdaptativeFrameCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

// A clock that moves only when told to or when the counter sleeps on it.
class DrivenTime final : public AdaptativeFrameCounter::TimeSource
{
public:
    int64_t micros() override { return m_micros; }
    int64_t millis() override { return m_micros / 1000; }
    void sleepMicros(int64_t micros) override
    {
        sleeps.push_back(micros);
        m_micros += micros;
    }
    void advance(int64_t micros) { m_micros += micros; }
    void set(int64_t micros) { m_micros = micros; }

    std::vector<int64_t> sleeps;

private:
    int64_t m_micros = 0;
};

} // namespace

TEST(AdaptativeFrameCounter, SleepsTheRestOfTheFramesShareLessOneMillisecond)
{
    struct Case
    {
        uint16_t target;
        uint16_t max;
        int64_t frameMicros;
        int64_t expectedSleep; // 0: none
    };
    const Case cases[] = {
        {60, 0, 5'000, 10'666},        // 1'000'000 / 60 - 5'000 - 1'000
        {0, 144, 0, 5'944},            // the maximum applies without a target
        {60, 144, 0, 15'666},          // the target wins over the maximum
        {0, 0, 0, 0},                  // no limit: never sleeps
        {60, 0, 20'000, 0},            // a frame longer than its share
        {60, 0, 15'666, 0},            // exactly the share less one millisecond: nothing left
        {60, 0, 15'665, 1},            // one microsecond left
        {1, 0, -5'000'000, 1'000'000}, // a clock stepped back: at most one second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << " max " << c.max << " frame " << c.frameMicros);
        DrivenTime time;
        time.set(10'000'000);
        AdaptativeFrameCounter counter(time);
        counter.setTargetFps(c.target);
        counter.setMaxFps(c.max);
        time.advance(c.frameMicros);
        counter.update();
        if (c.expectedSleep == 0)
            EXPECT_TRUE(time.sleeps.empty());
        else
            EXPECT_EQ(time.sleeps, std::vector<int64_t>{c.expectedSleep});
    }
}

// A period closes on the first frame after more than 1000 ms whose count differs from the last
// rate: 60 frames per 1000.2 ms with a last rate of 60 close on the 61st frame, which reports 61.
TEST(AdaptativeFrameCounter, ClosesAPeriodAfterMoreThanOneSecond)
{
    DrivenTime time;
    AdaptativeFrameCounter counter(time);
    counter.setTargetFps(0);

    int frames = 0;
    while (!counter.update()) {
        time.advance(10'000);
        ++frames;
    }
    EXPECT_EQ(frames, 101); // the 102nd frame, at 1010 ms, is the first after more than a second
    EXPECT_EQ(counter.getFps(), 102);

    // Bring the rate to 60 with a period of exactly 60 frames over 1001.4 ms.
    for (int i = 0; i < 60; ++i) {
        time.advance(16'690);
        const bool closed = counter.update();
        EXPECT_EQ(closed, i == 59) << "frame " << i + 1;
    }
    ASSERT_EQ(counter.getFps(), 60);

    // Steady 60 frames per 1000.2 ms.
    int closedAt = 0;
    for (int i = 1; i <= 70 && closedAt == 0; ++i) {
        time.advance(16'670);
        if (counter.update())
            closedAt = i;
    }
    EXPECT_EQ(closedAt, 61);
    EXPECT_EQ(counter.getFps(), 61);
}

namespace {

// The real clock, recording for each sleep how long it was asked for and how long it took.
class MeasuredRealTime final : public AdaptativeFrameCounter::TimeSource
{
public:
    int64_t micros() override { return AdaptativeFrameCounter::realTime().micros(); }
    int64_t millis() override { return AdaptativeFrameCounter::realTime().millis(); }
    void sleepMicros(int64_t micros) override
    {
        const int64_t start = this->micros();
        AdaptativeFrameCounter::realTime().sleepMicros(micros);
        const int64_t took = this->micros() - start;
        lateMicros += std::max<int64_t>(0, took - micros);
        shortest = std::min(shortest, took - micros);
        bestLateness = std::min(bestLateness, double(took - micros) / double(micros));
    }
    int64_t lateMicros = 0;
    // The least a sleep took beyond what was asked (negative: it ended early).
    int64_t shortest = INT64_MAX;
    // The least lateness of any sleep, as a share of what it asked for.
    double bestLateness = 1e9;
};

} // namespace

// On the real clock the sleep rule holds a loop whose frames take 5 ms at its target over 3 seconds:
// a sleep rule that forgot the time already spent, or slept in the wrong unit, leaves the band. A
// busy machine wakes the loop late from its pacing sleeps, which no sleep rule can undo, so the slow
// bound leaves their overrun out; the sleeps themselves are checked on what load cannot bring about:
// none ends early, and of 180 at least one ends within half its length again. A sleep that takes
// three times what it was asked (27.9 frames per second) is late by twice its length every time.
TEST(AdaptativeFrameCounter, RealTimeLoopKeepsSixtyFramesPerSecondWithinTenPercent)
{
    MeasuredRealTime time;
    AdaptativeFrameCounter counter(time);
    counter.setTargetFps(60);
    counter.resetLastFrame();

    const int64_t start = time.micros();
    int frames = 0;
    int64_t elapsed = 0;
    while (elapsed < 3'000'000) {
        // The frame's work waits instead of computing; a late end of it is the rule's to absorb.
        AdaptativeFrameCounter::realTime().sleepMicros(5000);
        counter.update();
        ++frames;
        elapsed = time.micros() - start;
    }
    const double rate = frames * 1e6 / double(elapsed);
    const double onTimeRate = frames * 1e6 / double(elapsed - time.lateMicros);
    EXPECT_LE(rate, 66.0);
    EXPECT_GE(onTimeRate, 54.0) << "measured " << rate << " with sleeps " << time.lateMicros << " us late";
    EXPECT_GE(time.shortest, 0) << "a pacing sleep ended early";
    EXPECT_LT(time.bestLateness, 0.5) << "every pacing sleep overran by half its length or more";
}
