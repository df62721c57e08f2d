#pragma once

#include <cstddef>

// A spare stack of the calling thread on which its signal handlers run, so the crash handler
// can still write its report after the thread's own stack overflowed. Every thread the engine
// starts installs one first thing; it lives as long as its thread, which restores the stack it
// had before (none, or one a runtime library gave it) and frees it when it ends.
class SignalStack
{
public:
    static constexpr std::size_t kMinimumSize = 64 * 1024;

    // Gives the calling thread its stack unless it has it already; false when the memory or
    // the system call failed (signal handlers then run on the thread's own stack).
    static bool installForThisThread();

    // Whether the calling thread's signal handlers run on the stack installed for it.
    static bool isInstalledForThisThread();
};
