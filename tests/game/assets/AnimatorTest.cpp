#include "game/assets/Animator.h"

#include "engine/core/Clock.h"
#include "engine/core/Timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Durations = std::vector<Animator::PhaseDuration>;

// Every case drives g_clock by hand; the animator reads nothing else.
class AnimatorTest : public testing::Test
{
protected:
    void SetUp() override { at(0); }
    void TearDown() override { at(0); }

    static void at(int64_t millis) { g_clock.setMicros(millis * 1000); }

    // The phases getPhase answers at each of the times.
    static std::vector<int> phasesAt(Animator& animator, const std::vector<int64_t>& times)
    {
        std::vector<int> phases;
        for (int64_t t : times) {
            at(t);
            phases.push_back(animator.getPhase());
        }
        return phases;
    }
};

// The time overshot in one phase is taken from the next.
TEST_F(AnimatorTest, OvershootIsCarriedIntoTheNextPhase)
{
    Animator animator({{100, 100}, {200, 200}}, true, 0, 0);
    // The first evaluation leaves phase 0 at once (nothing was entered at creation); the next wrap
    // enters phase 0 with its full 100 ms at 200.
    EXPECT_EQ(phasesAt(animator, {1, 200}), (std::vector<int>{1, 0}));
    EXPECT_EQ(animator.getCurrentDuration(), 100);

    at(350);
    EXPECT_EQ(animator.getPhase(), 1);
    EXPECT_EQ(animator.getCurrentDuration(), 150);
    at(360);
    EXPECT_EQ(animator.getPhase(), 1);
    EXPECT_EQ(animator.getCurrentDuration(), 140);
}

TEST_F(AnimatorTest, SameMillisecondAnswersTheSamePhaseWithoutAdvancing)
{
    Animator animator({{10, 10}, {10, 10}}, true, 0, 0);
    at(1);
    const int first = animator.getPhase();
    const int left = animator.getCurrentDuration();
    EXPECT_EQ(animator.getPhase(), first);
    EXPECT_EQ(animator.getCurrentDuration(), left);
}

