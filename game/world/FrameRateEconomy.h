#pragma once

#include <cstdint>
#include <optional>

// The frame-rate economy rule that shortens timed texts: while the application's economy switch is
// on (GraphicalApplication::optimize) and the frame rate of the last second is at most 57 and not
// above the maximum frame rate (its low 8 bits), their times are halved. Any thread reads it; the
// frame rate comes from the application unless a test fixes it.
class FrameRateEconomy
{
public:
    static constexpr uint16_t HighestSavingFps = 57;

    static bool isActive();
    // The same rule against the whole maximum frame rate; the map draws effects above the things
    // while it holds.
    static bool isActiveAtFullMaxFps();
    // The duration, halved (shift right by one) while the rule is active.
    static int32_t apply(int32_t duration) { return isActive() ? duration >> 1 : duration; }

    // Makes isActive read this frame rate instead of the application's measured one; nullopt
    // restores the measured one. For tests, which cannot drive the render loop's counter.
    static void setFpsOverride(std::optional<uint16_t> fps);
};
