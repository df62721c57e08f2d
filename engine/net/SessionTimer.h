#pragma once

#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

// A time-out of an HTTP or WebSocket session. Arming it again or cancelling it makes every
// earlier wait do nothing, including one that had already expired when it was replaced (such a
// wait completes without an error code, so the code alone cannot tell).
class SessionTimer
{
public:
    explicit SessionTimer(asio::io_context& context) : m_timer(context) {}

    // Calls `onExpiry(error)` once `after` has passed, unless the timer is armed or cancelled again
    // first. The handler holds the session, which owns this timer.
    template<typename Handler> void arm(std::chrono::steady_clock::duration after, Handler onExpiry)
    {
        const uint64_t generation = ++m_generation;
        m_timer.expires_after(after);
        m_timer.async_wait([this, generation, onExpiry = std::move(onExpiry)](const std::error_code& error) mutable {
            if (!error && generation == m_generation)
                onExpiry(error);
        });
    }

    void cancel()
    {
        ++m_generation;
        m_timer.cancel();
    }

private:
    asio::steady_timer m_timer;
    uint64_t m_generation = 0;
};