TEST_F(AnimatorTest, AsynchronousAnimatorFarBehindStepsOnePhase)
{
    Animator animator({{100, 100}, {100, 100}, {100, 100}}, true, 0, 0);
    EXPECT_EQ(phasesAt(animator, {1, 5000, 9000}), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(animator.getCurrentDuration(), 0);
}

TEST_F(AnimatorTest, CountedLoopStopsInTheLastPhase)
{
    Animator animator({{100, 100}, {100, 100}, {100, 100}}, true, 1, 0);
    // 0 at creation; 1 and 2 follow, then the run is over.
    EXPECT_EQ(phasesAt(animator, {1, 101, 201, 301, 401, 5000}), (std::vector<int>{1, 2, 2, 2, 2, 2}));
    EXPECT_TRUE(animator.isComplete());

    Animator twice({{100, 100}, {100, 100}}, true, 2, 0);
    EXPECT_EQ(phasesAt(twice, {1, 101, 201, 301, 401}), (std::vector<int>{1, 0, 1, 1, 1}));
    EXPECT_EQ(twice.getCurrentLoop(), 1);
    EXPECT_TRUE(twice.isComplete());
}

TEST_F(AnimatorTest, SinglePhaseAnimationCompletes)
{
    Animator endless({{100, 100}}, true, 0, 0);
    EXPECT_EQ(phasesAt(endless, {1, 500}), (std::vector<int>{0, 0}));
    EXPECT_TRUE(endless.isComplete());

    // Back and forth over one phase has nowhere to go either.
    Animator pingPong({{100, 100}}, true, -1, 0);
    EXPECT_EQ(phasesAt(pingPong, {1, 500}), (std::vector<int>{0, 0}));
    EXPECT_TRUE(pingPong.isComplete());
}

TEST_F(AnimatorTest, PingPongTurnsAtBothEnds)
{
    Animator animator({{100, 100}, {100, 100}, {100, 100}}, true, -1, 0);
    EXPECT_EQ(phasesAt(animator, {1, 101, 201, 301, 401, 501, 601, 701}), (std::vector<int>{1, 2, 1, 0, 1, 2, 1, 0}));
    EXPECT_FALSE(animator.isComplete());
}

// After a long pause a synchronous animator shows the phase the clock time selects.
TEST_F(AnimatorTest, SynchronousAnimatorRealignsWithTheClock)
{
    Animator animator({{100, 100}, {200, 200}, {300, 300}}, false, 0, 0);
    // 1 ms in: the overshoot fits into phase 1.
    at(1);
    EXPECT_EQ(animator.getPhase(), 1);
    // 6000 + 350 is 350 into the 600 ms run: phase 2 (spanning 300..600) with 250 ms left, where an
    // asynchronous animator would only have stepped to phase 2 with nothing left.
    at(6350);
    EXPECT_EQ(animator.getPhase(), 2);
    EXPECT_EQ(animator.getCurrentDuration(), 250);
    at(12050);
    EXPECT_EQ(animator.getPhase(), 0);
    EXPECT_EQ(animator.getCurrentDuration(), 50);
}

// Phases of 0 ms leave no run to align with; the realignment divided by zero.
TEST_F(AnimatorTest, SynchronousAnimatorOfZeroDurationsStepsAsAnAsynchronousOne)
{
    Animator animator({{0, 0}, {0, 0}, {0, 0}}, false, 0, 0);
    EXPECT_EQ(phasesAt(animator, {5, 10, 15, 20}), (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(animator.getCurrentDuration(), 0);
}

TEST_F(AnimatorTest, RandomDurationsStayWithinTheirBounds)
{
    // Bounds given either way round.
    Animator animator({{10, 30}, {30, 10}}, true, 0, 0);
    at(1);
    animator.getPhase();
    int64_t now = 1;
    for (int step = 0; step < 200; ++step) {
        const int left = animator.getCurrentDuration();
        EXPECT_GE(left, 9); // the 1 ms of the first step comes off the first draw
        EXPECT_LE(left, 30);
        now += left;
        at(now);
        animator.getPhase();
    }

    // A random start phase is one of the phases.
    for (int i = 0; i < 50; ++i) {
        Animator randomStart({{1, 1}, {1, 1}, {1, 1}}, true, 0, -1);
        at(0);
        EXPECT_LT(randomStart.getPhase(), 3);
    }
}

TEST_F(AnimatorTest, PhaseAtTimerUsesMaximumDurationsOverTheSpeedFactor)
{
    Animator animator({{10, 100}, {10, 200}, {10, 300}}, true, 0, 0);
    Timer timer;
    struct Case
    {
        int64_t elapsed;
        float speed;
        int phase;
    };
    const Case cases[] = {
        {0, 1.0f, 0},
        {99, 1.0f, 0},
        {100, 1.0f, 1},
        {299, 1.0f, 1},
        {300, 1.0f, 2},
        {599, 1.0f, 2},
        {49, 2.0f, 0},
        {50, 2.0f, 1},
        {149, 2.0f, 1},
        {150, 2.0f, 2},
        {299, 2.0f, 2},
        // 100 / 3 is cut to 33, then (33 + 66.7) to 99.
        {32, 3.0f, 0},
        {33, 3.0f, 1},
        {98, 3.0f, 1},
        {99, 3.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsed) + " at " + std::to_string(c.speed));
        at(1000);
        timer.restart();
        at(1000 + c.elapsed);
        EXPECT_EQ(animator.getPhaseAt(timer, c.speed), c.phase);
        EXPECT_EQ(timer.startTicks(), 1000);
    }

    // Past the whole sequence: the last phase, and the timer starts again.
    at(1000);
    timer.restart();
    timer.stop();
    at(1600);
    EXPECT_EQ(animator.getPhaseAt(timer, 1.0f), 2);
    EXPECT_EQ(timer.startTicks(), 1600);
    EXPECT_FALSE(timer.isStopped());
    EXPECT_EQ(animator.getPhaseAt(timer, 1.0f), 0);
}

} // namespace
