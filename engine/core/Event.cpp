#include "engine/core/Event.h"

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
