#pragma once

#include "engine/net/declarations.h"

// The process's one network context, g_ioService (an asio I/O context, include <asio.hpp> to use
// it): made at static initialisation, destroyed at exit, with no thread of its own. The logic
// loop polls it through netcontext::poll, before and after g_dispatcher, so every completion,
// time-out and callback of a connection runs on the logic thread.
extern asio::io_context g_ioService;

namespace netcontext {

// Restarts the context and runs every ready completion and due timer without blocking. An error
// of the context itself is thrown as a system error.
void poll();

// Tear-down: stops the context and releases the connections' shared write buffers.
void terminate();

// Ignores SIGPIPE for the whole process (any thread, any number of times), so that a peer closing a socket that
// is written to (by a library writing with plain write(), TLS among them) ends that write with
// EPIPE instead of ending the program.
void ignoreBrokenPipes();

} // namespace netcontext
