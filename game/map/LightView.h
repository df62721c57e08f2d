#pragma once

#include "engine/core/Color.h"
#include "engine/core/LuaObject.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/graphics/declarations.h"
#include "game/assets/Light.h"
#include "game/assets/LightSink.h"
#include "game/map/declarations.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class DrawPool;

// The light map of one map view: one RGBA texel per map square, the ambient colour brightened by
// the light sources around the square. The logic thread resizes it between frames; the LIGHT
// pool's job resets it, marks the shaded squares, collects the sources and computes the texels;
// the main thread uploads them and multiplies the map picture with the stretched texture. Held by
// its map view; the actions it posts hold it (or its main-thread state) until they ran.
class LightView : public LuaObject, public LightSink
{
public:
    struct LightSource
    {
        Light light;
        Point pos;
        float brightness = 1.0f;
    };
    // A source's colour as the 0..255 floats its texels are taken from.
    struct SourceColor
    {
        float red, green, blue;
    };

    // Posts the creation of the light texture (of `size`, smooth) to the main thread.
    explicit LightView(const Size& size);
    ~LightView() override;

    // Logic thread, between frames: the map's size in squares and the view pixels per square.
    // The buffers are sized here, the LIGHT pool's scale factor becomes tileSize over the sprite
    // size, and only the texture's new size goes to the main thread. The same size and tile size
    // change nothing.
    void resize(const Size& size, uint16_t tileSize);
    // Start of a frame: no sources, every square lit by all of them.
    void reset();
    // Square `square` (row-major) ignores the sources before `firstSource`, which lie under a
    // floor above it; a square outside the map is not written.
    void setShade(size_t square, size_t firstSource);
    void addLightSource(const Point& point, const Light& light, float brightness) override;
    // Computes the texels when the LIGHT pool's frame changed and adds the action that draws them
    // over `dest`, the view's rectangle on the screen; `src` is the part of the map picture shown
    // there, in view pixels.
    void draw(const Rect& dest, const Rect& src);

    bool isDark() const { return m_dark; }
    void setDark(bool dark) { m_dark = dark; }
    const Color& getGlobalLight() const { return m_globalColor; }
    void setGlobalLight(const Color& color) { m_globalColor = color; }
    const Size& getMapSize() const { return m_mapSize; }
    uint16_t getTileSize() const { return m_tileSize; }
    const std::vector<LightSource>& getLightSources() const { return m_lightSources; }
    size_t getLightSourcesCount() const { return m_lightSources.size(); }
    const std::vector<uint64_t>& getShades() const { return m_shades; }
    // The light texture; main thread. None until the constructor's job ran.
    const TexturePtr& getTexture() const;

private:
    // What only the main thread touches: the texture, its wanted size, and the quad of the last
    // draw. Shared with the constructor's job, so that the job may outlive the view.
    struct MainThreadState;

    void computeTexels();
    void drawOnMainThread(const Rect& dest, const Rect& src, uint16_t tileSize);

    bool m_dark = false;
    Size m_mapSize{-1, -1};
    uint16_t m_tileSize = 32;
    Color m_globalColor = Color::white;
    DrawPool* m_pool = nullptr;
    std::shared_ptr<MainThreadState> m_main;
    std::vector<uint64_t> m_shades;
    std::vector<LightSource> m_lightSources;
    std::vector<SourceColor> m_sourceColors;
    std::vector<uint8_t> m_pixels;
    // Under the pool's lock: the texels handed over, their size, and whether they wait for upload.
    std::vector<uint8_t> m_uploadPixels;
    Size m_uploadSize;
    std::atomic<bool> m_uploadPending{false};
    // Set by resize: the next draw recomputes whatever the pool's hash says.
    bool m_sizeChanged = false;
};
