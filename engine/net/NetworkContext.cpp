#include "engine/net/NetworkContext.h"

#include "engine/core/GraphicalApplication.h"
#include "engine/net/Connection.h"
#include "engine/net/CryptBlockKey.h"
#include "engine/net/NetLuaBindings.h"

#include <asio.hpp>

asio::io_context g_ioService;

namespace netcontext {

void poll()
{
    g_ioService.restart();
    g_ioService.poll();
}

void installApplicationHooks()
{
    static const CryptBlockKey cryptKey;
    rsablock::setKey(&cryptKey);
    Application::ServiceHooks hooks;
    hooks.poll = &poll;
    hooks.registerLuaFunctions = &netbindings::registerNetworkClasses;
    hooks.terminate = &terminate;
    g_app.addServiceHooks(std::move(hooks));
}

void terminate()
{
    g_ioService.stop();
    Connection::releaseOutputStreams();
}

} // namespace netcontext
