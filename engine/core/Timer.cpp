#include "engine/core/Timer.h"

#include "engine/core/Clock.h"

// The argument only keeps the call shape of the script API; every caller passes 0 and it has
// no effect.
void Timer::restart(int)
{
    m_startTicks = g_clock.millis();
    m_stopped = false;
}

int64_t Timer::ticksElapsed() const { return g_clock.millis() - m_startTicks; }
