#include "game/assets/Animator.h"

#include "engine/core/Clock.h"
#include "engine/core/ThreadRandom.h"
#include "engine/core/Timer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

Animator::Animator(std::vector<PhaseDuration> durations, bool async, int8_t loopCount, int8_t startPhase)
    : m_startPhase(startPhase), m_loopCount(loopCount), m_animationPhases(static_cast<uint16_t>(durations.size())),
      m_async(async), m_phaseDurations(std::move(durations))
{
    // A start phase at or past the phase count (a file may hold one) starts in the last phase, so
    // that no phase beyond the group's is ever answered.
    if (m_animationPhases == 0)
        m_phase = 0;
    else if (startPhase >= 0)
        m_phase = static_cast<uint8_t>(std::min<int>(startPhase, m_animationPhases - 1));
    else
        m_phase =
            static_cast<uint8_t>(std::uniform_int_distribution<int>(0, m_animationPhases - 1)(stdext::random_gen()));
}

int Animator::phaseDuration(int phase) const
{
    if (phase < 0 || phase >= static_cast<int>(m_phaseDurations.size()))
        return 0;
    const auto [minimum, maximum] = m_phaseDurations[phase];
    if (minimum == maximum)
        return minimum;
    return std::uniform_int_distribution<int>(std::min(minimum, maximum),
                                              std::max(minimum, maximum))(stdext::random_gen());
}

uint8_t Animator::finish(int64_t now)
{
    m_isComplete = true;
    m_lastPhaseTicks = now;
    return m_phase;
}

int Animator::nextPhase()
{
    if (m_loopCount < 0) {
        // A single phase has nowhere to go back and forth to.
        if (m_animationPhases < 2)
            return -1;
        if (m_pingPongBackwards) {
            if (m_phase == 0) {
                m_pingPongBackwards = false;
                return 1;
            }
            return m_phase - 1;
        }
        if (m_phase + 1 < m_animationPhases)
            return m_phase + 1;
        m_pingPongBackwards = true;
        return m_phase - 1;
    }
    if (m_phase + 1 < m_animationPhases)
        return m_phase + 1;
    if (m_loopCount > 0) {
        if (m_currentLoop >= m_loopCount - 1)
            return -1;
        ++m_currentLoop;
    }
    // A single-phase animation stops after its one phase.
    return m_phase == 0 ? -1 : 0;
}

uint8_t Animator::getPhase()
{
    const std::lock_guard lock(m_lock);
    const int64_t now = g_clock.millis();
    if (now == m_lastPhaseTicks || m_isComplete)
        return m_phase;

    const auto elapsed = static_cast<int32_t>(now - m_lastPhaseTicks);
    if (m_currentDuration > elapsed) {
        m_currentDuration = static_cast<uint16_t>(m_currentDuration - elapsed);
        m_lastPhaseTicks = now;
        return m_phase;
    }

    const int next = nextPhase();
    if (next < 0)
        return finish(now);

    // The time overshot in the old phase is taken from the new one.
    const int remaining = phaseDuration(next) - (elapsed - m_currentDuration);
    if (remaining >= 0) {
        m_phase = static_cast<uint8_t>(next);
        m_currentDuration = static_cast<uint16_t>(remaining);
    } else if (m_async) {
        m_phase = static_cast<uint8_t>(next);
        m_currentDuration = 0;
    } else if (!realignWithClock(now)) {
        // Phases that all last 0 ms leave no clock time to align with: step as an asynchronous one.
        m_phase = static_cast<uint8_t>(next);
        m_currentDuration = 0;
    }
    m_lastPhaseTicks = now;
    return m_phase;
}

bool Animator::realignWithClock(int64_t now)
{
    int64_t total = 0;
    for (int i = 0; i < m_animationPhases; ++i)
        total += phaseDuration(i);
    if (total == 0)
        return false;
    const int64_t target = now % total;
    int64_t spanStart = 0;
    for (int i = 0; i < m_animationPhases; ++i) {
        const int64_t spanEnd = spanStart + phaseDuration(i);
        if (target >= spanStart && target < spanEnd) {
            m_phase = static_cast<uint8_t>(i);
            m_currentDuration = static_cast<uint16_t>(spanEnd - target);
            return true;
        }
        spanStart = spanEnd;
    }
    // The fresh times fell short of the total: the phase stays.
    return true;
}

int Animator::getPhaseAt(Timer& timer, float speedFactor) const
{
    const int64_t elapsed = g_clock.millis() - timer.startTicks();
    float accumulated = 0;
    for (int i = 0; i < m_animationPhases; ++i) {
        accumulated = std::trunc(accumulated + static_cast<float>(m_phaseDurations[i].second) / speedFactor);
        if (accumulated > static_cast<float>(elapsed))
            return i;
    }
    timer.restart();
    return m_animationPhases - 1;
}
