/*
 * Measures time as the system clock minus g_programStartNanos and caches it in Clock, so a change
 * of the system time shifts the results too.
 */
#include "engine/core/Clock.h"

#include "engine/core/Globals.h"

#include <chrono>

namespace {

int64_t nanosSinceStart()
{
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return now - g_programStartNanos;
}

} // namespace

namespace stdext {

int64_t micros() { return nanosSinceStart() / 1000; }

int64_t millis() { return nanosSinceStart() / 1000000; }

} // namespace stdext

void Clock::update() { setMicros(stdext::micros()); }

void Clock::setMicros(int64_t elapsedMicros)
{
    // Three separate stores: another thread may briefly see new micros beside old millis. 1999
    // micros give 1 milli.
    m_currentMicros.store(elapsedMicros);
    m_currentMillis.store(m_currentMicros.load() / 1000);
    m_currentSeconds.store(static_cast<float>(m_currentMicros.load()) / 1000000.0f);
}
