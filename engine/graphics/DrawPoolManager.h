#pragma once

#include "engine/core/Color.h"
#include "engine/core/Matrix.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/graphics/declarations.h"

#include <array>
#include <functional>
#include <memory>

// g_drawPool: owns the five draw pools and the thread-local current pool that every drawing call
// reads. preDraw prepares one pool on the calling thread (each thread names its own pool, so
// filling needs no lock); draw, on the main thread, renders what the pools handed over. init and
// terminate run on the main thread.
class DrawPoolManager
{
    friend class DrawPoolManagerTestPeer;

public:
    // The same type as DrawPool::Action.
    using Callback = std::function<void()>;

    DrawPoolManager();
    DrawPoolManager(const DrawPoolManager&) = delete;
    DrawPoolManager& operator=(const DrawPoolManager&) = delete;
    ~DrawPoolManager();

    // The foreground atlas's side; the map atlas takes the device's largest texture.
    static constexpr int ForegroundAtlasSize = 2048;

    void init();
    void terminate();

    void preDraw(DrawPoolType type, const Callback& draw, const Callback& afterDraw = nullptr,
                 const Rect& dest = Rect(), const Rect& src = Rect(), const Color& clearColor = Color::alpha,
                 bool alwaysDraw = false);
    void draw();

    void select(DrawPoolType type);
    DrawPoolType getCurrentType() const;
    DrawPool* get(DrawPoolType type) const { return type < DrawPoolType::Last ? m_pools[size_t(type)].get() : nullptr; }
    // The calling thread's current pool, null when none is selected.
    DrawPool* current() const;

    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src,
                         const Color& color = Color::white);
    void addTexturedPos(const TexturePtr& texture, int x, int y, const Color& color = Color::white);
    void addTexturedCoordsBuffer(const TexturePtr& texture, const CoordsBufferPtr& coords,
                                 const Color& color = Color::white);
    void addFilledRect(const Rect& dest, const Color& color = Color::white);
    void addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color = Color::white);
    void addBoundingRect(const Rect& dest, const Color& color = Color::white, uint16_t width = 1);
    void addAction(Callback action);

    void setOpacity(float opacity, bool onlyOnce = false);
    float getOpacity() const;
    void setClipRect(const Rect& clipRect, bool onlyOnce = false);
    Rect getClipRect() const;
    void setCompositionMode(CompositionMode mode, bool onlyOnce = false);
    void setBlendEquation(uint32_t equation, bool onlyOnce = false);
    void setShaderProgram(const PainterShaderProgramPtr& program, bool onlyOnce = false,
                          const Callback& action = {});
    void resetShaderProgram();
    void setDrawOrder(DrawOrder order);
    void pushTransformMatrix();
    void popTransformMatrix();
    void translate(float x, float y);
    void translate(const Point& offset) { translate(float(offset.x), float(offset.y)); }
    void rotate(float angle);
    void scale(float factor);
    void bindFrameBuffer(const Size& size);
    void releaseFrameBuffer(const Rect& dest);

    // Moves everything added so far in the current pool ahead of whatever is added later.
    void flush();
    // Makes the pool's next preparation publish; any thread.
    void repaint(DrawPoolType type);

    const Size& getProjectedSize() const { return m_size; }

    // The game's sprite side in pixels, which the map drawing sizes its tiles by.
    static constexpr uint16_t DefaultSpriteSize = 32;
    void setSpriteSize(uint16_t size) { m_spriteSize = size; }
    uint16_t getSpriteSize() const { return m_spriteSize; }

private:
    // What a preDraw call asked for.
    struct PreDrawRequest
    {
        DrawPoolType type;
        bool hasDraw;
        bool hasAfterDraw;
        Rect dest;
        Rect src;
        Color clearColor;
        bool alwaysDraw;
    };

    std::array<std::unique_ptr<DrawPool>, size_t(DrawPoolType::Last)> m_pools;
    // The tests' trace of each preDraw call, before the pool is prepared; it runs on each preparing
    // thread, and is installed and removed only while no preparation runs.
    std::function<void(const PreDrawRequest&)> m_preDrawTrace;
    uint16_t m_spriteSize = DefaultSpriteSize;
    Size m_size{-1, -1};
    Matrix3 m_projection;
};

extern DrawPoolManager g_drawPool;
