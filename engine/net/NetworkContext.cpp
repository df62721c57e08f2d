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

size_t pollWithClock(int64_t (*nowMicros)())
{
    g_ioService.restart();
    const int64_t end = nowMicros() + PollSliceMicros;
    size_t ran = 0;
    while (ran < PollBudget && g_ioService.poll_one() != 0) {
        ++ran;
        if (nowMicros() >= end)
            break;
    }
    return ran;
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
