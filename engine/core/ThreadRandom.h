#pragma once

#include <random>

// random_gen hands each thread its own engine, so no locking is needed. A header of its own: most
// users of the thread ids (ThreadId.h) have no need of <random>.
namespace stdext {

// The calling thread's MT19937 engine, seeded once per thread from the system's random source.
std::mt19937& random_gen();

} // namespace stdext
