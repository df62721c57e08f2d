/*
 * Tells whether the frame rate is low enough to save work, reading it through one helper that a
 * fixed value in an atomic can replace.
 */
#include "game/world/FrameRateEconomy.h"

#include "engine/app/GraphicalApplication.h"

#include <atomic>

namespace {

// -1 while the application's frame rate is read.
std::atomic<int32_t> s_fpsOverride{-1};

uint16_t currentFps()
{
    const int32_t fixed = s_fpsOverride.load(std::memory_order_relaxed);
    return fixed >= 0 ? uint16_t(fixed) : g_app.getFps();
}

} // namespace

bool FrameRateEconomy::isActive()
{
    if (!g_app.isOptimized())
        return false;
    const uint16_t fps = currentFps();
    // The cast keeps the low 8 bits: a maximum of 300 becomes 44, so 50 frames fail here but pass
    // in isActiveAtFullMaxFps.
    const auto maxFps = static_cast<uint8_t>(g_app.getMaxFps());
    return fps <= HighestSavingFps && fps <= maxFps;
}

bool FrameRateEconomy::isActiveAtFullMaxFps()
{
    if (!g_app.isOptimized())
        return false;
    const uint16_t fps = currentFps();
    return fps <= HighestSavingFps && fps <= g_app.getMaxFps();
}

void FrameRateEconomy::setFpsOverride(std::optional<uint16_t> fps)
{
    s_fpsOverride.store(fps ? int32_t(*fps) : -1, std::memory_order_relaxed);
}
