#include "engine/net/NetworkContext.h"

#include "engine/net/Connection.h"

#include <asio.hpp>

#include <csignal>

asio::io_context g_ioService;

namespace netcontext {

void poll()
{
    g_ioService.restart();
    g_ioService.poll();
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
