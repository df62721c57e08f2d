#pragma once

#include <cstdint>

// Per-thread facilities. getThreadId gives each thread a small, never reused number (0, 1, 2, ... in
// the order threads first ask); dispatchers pick their per-thread buffer with it and the script engine
// recognises its thread by it. Each thread's own random engine is in ThreadRandom.h.
namespace stdext {

// Marks "no thread"; as a signed 16-bit value it is the -1 the dispatcher and script ids use.
inline constexpr uint16_t kNoThreadId = 0xFFFF;

uint16_t getThreadId();

} // namespace stdext
