#pragma once

#include <atomic>
#include <cstdint>

namespace stdext {

// Time since the program start, read from the system clock on every call; truncated toward zero.
int64_t micros();
int64_t millis();

} // namespace stdext

// The frame clock: the elapsed program time cached once per loop iteration, so that everything
// done in one frame or logic step sees the same "now". Written by the main thread (each frame)
// and the logic thread (twice per poll); any thread may read. The one instance is g_clock.
class Clock
{
public:
    constexpr Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    void update();

    int64_t micros() const { return m_currentMicros.load(); }
    int64_t millis() const { return m_currentMillis.load(); }
    float seconds() const { return m_currentSeconds.load(); }

    int64_t realMicros() const { return stdext::micros(); }
    int64_t realMillis() const { return stdext::millis(); }

    // Stores the three fields as update() would at `elapsedMicros` since program start.
    // update() passes the live value; tests drive the clock through it.
    void setMicros(int64_t elapsedMicros);

private:
    std::atomic<int64_t> m_currentMicros{0};
    std::atomic<int64_t> m_currentMillis{0};
    std::atomic<float> m_currentSeconds{0.0f};
};

extern constinit Clock g_clock;
