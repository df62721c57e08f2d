#include "engine/net/WebsocketBacklog.h"

void WebsocketBacklog::take(std::size_t cost)
{
    const int64_t left = m_held.fetch_sub(static_cast<int64_t>(cost)) - static_cast<int64_t>(cost);
    // The backlog is written before the flag is read, and a waiting session sets the flag before
    // it reads the backlog: of a take and a wait that cross, one sees the other.
    if (left > m_budget / 2 || !m_waiting.load())
        return;
    const std::lock_guard lock(m_mutex);
    m_waiting = false;
    // Called under the lock, so that a cancel that returned has no call still under way.
    for (auto& [waiter, wake] : m_wakes)
        wake();
    m_wakes.clear();
}

bool WebsocketBacklog::mustWait(const void* waiter, std::function<void()> wake)
{
    if (m_held <= m_budget)
        return false;
    {
        const std::lock_guard lock(m_mutex);
        m_wakes.emplace_back(waiter, std::move(wake));
        m_waiting = true;
    }
    if (m_held > m_budget / 2)
        return true;
    // The receiver took enough meanwhile; unless its take has made the call already, the wait is
    // called off here.
    const std::lock_guard lock(m_mutex);
    const auto own =
        std::find_if(m_wakes.begin(), m_wakes.end(), [waiter](const auto& entry) { return entry.first == waiter; });
    if (own == m_wakes.end())
        return true;
    m_wakes.erase(own);
    m_waiting = !m_wakes.empty();
    return false;
}

void WebsocketBacklog::cancel(const void* waiter)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_wakes, [waiter](const auto& entry) { return entry.first == waiter; });
    m_waiting = !m_wakes.empty();
}
