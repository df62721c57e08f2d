#include "engine/net/HttpProgress.h"

#include "engine/net/HttpResult.h"

bool HttpProgress::count(int32_t bytes, int64_t now, HttpResult& result)
{
    m_receivedBytes += bytes;
    m_bytesSinceProgress += bytes;
    if (now <= m_nextProgressTime)
        return false;

    // The window began at the last report (m_nextProgressTime - 100), so the divisor is never below 101.
    result.speed =
        static_cast<int32_t>(static_cast<int64_t>(m_bytesSinceProgress) / (now - m_nextProgressTime + Spacing));
    if (result.size >= 1)
        result.progress = static_cast<int32_t>(static_cast<double>(m_receivedBytes) / result.size * 100.0);
    else
        result.progress = m_receivedBytes > WholeWithoutSize ? 100 : m_receivedBytes / 1024;
    m_bytesSinceProgress = 0;
    return true;
}
