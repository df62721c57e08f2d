#include "engine/core/Event.h"

Event::Event(Event&& other) noexcept :
    m_callback(std::move(other.m_callback)),
    m_canceled(other.m_canceled),
    m_executed(other.m_executed)
{
    other.m_callback = nullptr;
}

Event& Event::operator=(Event&& other) noexcept
{
    if (this == &other)
        return *this;
    m_callback = std::move(other.m_callback);
    other.m_callback = nullptr;
    m_canceled = other.m_canceled;
    m_executed = other.m_executed;
    return *this;
}

void Event::invoke()
{
    struct Running
    {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_running);
    m_callback();
}

void Event::execute()
{
    if (!m_canceled && !m_executed && m_callback) {
        try {
            invoke();
        } catch (...) {
            m_executed = true;
            m_callback = nullptr;
            throw;
        }
        m_executed = true;
    }
    m_callback = nullptr;
}

void Event::cancel()
{
    m_canceled = true;
    // Destroying the closure while it runs would pull its captures from under it; the run's
    // end releases it instead.
    if (!m_running)
        m_callback = nullptr;
}
