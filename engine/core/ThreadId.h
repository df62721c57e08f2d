#pragma once

#include <cstdint>
#include <random>

// Per-thread facilities. getThreadId gives each thread a small, never reused number (0, 1, 2, ... in
// the order threads first ask); dispatchers pick their per-thread buffer with it and the script engine
// recognises its thread by it. random_gen hands each thread its own engine, so no locking is needed.
namespace stdext {

// Marks "no thread"; as a signed 16-bit value it is the -1 the dispatcher and script ids use.
inline constexpr uint16_t kNoThreadId = 0xFFFF;

uint16_t getThreadId();

// The calling thread's MT19937 engine, seeded once per thread from the system's random source.
std::mt19937& random_gen();

} // namespace stdext
