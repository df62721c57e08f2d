#pragma once

#include "engine/core/Event.h"

#include <cstdint>

// An event due at a time of the frame clock g_clock: run once (scheduleEvent) or every delay
// milliseconds until cancelled (cycleEvent). Built by the posting thread, processed and
// re-queued by the thread that polls its dispatcher; shared with the poster and scripts.
class ScheduledEvent : public Event
{
public:
    // Due at the g_clock milliseconds of this moment plus `delay` (negative: already due).
    // `maxCycles` is the number of runs allowed, 0 for no limit.
    ScheduledEvent(std::function<void()> callback, int delay, int maxCycles);

    // One due processing, counted in cyclesExecuted whatever happens: a cancelled event drops
    // its callback, a spent one too, otherwise the callback runs. Exceptions pass through.
    void execute() override;

    // Moves the due time one period on when the event may run again; otherwise releases it.
    bool nextCycle();

    int ticks() const { return static_cast<int>(static_cast<uint32_t>(m_ticks)); }
    int64_t dueTicks() const { return m_ticks; }
    int remainingTicks() const;
    int delay() const { return m_delay; }
    int cyclesExecuted() const { return m_cyclesExecuted; }
    int maxCycles() const { return m_maxCycles; }

    bool cyclesRemain() const { return m_maxCycles == 0 || m_cyclesExecuted < m_maxCycles; }
    // Releases the callback, freeing what the closure holds.
    void release() { m_callback = nullptr; }
    // Adds one period to the due time.
    void advance() { m_ticks += m_delay; }
    // From the event's own callback: the next period counts from now rather than from the due time
    // just passed, as for a one-shot event scheduled again from there, without making one.
    void restartPeriod();

private:
    int64_t m_ticks;
    int m_delay;
    int m_maxCycles;
    int m_cyclesExecuted = 0;
};
