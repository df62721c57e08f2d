#pragma once

#include <cstdint>

namespace stdext {

// Folds `value` into `seed` the way the value types' hashes are built:
// seed ^ (value + 0x9E3779B9 + (seed << 6) + (seed >> 2)), in wrapping 64-bit arithmetic.
constexpr uint64_t hash_combine(uint64_t seed, uint64_t value)
{
    return seed ^ (value + 0x9E3779B9u + (seed << 6) + (seed >> 2));
}

} // namespace stdext
