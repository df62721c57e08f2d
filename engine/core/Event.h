#pragma once

#include "engine/core/declarations.h"

#include <functional>

// A unit of work posted to an EventDispatcher: run once at the dispatcher's next poll, or
// cancelled before. Created by the posting thread, run and cancelled on the polling thread.
// Immediate events are shared with the poster (and scripts); deferred ones are held by value.
// Scripts hold events as objects of their own: the script object base class joins here when
// the script engine lands.
class Event
{
public:
    Event() = default;
    explicit Event(std::function<void()> callback) : m_callback(std::move(callback)) {}
    Event(const Event&) = default;
    Event(Event&&) noexcept = default;
    Event& operator=(const Event&) = default;
    Event& operator=(Event&&) noexcept = default;
    virtual ~Event() = default;

    // Runs the callback unless cancelled, already run or empty; then releases it in every case.
    // An exception of the callback passes through, with the event marked executed and released.
    virtual void execute();
    void cancel();

    bool isCanceled() const { return m_canceled; }
    bool isExecuted() const { return m_executed; }
    bool hasCallback() const { return static_cast<bool>(m_callback); }

protected:
    // Runs the callback; a cancel from inside it keeps the closure alive until it returns.
    void invoke();

    std::function<void()> m_callback;
    bool m_canceled = false;
    bool m_executed = false;
    bool m_running = false;
};
