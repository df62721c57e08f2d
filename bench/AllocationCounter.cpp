#include "bench/AllocationCounter.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

namespace {

thread_local int t_openScopes = 0;
thread_local uint64_t t_allocations = 0;
thread_local uint64_t t_bytes = 0;

void count(std::size_t size)
{
    if (t_openScopes > 0) {
        ++t_allocations;
        t_bytes += size;
    }
}

// The definition the replacements stand in front of: the standard library's, or a sanitizer's that
// records which form allocated a block. Every replacement forwards to its own counterpart, so a block
// that some library allocates past the replacements (a renderer opened at run time binds to the
// definition beneath) and this program releases, or the other way round, always meets the matching
// form of the one allocator beneath.
template<typename Function> Function next(const char* symbol)
{
    void* found = dlsym(RTLD_NEXT, symbol);
    if (!found)
        std::abort();
    return reinterpret_cast<Function>(found);
}

using New = void* (*)(std::size_t);
using NewAligned = void* (*)(std::size_t, std::align_val_t);
using Delete = void (*)(void*) noexcept;
using DeleteSized = void (*)(void*, std::size_t) noexcept;
using DeleteAligned = void (*)(void*, std::align_val_t) noexcept;
using DeleteSizedAligned = void (*)(void*, std::size_t, std::align_val_t) noexcept;

} // namespace

void* operator new(std::size_t size)
{
    static const New forward = next<New>("_Znwm");
    count(size);
    return forward(size);
}

void* operator new[](std::size_t size)
{
    static const New forward = next<New>("_Znam");
    count(size);
    return forward(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    static const NewAligned forward = next<NewAligned>("_ZnwmSt11align_val_t");
    count(size);
    return forward(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    static const NewAligned forward = next<NewAligned>("_ZnamSt11align_val_t");
    count(size);
    return forward(size, alignment);
}

void operator delete(void* memory) noexcept
{
    static const Delete forward = next<Delete>("_ZdlPv");
    forward(memory);
}

void operator delete[](void* memory) noexcept
{
    static const Delete forward = next<Delete>("_ZdaPv");
    forward(memory);
}

void operator delete(void* memory, std::size_t size) noexcept
{
    static const DeleteSized forward = next<DeleteSized>("_ZdlPvm");
    forward(memory, size);
}

void operator delete[](void* memory, std::size_t size) noexcept
{
    static const DeleteSized forward = next<DeleteSized>("_ZdaPvm");
    forward(memory, size);
}

void operator delete(void* memory, std::align_val_t alignment) noexcept
{
    static const DeleteAligned forward = next<DeleteAligned>("_ZdlPvSt11align_val_t");
    forward(memory, alignment);
}

void operator delete[](void* memory, std::align_val_t alignment) noexcept
{
    static const DeleteAligned forward = next<DeleteAligned>("_ZdaPvSt11align_val_t");
    forward(memory, alignment);
}

void operator delete(void* memory, std::size_t size, std::align_val_t alignment) noexcept
{
    static const DeleteSizedAligned forward = next<DeleteSizedAligned>("_ZdlPvmSt11align_val_t");
    forward(memory, size, alignment);
}

void operator delete[](void* memory, std::size_t size, std::align_val_t alignment) noexcept
{
    static const DeleteSizedAligned forward = next<DeleteSizedAligned>("_ZdaPvmSt11align_val_t");
    forward(memory, size, alignment);
}

AllocationCounter::AllocationCounter() : m_startAllocations(t_allocations), m_startBytes(t_bytes)
{
    ++t_openScopes;
}

AllocationCounter::~AllocationCounter()
{
    --t_openScopes;
}

uint64_t AllocationCounter::allocations() const
{
    return t_allocations - m_startAllocations;
}

uint64_t AllocationCounter::bytes() const
{
    return t_bytes - m_startBytes;
}
