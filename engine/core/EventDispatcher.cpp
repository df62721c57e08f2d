#include "engine/core/EventDispatcher.h"

#include "engine/core/Clock.h"
#include "engine/core/Globals.h"
#include "engine/core/Logger.h"
#include "engine/core/SpinLock.h"
#include "engine/core/ThreadId.h"
#include "engine/core/WorkerPool.h"

#include <absl/container/btree_set.h>

#include <algorithm>
#include <cassert>
#include <exception>
#include <iterator>
#include <string_view>

namespace {

// Logs why an event failed. The logging can fail in turn (memory exhausted, an output stream that
// throws): the line is then dropped, as the guard's own work must not end the poll either.
// Only native exceptions are caught; anything else goes on to whoever waits for it.
void logEventFailure(std::string_view reason)
{
    try {
        g_logger.error("Event callback failed: {}", reason);
    } catch (const std::exception&) {
    }
}

// Runs one event for the poller. A failing callback must not end the polling thread's loop:
// its exception is logged and the poll goes on with the next event.
template<typename Run>
void runGuarded(Run&& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        logEventFailure(e.what());
    } catch (...) {
        logEventFailure("unknown error");
    }
}

// Runs one queued closure, then releases it (and what it captured) whether or not it threw.
// Empty closures are skipped.
void runClosure(std::function<void()>& callback)
{
    if (!callback)
        return;
    runGuarded(callback);
    callback = nullptr;
}

template<typename T>
void moveInto(std::vector<T>& target, std::vector<T>& source)
{
    // When the source holds more, swapping moves the bigger list for free; what was gathered
    // before then follows the source's events.
    if (source.size() > target.size()) {
        target.swap(source);
        target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
    } else {
        target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
    }
    source.clear();
}

} // namespace

// One per worker-pool thread, on cache lines of its own so that two posting threads never
// share a line; the lock byte sits apart from the lists it guards.
struct alignas(64) EventDispatcher::ThreadBuffer
{
    ThreadBuffer()
    {
        events.reserve(2000);
        scheduledEvents.reserve(2000);
    }

    void lock() { spin.lock(); }
    void unlock() { spin.unlock(); }

    std::vector<std::function<void()>> events;
    std::vector<std::function<void()>> deferredEvents;
    std::vector<ScheduledEventPtr> scheduledEvents;
    alignas(64) SpinLock spin;
};

namespace {

template<typename Buffer>
class BufferLock
{
public:
    explicit BufferLock(Buffer& buffer) : m_buffer(buffer) { m_buffer.lock(); }
    ~BufferLock() { m_buffer.unlock(); }
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;

private:
    Buffer& m_buffer;
};

} // namespace

// A pending scheduled event with its due time copied beside it, so that ordering and the due test
// read the tree's own nodes instead of each event. The copy is taken when the event enters the
// list; its due time only changes while it is out of the list.
struct EventDispatcher::ScheduledList
{
    struct Entry
    {
        int64_t ticks;
        ScheduledEventPtr event;
    };
    struct Compare
    {
        bool operator()(const Entry& a, const Entry& b) const { return a.ticks < b.ticks; }
    };
    absl::btree_multiset<Entry, Compare> entries;
    // The size at which the next poll drops the cancelled events nobody else holds; twice what
    // was left by the last drop, so the walks cost a constant share of the events scheduled.
    size_t sweepAt = MinSweep;
    static constexpr size_t MinSweep = 1024;
};

EventDispatcher::EventDispatcher() : m_scheduledEventList(std::make_unique<ScheduledList>()) {}
EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::init()
{
    // Again after a shutdown the dispatcher takes posts; a second init keeps the buffers it has.
    while (m_buffers.size() < g_asyncDispatcher.threadCount())
        m_buffers.push_back(std::make_unique<ThreadBuffer>());
    m_shuttingDownThread = stdext::kNoThreadId;
    m_disabled = false;
}

