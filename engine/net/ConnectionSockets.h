#pragma once

// The asio objects behind a Connection, shared with the Server that accepts peers into them;
// only the network's own sources include this header.
#include "engine/net/Connection.h"
#include "engine/net/NetworkContext.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#pragma GCC diagnostic pop

#include <cstdint>

struct Connection::Sockets
{
    asio::ip::tcp::resolver resolver{g_ioService};
    asio::ip::tcp::socket socket{g_ioService};
    asio::steady_timer readTimer{g_ioService};
    asio::steady_timer writeTimer{g_ioService};
    asio::ip::tcp::resolver::results_type endpoints;
    // A timer wait that already expired when it was cancelled or re-armed still completes
    // without an error; its generation no longer matches and it does nothing.
    uint64_t readTimerGeneration = 0;
    uint64_t writeTimerGeneration = 0;
};
