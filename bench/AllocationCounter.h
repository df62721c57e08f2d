#pragma once

#include <cstddef>
#include <cstdint>

// Counts the calls to the global operator new made by this thread while a scope is open, with the
// bytes they asked for. An executable that links AllocationCounter.cpp replaces the global operator
// new and delete for this; each replacement forwards to the definition it replaces.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    uint64_t allocations() const;
    uint64_t bytes() const;

private:
    uint64_t m_startAllocations;
    uint64_t m_startBytes;
};
