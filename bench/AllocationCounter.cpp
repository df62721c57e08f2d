#include "bench/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int t_openScopes = 0;
thread_local uint64_t t_allocations = 0;
thread_local uint64_t t_bytes = 0;

void* allocate(std::size_t size)
{
    if (t_openScopes > 0) {
        ++t_allocations;
        t_bytes += size;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (t_openScopes > 0) {
        ++t_allocations;
        t_bytes += size;
    }
    const auto align = static_cast<std::size_t>(alignment);
    if (void* memory = std::aligned_alloc(align, (size + align - 1) / align * align))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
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
