/*
 * Opens a listening socket and reports each accepted peer to the script. create() does the whole
 * set-up, and every acceptNext() then waits for a single peer, so the script calls it again for
 * the next one.
 */
#include "engine/net/Server.h"

#include "engine/core/Logger.h"
#include "engine/net/ConnectionSockets.h"
#include "engine/script/LuaEvents.h"

#include <fmt/core.h>

#include <exception>

struct Server::Acceptor
{
    asio::ip::tcp::acceptor acceptor{g_ioService};
};

Server::Server() : m_acceptor(std::make_unique<Acceptor>()) {}

Server::~Server() = default;

std::shared_ptr<Server> Server::create(int port, const std::string& address)
{
    // The asio calls here throw, so a malformed address and a port already taken both end in the
    // one handler below.
    try {
        auto server = std::make_shared<Server>();
        // Only this machine can reach a server whose script did not choose otherwise.
        const asio::ip::tcp::endpoint endpoint(
            asio::ip::make_address(address.empty() ? std::string(DefaultAddress) : address),
            static_cast<uint16_t>(port));
        asio::ip::tcp::acceptor& acceptor = server->m_acceptor->acceptor;
        acceptor.open(endpoint.protocol());
        // Has to be set before bind() to have an effect.
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        server->m_isOpen = true;
        return server;
    } catch (const std::exception& e) {
        g_logger.error(fmt::format(fmt::runtime(InitFailed), e.what()));
        return nullptr;
    }
}

// The handler holds both the server and the connection, so they outlive the wait even if the
// script lets go of them.
void Server::acceptNext()
{
    auto connection = std::make_shared<Connection>();
    connection->m_connecting = true;
    m_acceptor->acceptor.async_accept(
        connection->m_sockets->socket,
        [self = std::static_pointer_cast<Server>(shared_from_this()), connection](const std::error_code& error) {
            if (!error) {
                connection->m_connected = true;
                connection->m_connecting = false;
            }
            // Called on failure too, so the script has to look at the error before using the
            // connection. The flags are set first, so that it sees a connected one.
            self->callLuaField("onAccept", connection, error.message(), error.value());
        });
}

void Server::close()
{
    m_isOpen = false;
    // Closing a closed server changes nothing.
    if (!m_acceptor->acceptor.is_open())
        return;
    m_acceptor->acceptor.cancel();
    m_acceptor->acceptor.close();
}

// The overload with an error code does not throw, so a closed server gives 0.
int Server::getPort() const
{
    std::error_code error;
    const asio::ip::tcp::endpoint endpoint = m_acceptor->acceptor.local_endpoint(error);
    return error ? 0 : endpoint.port();
}
