#include "engine/core/ThreadId.h"
#include "engine/core/ThreadRandom.h"

#include <array>
#include <atomic>

namespace stdext {

namespace {

// Unsigned on purpose: the 16-bit width is kept, and reaching its end wraps instead of overflowing.
std::atomic<uint16_t> g_nextThreadId{0};

thread_local uint16_t t_threadId = kNoThreadId;

std::mt19937 makeSeededEngine()
{
    std::random_device source;
    std::array<std::mt19937::result_type, 8> seeds;
    for (auto& seed : seeds)
        seed = static_cast<std::mt19937::result_type>(source());
    std::seed_seq sequence(seeds.begin(), seeds.end());
    return std::mt19937(sequence);
}

} // namespace

uint16_t getThreadId()
{
    if (t_threadId == kNoThreadId)
        t_threadId = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return t_threadId;
}

std::mt19937& random_gen()
{
    thread_local std::mt19937 engine = makeSeededEngine();
    return engine;
}

} // namespace stdext
