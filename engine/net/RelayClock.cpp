/*
 * Adds a shared, atomic offset to the steady clock, so one skip() shifts every later now() and the
 * elapsed times that millisSince() takes from it.
 */
#include "engine/net/RelayClock.h"

#include <atomic>

namespace relayclock {

namespace {

std::atomic<int64_t> s_skippedMillis{0};

} // namespace

TimePoint now()
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(s_skippedMillis.load());
}

void skip(std::chrono::milliseconds amount)
{
    s_skippedMillis += amount.count();
}

int64_t millisSince(TimePoint since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - since).count();
}

} // namespace relayclock