EventDispatcher::ThreadBuffer* EventDispatcher::callerBuffer() const
{
    // Posting before init has no buffer to go to; nothing in the program does it.
    assert(!m_buffers.empty());
    if (m_buffers.empty())
        return nullptr;
    return m_buffers[stdext::getThreadId() % m_buffers.size()].get();
}

bool EventDispatcher::runsAtOnce() const
{
    return this == &g_mainDispatcher && static_cast<int16_t>(stdext::getThreadId()) == g_mainThreadId;
}

void EventDispatcher::queueEvent(std::function<void()>&& callback)
{
    ThreadBuffer* buffer = callerBuffer();
    if (!buffer)
        return;
    BufferLock lock(*buffer);
    // Read under the buffer's lock: a post that comes after shutdown gathered this buffer sees it.
    const uint16_t shuttingDown = m_shuttingDownThread.load(std::memory_order_relaxed);
    if (shuttingDown != stdext::kNoThreadId && shuttingDown != stdext::getThreadId())
        return;
    buffer->events.push_back(std::move(callback));
}

void EventDispatcher::addEvent(std::function<void()> callback)
{
    if (m_disabled)
        return;
    if (runsAtOnce()) {
        callback();
        return;
    }
    // An empty closure would only be skipped when it comes up.
    if (callback)
        queueEvent(std::move(callback));
}

EventPtr EventDispatcher::addSharedEvent(std::function<void()> callback)
{
    if (m_disabled)
        return std::make_shared<Event>();
    if (runsAtOnce()) {
        callback();
        return std::make_shared<Event>();
    }
    auto event = std::make_shared<Event>(std::move(callback));
    queueEvent([event] { event->execute(); });
    return event;
}

void EventDispatcher::deferEvent(std::function<void()> callback)
{
    if (m_disabled || !callback)
        return;
    ThreadBuffer* buffer = callerBuffer();
    if (!buffer)
        return;
    BufferLock lock(*buffer);
    buffer->deferredEvents.push_back(std::move(callback));
}

ScheduledEventPtr EventDispatcher::scheduleEvent(std::function<void()> callback, int delay)
{
    if (m_disabled)
        return std::make_shared<ScheduledEvent>(nullptr, delay, 1);
    ThreadBuffer* buffer = callerBuffer();
    auto event = std::make_shared<ScheduledEvent>(std::move(callback), delay, 1);
    if (!buffer)
        return event;
    BufferLock lock(*buffer);
    buffer->scheduledEvents.push_back(event);
    return event;
}

ScheduledEventPtr EventDispatcher::cycleEvent(std::function<void()> callback, int period)
{
    if (m_disabled)
        return std::make_shared<ScheduledEvent>(nullptr, period, 0);
    ThreadBuffer* buffer = callerBuffer();
    auto event = std::make_shared<ScheduledEvent>(std::move(callback), period, 0);
    if (!buffer)
        return event;
    BufferLock lock(*buffer);
    buffer->scheduledEvents.push_back(event);
    return event;
}

void EventDispatcher::gatherEvents(ThreadBuffer& buffer) { moveInto(m_eventList, buffer.events); }

void EventDispatcher::gatherScheduledEvents(ThreadBuffer& buffer)
{
    // A multiset inserts after the equal keys already present, so equal due times keep the
    // order in which they entered. Most events (re-queued cycles, equal delays) are due last:
    // the end hint inserts those without a search and falls back to one otherwise.
    auto& scheduled = m_scheduledEventList->entries;
    for (ScheduledEventPtr& event : buffer.scheduledEvents) {
        const int64_t ticks = event->dueTicks();
        scheduled.insert(scheduled.end(), ScheduledList::Entry{ticks, std::move(event)});
    }
    buffer.scheduledEvents.clear();
}

void EventDispatcher::dropUnheldCancelledEvents()
{
    // A cancelled event has already let go of its closure, but the event itself would stay in the
    // list until its due time, which a long delay puts far off: a stream of events scheduled and
    // cancelled again would grow the list without end. One that only the list holds can no longer
    // be looked at by anyone, so leaving before it falls due changes nothing but the memory; an
    // event still held elsewhere stays, as its holder may read what its due time does to it.
    auto& list = *m_scheduledEventList;
    if (list.entries.size() < list.sweepAt)
        return;
    absl::erase_if(list.entries, [](const ScheduledList::Entry& entry) {
        return entry.event->isCanceled() && entry.event.use_count() == 1;
    });
    list.sweepAt = std::max(ScheduledList::MinSweep, 2 * list.entries.size());
}

