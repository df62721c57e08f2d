#pragma once

#include <atomic>
#include <cstdint>

// Frame limiter and frame-rate counter of one loop: update, called once at the end of every
// frame, sleeps away what is left of the frame's share of a second and closes a measuring period
// on the first frame after more than a second. The loop's own thread calls update; the limits and
// the rate are atomic, so another thread may set the one and read the other.
class AdaptativeFrameCounter
{
public:
    // Where the counter reads time and sleeps; the real one reads the program clock. Tests drive
    // a clock of their own.
    class TimeSource
    {
    public:
        virtual int64_t micros() = 0;
        virtual int64_t millis() = 0;
        virtual void sleepMicros(int64_t micros) = 0;

    protected:
        ~TimeSource() = default;
    };

    // Reads stdext::micros and stdext::millis; sleeps resume after a signal.
    static TimeSource& realTime();

    explicit AdaptativeFrameCounter(TimeSource& time = realTime());

    // True when a new frame rate has been measured.
    bool update();

    // m_lastFrame becomes now.
    void resetLastFrame() { m_lastFrame = m_time->micros(); }

    uint16_t getFps() const { return m_fps.load(std::memory_order_relaxed); }
    uint16_t getMaxFps() const { return m_maxFps.load(std::memory_order_relaxed); }
    uint16_t getTargetFps() const { return m_targetFps.load(std::memory_order_relaxed); }
    void setMaxFps(uint16_t maxFps) { m_maxFps.store(maxFps, std::memory_order_relaxed); }
    void setTargetFps(uint16_t targetFps) { m_targetFps.store(targetFps, std::memory_order_relaxed); }
    void resetTargetFps() { setTargetFps(0); }

    // The longest pacing sleep, in microseconds.
    static constexpr int32_t MaxSleepMicros = 1'000'000;

private:
    TimeSource* m_time;
    std::atomic<uint16_t> m_maxFps{0};
    std::atomic<uint16_t> m_targetFps{60};
    std::atomic<uint16_t> m_fps{0};
    uint16_t m_frameCount = 0;
    uint32_t m_lastFpsUpdate = 0;
    int64_t m_lastFrame = 0;
};
