#pragma once

#include "engine/core/LuaObject.h"
#include "engine/net/declarations.h"

#include <memory>
#include <string>
#include <string_view>

// A listening TCP socket for scripts: each acceptNext() takes one peer, which arrives as a
// connected Connection in the script event "onAccept" (with the error text and value), ready to
// be handed to a Protocol. Listens on 127.0.0.1 unless the script names another address. Runs on
// g_ioService (the logic thread); held by shared pointers; scripts see it as "Server".
class Server : public LuaObject
{
public:
    static constexpr std::string_view InitFailed = "Failed to initialize server: {}";
    static constexpr std::string_view DefaultAddress = "127.0.0.1";

    Server();
    ~Server() override;

    // A server listening on the port of `address` (an empty text is 127.0.0.1), or null after
    // the error line when it cannot listen there.
    static std::shared_ptr<Server> create(int port, const std::string& address);

    void acceptNext();
    // Stops listening; a pending accept reports the cancellation. A second close does nothing.
    void close();
    bool isOpen() const { return m_isOpen; }
    // The port it listens on (the system's choice for port 0).
    int getPort() const;

private:
    struct Acceptor;

    bool m_isOpen = false;
    std::unique_ptr<Acceptor> m_acceptor;
};
