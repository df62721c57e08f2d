#pragma once

#include "engine/core/Color.h"
#include "engine/core/Matrix.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/declarations.h"

#include <cstdint>
#include <string>
#include <string_view>

// An offscreen render target: a GL frame-buffer object with one upside-down texture attached. It
// makes itself the target (keeping the painter's resolution and projection to give back), clears
// itself and draws its texture into a destination rectangle. Binds nest: each bind remembers the
// object bound before it. Created, bound and drawn on the main thread by its owner.
class FrameBuffer
{
public:
    static constexpr std::string_view createError = "Unable to create framebuffer object";
    static constexpr std::string_view setupError = "Unable to setup framebuffer object";
    static constexpr std::string_view screenshotError = "Can't do map screenshot: ";

    FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    ~FrameBuffer();

    // A new texture of the size; false, keeping the texture, when it already has that size.
    bool resize(const Size& size);
    void bind();
    void release();
    void draw();
    void prepare(const Rect& dest, const Rect& src, const Color& clearColor = Color::alpha);

    // Stores the filtering and drops the texture, so that the next resize makes one with it.
    void setSmooth(bool smooth);
    // Releases the texture; the next resize creates a new one whatever its size.
    void dropTexture() { m_texture.reset(); }
    void setAlphaWriting(bool enable) { m_alphaWriting = enable; }
    void disableBlend(bool disable = true) { m_disableBlend = disable; }
    void setAutoResetState(bool reset) { m_resetPainterState = reset; }
    void setAutoClear(bool clear) { m_clearOnBind = clear; }
    void setCompositionMode(CompositionMode mode) { m_compositionMode = mode; }

    const TexturePtr& getTexture() const { return m_texture; }
    Size getSize() const;
    bool isSmooth() const { return m_smooth; }
    uint32_t getFramebufferObject() const { return m_fbo; }

    // Reads the buffer without the margins x on the left and y at the top (and twice that on the
    // right and at the bottom) and writes it as a PNG, top row first, on the worker pool.
    void doScreenshot(std::string file, uint16_t x, uint16_t y);

    static uint32_t boundFbo() { return s_boundFbo; }

private:
    void internalBind();
    void internalRelease();

    Color m_clearColor = Color::alpha;
    Size m_savedResolution{-1, -1};
    Matrix3 m_projection;
    Matrix3 m_savedProjection;
    TexturePtr m_texture;
    uint32_t m_fbo = 0;
    uint32_t m_previousFbo = 0;
    CompositionMode m_compositionMode = CompositionMode::Normal;
    bool m_smooth = true;
    bool m_alphaWriting = true;
    bool m_disableBlend = false;
    bool m_resetPainterState = false;
    bool m_clearOnBind = true;
    Rect m_dest;
    Rect m_src;
    CoordsBuffer m_coords;
    CoordsBuffer m_clearCoords;

    static uint32_t s_boundFbo;
};
