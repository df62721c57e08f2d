#pragma once

#include "engine/graphics/Texture.h"

#include <atomic>
#include <cstdint>
#include <vector>

class Timer;

// A texture of timed frames, each frame a texture of its own: what an animated PNG becomes. It owns
// no GL object; its id mirrors the GL name of the frame being shown. `update` runs on the main
// thread (texture manager poll) and the logic thread (particles), so the animation state is atomic
// and the frame index read by any thread is always in range.
class AnimatedTexture : public Texture
{
public:
    AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, std::vector<uint16_t> delays,
                    uint16_t numPlays, bool buildMipmaps = false, bool compress = false);
    ~AnimatedTexture() override;

    void create() override;
    void buildHardwareMipmaps() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    bool isAnimatedTexture() const override { return true; }
    void allowAtlasCache() override;

    // The frame for an animation state the caller keeps; loops endlessly whatever the play count.
    TexturePtr get(uint32_t& frame, Timer& timer) const;
    void update();
    void restart();
    void setOnMap(bool onMap) { m_onMap.store(onMap, std::memory_order_relaxed); }
    bool isOnMap() const { return m_onMap.load(std::memory_order_relaxed); }

    const std::vector<TexturePtr>& getFrames() const { return m_frames; }
    const std::vector<uint16_t>& getFrameDelays() const { return m_delays; }
    uint32_t getNumPlays() const { return m_numPlays; }
    uint32_t getCurrentFrame() const { return m_currentFrame.load(std::memory_order_acquire); }
    uint32_t getCurrentLoop() const { return m_currentLoop.load(std::memory_order_relaxed); }
    bool isAnimationStopped() const { return m_animationTimer.isStopped(); }

    // Asks the pool that shows the texture to repaint (the map pool when `onMap`); installed by
    // the draw pools.
    using RepaintRequest = void (*)(bool onMap);
    static void setRepaintRequest(RepaintRequest request);

private:
    std::vector<TexturePtr> m_frames;
    std::vector<uint16_t> m_delays;
    std::atomic<bool> m_onMap{false};
    std::atomic<uint32_t> m_currentFrame{0};
    std::atomic<uint32_t> m_currentLoop{0};
    uint32_t m_numPlays = 0;
    SharedTimer m_animationTimer;
};
