#pragma once

#include <atomic>
#include <cstdint>

// Process-wide thread ids and start values of the framework. The thread ids are the small ids
// of stdext::getThreadId, stored as signed 16-bit values where -1 means none.

// The thread that ran the static initialisation: the main thread.
extern int16_t g_mainThreadId;
// The logic thread while the logic task runs, else -1.
extern std::atomic<int16_t> g_eventThreadId;
// The only thread allowed to call scripts while the logic task runs, else -1 (any thread).
extern std::atomic<int16_t> g_luaThreadId;
// Nanoseconds of the system wall clock at program start; all program time counts from it.
extern int64_t g_programStartNanos;
