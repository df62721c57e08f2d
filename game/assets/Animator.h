#pragma once

#include "engine/core/SpinLock.h"

#include <cstdint>
#include <utility>
#include <vector>

class Timer;

// The timing of one frame group of a thing type: a fixed or random time per phase, an endless,
// counted or back-and-forth loop, and either its own pace (asynchronous) or the clock's, so that
// every object of the type shows the same phase (synchronous). Owned by its thing type. Every
// object of the type asks it, from the logic thread's map preparation and from the pool jobs (the
// interface's widgets) at once, so getPhase advances it under the animator's own lock; the rest is
// fixed at load. Times are g_clock milliseconds.
class Animator
{
public:
    // (minimum, maximum) milliseconds of one phase.
    using PhaseDuration = std::pair<uint16_t, uint16_t>;

    // One phase per duration. A negative start phase starts in a random one; a negative loop count
    // runs back and forth, 0 for ever, n > 0 that many times.
    Animator(std::vector<PhaseDuration> durations, bool async, int8_t loopCount, int8_t startPhase);

    // Advances to the clock's time and answers the current phase. Any drawing thread.
    uint8_t getPhase();
    // The phase `timer` has reached when each phase lasts its maximum divided by `speedFactor`;
    // restarts the timer once the whole sequence has passed. Leaves the animator as it is.
    int getPhaseAt(Timer& timer, float speedFactor) const;

    uint16_t getAnimationPhases() const { return m_animationPhases; }
    uint16_t getMinDuration() const { return m_minDuration; }
    void setMinDuration(uint16_t minDuration) { m_minDuration = minDuration; }
    uint16_t getCurrentDuration() const { return m_currentDuration; }
    uint8_t getCurrentLoop() const { return m_currentLoop; }
    bool isComplete() const { return m_isComplete; }
    bool isAsync() const { return m_async; }
    int8_t getLoopCount() const { return m_loopCount; }
    int8_t getStartPhase() const { return m_startPhase; }
    const std::vector<PhaseDuration>& getPhaseDurations() const { return m_phaseDurations; }

private:
    // A fresh time for the phase: its fixed value, or a random one between its bounds.
    int phaseDuration(int phase) const;
    // The next phase, or -1 when the animation stops here.
    int nextPhase();
    // Moves to the phase the clock time selects within one run of all phases; false when the
    // phases last 0 ms in all.
    bool realignWithClock(int64_t now);
    uint8_t finish(int64_t now);

    // Held while getPhase reads and advances the state below.
    SpinLock m_lock;
    int8_t m_startPhase = 0;
    int8_t m_loopCount = 0;
    uint8_t m_currentLoop = 0;
    uint8_t m_phase = 0;
    uint16_t m_minDuration = 0;
    uint16_t m_currentDuration = 0;
    uint16_t m_animationPhases = 0;
    bool m_isComplete = false;
    bool m_async = false;
    std::vector<PhaseDuration> m_phaseDurations;
    bool m_pingPongBackwards = false;
    int64_t m_lastPhaseTicks = 0;
};
