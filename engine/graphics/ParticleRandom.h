#pragma once

#include "engine/core/ThreadRandom.h"

#include <algorithm>

namespace particles {

// A uniform float between two bounds in either order, drawn from the calling thread's engine. The
// engine's 32-bit output is scaled to [0, 1) in single precision; a product that rounds to 1 is
// held just below it, so the upper bound itself is never drawn unless both bounds are equal.
inline float randomRange(float a, float b)
{
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    float u = static_cast<float>(stdext::random_gen()()) * 2.3283064365386963e-10f;
    if (u >= 1.0f)
        u = 0.99999994f;
    return lo + (hi - lo) * u;
}

// Degrees in a description file to the radians the simulation holds.
constexpr float DegreesToRadians = 0.017453292f;

} // namespace particles
