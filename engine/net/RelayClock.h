#pragma once

#include <chrono>

// The clock of the relay's elapsed times (ping round trips, link and session time-outs): the
// steady clock, which a wall-clock change cannot move, plus an offset that only tests move
// forward to reach a time-out without waiting for it. Read on the relay thread, moved from any.
namespace relayclock {

using TimePoint = std::chrono::steady_clock::time_point;

TimePoint now();
void skip(std::chrono::milliseconds amount);

// Whole milliseconds from `since` to now, truncated.
int64_t millisSince(TimePoint since);

} // namespace relayclock
