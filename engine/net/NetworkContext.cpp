/*
 * Runs the asio context's ready handlers in bounded slices on the calling thread. Each poll
 * publishes its clock and deadline in file-level state while it lasts, so that a long handler can
 * ask pollSliceSpent whether to yield.
 */
#include "engine/net/NetworkContext.h"

#include "engine/core/Clock.h"
#include "engine/net/Connection.h"

#include <asio.hpp>

#include <csignal>

asio::io_context g_ioService;

namespace netcontext {

size_t poll()
{
    return pollWithClock(&stdext::micros);
}

namespace {

// The clock and the slice's end of the poll under way; no clock outside polls.
int64_t (*s_pollClock)() = nullptr;
int64_t s_sliceEnd = 0;
uint64_t s_handlersRun = 0;

} // namespace

size_t pollWithClock(int64_t (*nowMicros)())
{
    // Once stopped or out of work, the context runs nothing more until it is restarted.
    g_ioService.restart();
    const int64_t end = nowMicros() + PollSliceMicros;
    struct Slice
    {
        Slice(int64_t (*clock)(), int64_t end)
        {
            s_pollClock = clock;
            s_sliceEnd = end;
        }
        // Also runs when a handler throws, so pollSliceSpent never answers from the clock of a
        // poll that has ended.
        ~Slice() { s_pollClock = nullptr; }
    } slice(nowMicros, end);
    size_t ran = 0;
    while (ran < PollBudget && g_ioService.poll_one() != 0) {
        ++ran;
        ++s_handlersRun;
        if (nowMicros() >= end)
            break;
    }
    return ran;
}

uint64_t handlersRun()
{
    return s_handlersRun;
}

bool pollSliceSpent()
{
    return s_pollClock && s_pollClock() >= s_sliceEnd;
}

void terminate()
{
    g_ioService.stop();
    Connection::releaseOutputStreams();
}

void ignoreBrokenPipes()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace netcontext
