/*
 * Times a callback against g_clock: execute() makes and counts one run, then nextCycle() moves the
 * due time on or drops the callback.
 */
#include "engine/core/ScheduledEvent.h"

#include "engine/core/Clock.h"

ScheduledEvent::ScheduledEvent(std::function<void()> callback, int delay, int maxCycles) :
    Event(std::move(callback)),
    m_ticks(g_clock.millis() + static_cast<int64_t>(delay)),
    m_delay(delay),
    m_maxCycles(maxCycles)
{}

void ScheduledEvent::execute()
{
    if (m_canceled) {
        m_callback = nullptr;
    } else if (m_callback) {
        if (cyclesRemain()) {
            try {
                invoke();
            } catch (...) {
                // Counted here as well, because the rethrow skips the increment at the end.
                m_executed = true;
                ++m_cyclesExecuted;
                throw;
            }
            m_executed = true;
        } else {
            m_callback = nullptr;
        }
    }
    ++m_cyclesExecuted;
}

bool ScheduledEvent::nextCycle()
{
    if (m_callback && !m_canceled && cyclesRemain()) {
        advance();
        return true;
    }
    m_callback = nullptr;
    return false;
}

void ScheduledEvent::restartPeriod()
{
    // nextCycle() adds the delay afterwards: restarted at 1000 with delay 50, the event is due at
    // 1050.
    m_ticks = g_clock.millis();
}

int ScheduledEvent::remainingTicks() const
{
    // Negative once overdue: due at 1000, read at 1030, gives -30.
    return static_cast<int>(static_cast<uint32_t>(m_ticks) - static_cast<uint32_t>(g_clock.millis()));
}
