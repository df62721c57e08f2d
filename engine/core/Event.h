#pragma once

#include "engine/core/LuaObject.h"
#include "engine/core/declarations.h"

#include <functional>

// A unit of work posted to an EventDispatcher that its poster keeps: run once at the
// dispatcher's next poll, or cancelled before. Created by the posting thread, run and cancelled
// on the polling thread; shared with the poster and with scripts, which see it as an object.
// Posts that nobody keeps are queued as bare closures and build no Event.
class Event : public LuaObject
{
public:
    Event() = default;
    explicit Event(std::function<void()> callback) : m_callback(std::move(callback)) {}
    ~Event() override = default;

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
