#include "engine/net/NetworkContext.h"

#include "engine/net/Connection.h"

#include <asio.hpp>

#include <csignal>

asio::io_context g_ioService;

namespace netcontext {

size_t poll()
{
    g_ioService.restart();
    size_t ran = 0;
    while (ran < PollBudget && g_ioService.poll_one() != 0)
        ++ran;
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
