#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// What WebSocket sessions have reported and their receiver has not taken yet, counted in bytes:
// each message costs its payload and the event that carries it. The sessions (all on one thread)
// stop taking frames while the backlog is over the budget and leave a wake-up; the receiver takes
// each message on its own thread, and the take that brings the backlog down to half the budget
// makes the calls, once each. So what waits for a slow receiver stays within the budget and one
// frame, and a receiver that keeps up never makes a session wait.
class WebsocketBacklog
{
public:
    static constexpr std::size_t DefaultBudget = 4u << 20;
    // What a message costs beyond its payload: the queued event, its closure and the buffer's own
    // allocation.
    static constexpr std::size_t MessageCost = 128;

    explicit WebsocketBacklog(std::size_t budget = DefaultBudget) : m_budget(static_cast<int64_t>(budget)) {}
    WebsocketBacklog(const WebsocketBacklog&) = delete;
    WebsocketBacklog& operator=(const WebsocketBacklog&) = delete;

    static constexpr std::size_t cost(std::size_t payload) { return payload + MessageCost; }

    // Sessions' thread: messages of this total cost have been reported. A session may count a
    // batch once it has reported it; the receiver's takes of it may come first.
    void add(std::size_t cost) { m_held += static_cast<int64_t>(cost); }
    // Receiver's thread: a message of this cost has been taken.
    void take(std::size_t cost);
    // Sessions' thread: false while the backlog is within the budget. Otherwise true, and `wake`
    // is called once the backlog has come down to half the budget, on the thread of the take that
    // brought it there, unless cancel(waiter) runs first.
    bool mustWait(const void* waiter, std::function<void()> wake);
    // Drops the wake-up `waiter` left; once this returns, it is not called.
    void cancel(const void* waiter);

    std::size_t held() const { return static_cast<std::size_t>(std::max<int64_t>(m_held, 0)); }
    std::size_t budget() const { return static_cast<std::size_t>(m_budget); }

private:
    const int64_t m_budget;
    // Below zero for a moment when a batch is taken before it is counted.
    std::atomic<int64_t> m_held{0};
    // Set while wake-ups wait; the mutex guards m_wakes and the calls.
    std::atomic<bool> m_waiting{false};
    std::mutex m_mutex;
    std::vector<std::pair<const void*, std::function<void()>>> m_wakes;
};
