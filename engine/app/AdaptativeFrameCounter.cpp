/*
 * Paces a loop and measures its rate from one call per frame. update sleeps first, then stamps the
 * frame's end and counts the frame, so the sleep belongs to the frame that ends with it. The
 * TimeSource is held by plain pointer and must outlive the counter.
 */
#include "engine/app/AdaptativeFrameCounter.h"

#include "engine/core/Clock.h"

#include <cerrno>
#include <ctime>

namespace {

class RealTime final : public AdaptativeFrameCounter::TimeSource
{
public:
    int64_t micros() override { return stdext::micros(); }
    int64_t millis() override { return stdext::millis(); }
    void sleepMicros(int64_t micros) override
    {
        timespec remaining{static_cast<time_t>(micros / 1'000'000), static_cast<long>(micros % 1'000'000) * 1000};
        // A signal cuts the sleep short; the rest is slept. Any other failure ends it.
        while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
        }
    }
};

} // namespace

AdaptativeFrameCounter::TimeSource& AdaptativeFrameCounter::realTime()
{
    static RealTime time;
    return time;
}

AdaptativeFrameCounter::AdaptativeFrameCounter(TimeSource& time) :
    m_time(&time), m_lastFpsUpdate(static_cast<uint32_t>(time.millis())), m_lastFrame(time.micros())
{}

bool AdaptativeFrameCounter::update()
{
    const uint16_t target = getTargetFps();
    // A non-zero target outranks the maximum; with both zero there is no sleep.
    const uint16_t limit = target != 0 ? target : getMaxFps();
    if (limit != 0) {
        const auto elapsed = static_cast<int32_t>(m_time->micros() - m_lastFrame);
        // At a limit of 60 a frame gets 16,666 us, so after 4,000 us of work the sleep is 16,666 -
        // 4,000 - 1,000 = 11,666 us.
        const int32_t sleep = 1'000'000 / int32_t(limit) - elapsed - 1000;
        if (sleep > 0)
            m_time->sleepMicros(sleep < MaxSleepMicros ? sleep : MaxSleepMicros);
    }

    m_lastFrame = m_time->micros();
    ++m_frameCount;
    if (m_frameCount == getFps())
        return false;

    const auto now = static_cast<uint32_t>(m_time->millis());
    // The unsigned difference stays right when the 32-bit millisecond count wraps.
    if (uint32_t(now - m_lastFpsUpdate) > 1000) {
        m_lastFpsUpdate = now;
        m_fps.store(m_frameCount, std::memory_order_relaxed);
        m_frameCount = 0;
        return true;
    }
    return false;
}
