#pragma once

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

// The process's one network context, g_ioService (an asio I/O context, include <asio.hpp> to use
// it): made at static initialisation, destroyed at exit, with no thread of its own. The logic
// loop polls it through netcontext::poll, before and after g_dispatcher, so every completion,
// time-out and callback of a connection runs on the logic thread.
extern asio::io_context g_ioService;

namespace netcontext {

// The most handlers one poll runs. A peer that never stops sending keeps a read completing at
// every turn; without a bound the poll would only return once the socket ran dry, and the
// frames, timers and signals of the logic loop would wait for the peer. What is left runs at the
// next poll, and a connection reads nothing new meanwhile, so the peer is held back by TCP.
constexpr size_t PollBudget = 128;

// The time one poll may go on starting handlers. A frame of a peer may carry thousands of
// messages, so that 128 of them held the loop for seconds: once the slice is spent the rest waits
// for the next turn, however few handlers have run.
constexpr int64_t PollSliceMicros = 4000;

// Restarts the context and runs ready completions and due timers without blocking, at most
// PollBudget of them and none started after PollSliceMicros have passed; returns how many ran.
// An error of the context itself is thrown as a system error.
size_t poll();
// The same with the clock it reads, in microseconds; tests drive it.
size_t pollWithClock(int64_t (*nowMicros)());
// How many handlers the polls have run so far; the logic thread compares it to tell whether any
// completion ran since it last looked. Logic thread.
uint64_t handlersRun();

// Whether a handler runs inside a poll whose slice is spent: a handler with much left to do may
// then post the rest to the context and return, so that the loop turns first. False outside polls.
bool pollSliceSpent();

// Tear-down: stops the context and releases the connections' shared write buffers.
void terminate();

// Ignores SIGPIPE for the whole process (any thread, any number of times), so that a peer closing a socket that
// is written to (by a library writing with plain write(), TLS among them) ends that write with
// EPIPE instead of ending the program.
void ignoreBrokenPipes();

} // namespace netcontext