std::size_t EventDispatcher::scheduledEventCount() const { return m_scheduledEventList->entries.size(); }

void EventDispatcher::gatherDeferredEvents(ThreadBuffer& buffer) { moveInto(m_deferredEventList, buffer.deferredEvents); }

void EventDispatcher::runImmediateEvents()
{
    if (m_eventList.empty())
        return;
    m_ranCount += m_eventList.size();
    for (std::function<void()>& callback : m_eventList)
        runClosure(callback);
    m_eventList.clear();
}

void EventDispatcher::runScheduledEvents()
{
    const int64_t now = g_clock.millis();
    auto& scheduled = m_scheduledEventList->entries;
    auto end = scheduled.begin();
    while (end != scheduled.end() && end->ticks - now <= 0)
        ++end;
    if (end == scheduled.begin())
        return;

    // The due events leave the ordered list before any of them runs: re-queued cycle events
    // change their due time, which must not happen to a key inside the tree.
    m_dueEvents.clear();
    for (auto it = scheduled.begin(); it != end; ++it)
        m_dueEvents.push_back(it->event);
    if (end == scheduled.end())
        scheduled.clear();
    else
        scheduled.erase(scheduled.begin(), end);

    m_ranCount += m_dueEvents.size();
    ThreadBuffer* own = callerBuffer();
    for (ScheduledEventPtr& event : m_dueEvents) {
        runGuarded([&] { event->execute(); });
        if (!event->hasCallback())
            continue;
        if (event->isCanceled() || !event->cyclesRemain()) {
            event->release();
            continue;
        }
        // The next due time counts from the previous one, not from now; the event re-enters
        // the ordered list at the next poll, so it runs at most once per poll.
        event->advance();
        if (own) {
            BufferLock lock(*own);
            own->scheduledEvents.push_back(std::move(event));
        }
    }
    m_dueEvents.clear();
}

void EventDispatcher::poll()
{
    for (const std::unique_ptr<ThreadBuffer>& buffer : m_buffers) {
        BufferLock lock(*buffer);
        gatherEvents(*buffer);
        gatherScheduledEvents(*buffer);
    }
    dropUnheldCancelledEvents();

    runImmediateEvents();
    runScheduledEvents();

    for (;;) {
        m_ranCount += m_deferredEventList.size();
        for (std::function<void()>& callback : m_deferredEventList)
            runClosure(callback);
        m_deferredEventList.clear();
        for (const std::unique_ptr<ThreadBuffer>& buffer : m_buffers) {
            BufferLock lock(*buffer);
            gatherDeferredEvents(*buffer);
        }
        if (m_deferredEventList.empty())
            return;
    }
}

void EventDispatcher::shutdown()
{
    // What the pending events post runs too; another thread's posts are dropped from here on, as
    // they are once it has ended, since a thread that kept posting would keep it from ending.
    m_shuttingDownThread = stdext::getThreadId();
    do {
        runImmediateEvents();
        for (const std::unique_ptr<ThreadBuffer>& buffer : m_buffers) {
            BufferLock lock(*buffer);
            gatherEvents(*buffer);
            gatherScheduledEvents(*buffer);
        }
    } while (!m_eventList.empty());

    // Disabled first: what the released closures post while they go is dropped as well.
    m_disabled = true;
    // A dropped scheduled event never runs: it is cancelled, which releases its closure, so that an
    // owner the closure holds and that holds the event in turn (an expiry kept by what it expires)
    // is freed with it.
    for (const ScheduledList::Entry& entry : m_scheduledEventList->entries)
        entry.event->cancel();
    m_scheduledEventList->entries.clear();
    m_deferredEventList.clear();
    m_buffers.clear();
}
