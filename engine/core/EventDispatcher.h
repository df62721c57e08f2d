#pragma once

#include "engine/core/Event.h"
#include "engine/core/ScheduledEvent.h"
#include "engine/core/ThreadId.h"
#include "engine/core/declarations.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Queue of closures polled by exactly one thread at a time. Any thread may post into its own
// per-thread buffer under a one-byte spin lock; the poller gathers the buffers and runs
// immediate events, then due scheduled and cycle events in due order, then deferred events
// until none are left. Native posts that nobody looks at again are stored as bare closures;
// an Event object is built only for callers that keep it (scripts among them).
// Globals: g_dispatcher (logic thread), g_textDispatcher, g_mainDispatcher.
class EventDispatcher
{
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // One buffer per pool thread (kept by a second call); enables after a shutdown. Nothing may be posted before.
    void init();
    // Runs the pending immediate events (and what they post), disables, cancels the scheduled and
    // cycle events (releasing their closures) and drops everything else. Immediate events that
    // other threads post while it runs are dropped.
    void shutdown();

    // Queues the callback for the next poll; on g_mainDispatcher called on the main thread it
    // runs at once instead. No Event is built, so nothing can cancel it.
    void addEvent(std::function<void()> callback);
    // The same, returning the queued event for callers that keep it to cancel or look at it;
    // scripts post through this one. On a disabled dispatcher, and in the run-at-once case, the
    // event returned was never queued and reports neither executed nor cancelled.
    EventPtr addSharedEvent(std::function<void()> callback);
    void deferEvent(std::function<void()> callback);
    ScheduledEventPtr scheduleEvent(std::function<void()> callback, int delay);
    ScheduledEventPtr cycleEvent(std::function<void()> callback, int period);

    void poll();

    bool isDisabled() const { return m_disabled; }
    std::size_t bufferCount() const { return m_buffers.size(); }
    // How many events the polls have run so far (immediate, scheduled and deferred); a poller
    // that keeps what it derived from the state its events change compares it. Poller only.
    uint64_t ranCount() const { return m_ranCount; }
    // How many scheduled and cycle events the ordered list holds (those gathered by the polls so
    // far and not yet due), cancelled ones not yet dropped among them. Poller only.
    std::size_t scheduledEventCount() const;

private:
    struct ThreadBuffer;

    // The pending scheduled events in due order (a B-tree of their due times, defined with the
    // dispatcher's code); allocated once with the dispatcher.
    struct ScheduledList;

    ThreadBuffer* callerBuffer() const;
    bool runsAtOnce() const;
    void queueEvent(std::function<void()>&& callback);
    void gatherEvents(ThreadBuffer& buffer);
    void gatherScheduledEvents(ThreadBuffer& buffer);
    void gatherDeferredEvents(ThreadBuffer& buffer);
    void dropUnheldCancelledEvents();
    void runImmediateEvents();
    void runScheduledEvents();

    bool m_disabled = false;
    // The thread running shutdown, the only one whose posts are still taken; kNoThreadId otherwise.
    std::atomic<uint16_t> m_shuttingDownThread{stdext::kNoThreadId};
    uint64_t m_ranCount = 0;
    std::vector<std::unique_ptr<ThreadBuffer>> m_buffers;
    // Immediate and deferred events are bare closures; a shared Event is queued as a closure
    // that executes it, so both kinds keep one posting order.
    std::vector<std::function<void()>> m_eventList;
    std::vector<std::function<void()>> m_deferredEventList;
    std::unique_ptr<ScheduledList> m_scheduledEventList;
    // The due events of the scheduled phase, taken out of the ordered list before they run.
    std::vector<ScheduledEventPtr> m_dueEvents;
};

extern EventDispatcher g_dispatcher;
extern EventDispatcher g_textDispatcher;
extern EventDispatcher g_mainDispatcher;
