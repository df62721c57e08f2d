#pragma once

#include "engine/net/declarations.h"

#include <cstdint>

// The progress clock of one HTTP body: counts the bytes each read brings and, once the clock has
// passed the next report time, fills the result's progress and speed; reports come more than
// 100 ms apart. Owned by its session; HTTP thread only.
class HttpProgress
{
public:
    static constexpr int64_t Spacing = 100;
    // Without a known size the progress is one point per KiB, and 100 above this many bytes.
    static constexpr int32_t WholeWithoutSize = 103423;

    // `now` is the session's construction time: the first report may come at any later moment.
    explicit HttpProgress(int64_t now) : m_nextProgressTime(now) {}

    // Counts `bytes` (the caller keeps the total below 2 GiB). When `now` has passed the next
    // report time, fills `progress` and `speed` of the result from its `size`, starts a new window
    // and answers true: the caller then reports and calls restartAt with the clock read anew.
    bool count(int32_t bytes, int64_t now, HttpResult& result);
    void restartAt(int64_t now) { m_nextProgressTime = now + Spacing; }

    int32_t receivedBytes() const { return m_receivedBytes; }

private:
    int32_t m_receivedBytes = 0;
    int32_t m_bytesSinceProgress = 0;
    int64_t m_nextProgressTime;
};
