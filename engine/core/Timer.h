#pragma once

#include <cstdint>

// Millisecond stopwatch on top of the frame clock g_clock: it advances only when g_clock is
// updated. Plain value; used on whichever thread owns it.
class Timer
{
public:
    Timer() { restart(); }

    void restart(int unused = 0);
    int64_t ticksElapsed() const;

    // Marks the timer stopped; it keeps its start until the next restart.
    void stop() { m_stopped = true; }
    // Moves the start `ms` milliseconds into the past, so that ticksElapsed reads that much more
    // (a negative count moves it forward). The stopped flag is left as it is.
    void moveStartBack(int64_t ms) { m_startTicks -= ms; }

    int64_t startTicks() const { return m_startTicks; }
    bool isStopped() const { return m_stopped; }

private:
    int64_t m_startTicks = 0;
    bool m_stopped = false;
};
