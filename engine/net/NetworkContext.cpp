#include "engine/net/NetworkContext.h"

#include "engine/net/Connection.h"

#include <asio.hpp>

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

} // namespace netcontext
