/*
 * Routes drawing calls to the pool the calling thread has selected, and runs the two halves of a
 * frame. In preDraw a pool is selected, the callbacks fill it through the add and set calls below,
 * and the finished preparation is left for draw, which later walks the pools and renders them. The
 * add and set calls look up current() and do nothing when it is null, so they count only inside
 * preDraw or after an explicit select. init needs a live GL context and the texture limit that
 * Graphics::init records; terminate should run before Graphics::terminate, while frame buffers
 * still queue their GL names for deletion.
 */
#include "engine/graphics/DrawPoolManager.h"

#include "engine/core/HashCombine.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureAtlas.h"

#include <type_traits>

DrawPoolManager g_drawPool;

namespace {

// Last stands for no pool. A thread starts that way, so its drawing calls go nowhere until it
// selects one.
thread_local DrawPoolType t_currentPool = DrawPoolType::Last;

} // namespace

// Callbacks are passed straight on to the pool, so the header's own alias has to stay the type the
// pool stores; a mismatch stops the build here.
static_assert(std::is_same_v<DrawPoolManager::Callback, DrawPool::Action>);

DrawPoolManager::DrawPoolManager() = default;

// Defaulted here and not in the header because m_pools owns DrawPool objects, and deleting them
// needs the complete type from DrawPool.h.
DrawPoolManager::~DrawPoolManager() = default;

void DrawPoolManager::init()
{
    const auto mapAtlas = std::make_shared<TextureAtlas>(Fw::MapAtlas, g_graphics.getMaxTextureSize());
    // One atlas object is shared by three pools: creature information, foreground map and
    // foreground. It lives until the last of them lets go.
    const auto foregroundAtlas = std::make_shared<TextureAtlas>(Fw::ForegroundAtlas, ForegroundAtlasSize, true);

    auto map = std::make_unique<DrawPool>(DrawPoolType::Map);
    auto mapFrameBuffer = std::make_shared<FrameBuffer>();
    mapFrameBuffer->setAlphaWriting(false);
    // With blending off, the finished map texture replaces the pixels under it instead of mixing
    // with them.
    mapFrameBuffer->disableBlend();
    mapFrameBuffer->setAutoResetState(true);
    map->m_frameBuffer = std::move(mapFrameBuffer);
    map->setAtlas(mapAtlas);

    auto creatureInformation = std::make_unique<DrawPool>(DrawPoolType::CreatureInformation);
    creatureInformation->m_refreshDelay = 2;
    creatureInformation->m_alwaysGroup = true;
    creatureInformation->setAtlas(foregroundAtlas);

    // This pool has neither atlas nor frame buffer: select reports atlas type -1 for it, and
    // preDraw leaves its dest, src and clearColor unused.
    auto light = std::make_unique<DrawPool>(DrawPoolType::Light);

    auto foregroundMap = std::make_unique<DrawPool>(DrawPoolType::ForegroundMap);
    foregroundMap->m_refreshDelay = 2;
    foregroundMap->m_alwaysGroup = true;
    foregroundMap->setAtlas(foregroundAtlas);

    auto foreground = std::make_unique<DrawPool>(DrawPoolType::Foreground);
    auto foregroundFrameBuffer = std::make_shared<FrameBuffer>();
    foregroundFrameBuffer->setAutoResetState(true);
    foreground->m_frameBuffer = std::move(foregroundFrameBuffer);
    foreground->m_refreshDelay = 100;
    foreground->setAtlas(foregroundAtlas);
    foreground->m_temporaryFrameBuffers.push_back(std::make_shared<FrameBuffer>());

    // Each pool sits at the index of its own type, which get and current rely on. draw walks the
    // same array, so the enum's order is also the drawing order.
    m_pools[size_t(DrawPoolType::Map)] = std::move(map);
    m_pools[size_t(DrawPoolType::CreatureInformation)] = std::move(creatureInformation);
    m_pools[size_t(DrawPoolType::Light)] = std::move(light);
    m_pools[size_t(DrawPoolType::ForegroundMap)] = std::move(foregroundMap);
    m_pools[size_t(DrawPoolType::Foreground)] = std::move(foreground);
    // No viewport matches this size, so the first draw computes the projection.
    m_size = Size(-1, -1);
    m_projection = Matrix3();
}

void DrawPoolManager::terminate()
{
    // Pools that are already gone are skipped, so a second call does no harm.
    for (std::unique_ptr<DrawPool>& pool : m_pools) {
        if (!pool)
            continue;
        pool->m_enabled.store(false, std::memory_order_release);
        pool->m_atlas.reset();
        pool->m_beforeDraw = nullptr;
        pool->m_afterDraw = nullptr;
        pool->m_frameBuffer.reset();
        pool.reset();
    }
    m_size = Size(-1, -1);
    // Clears the selection of the calling thread only; other threads keep theirs, and current()
    // then finds an empty slot for it.
    select(DrawPoolType::Last);
}

// Sets the thread's pool and its texture atlas type together, so the two can't disagree. A pool
// without an atlas, an empty slot and Last all give -1.
void DrawPoolManager::select(DrawPoolType type)
{
    t_currentPool = type;
    const DrawPool* pool = type < DrawPoolType::Last ? get(type) : nullptr;
    Texture::setThreadAtlasType(pool && pool->m_atlas ? pool->m_atlas->getType() : -1);
}

DrawPoolType DrawPoolManager::getCurrentType() const
{
    return t_currentPool;
}

// Null both when nothing is selected and when the slot is empty, as before init and after
// terminate; callers must check.
DrawPool* DrawPoolManager::current() const
{
    return t_currentPool < DrawPoolType::Last ? m_pools[size_t(t_currentPool)].get() : nullptr;
}

// The callbacks take no pool argument; what they add reaches the pool through the thread's
// selection. Calls must therefore not nest: an inner preDraw ends with no pool selected, and
// whatever the outer callback adds after it is dropped.
void DrawPoolManager::preDraw(DrawPoolType type, const Callback& draw, const Callback& afterDraw, const Rect& dest,
                              const Rect& src, const Color& clearColor, bool alwaysDraw)
{
    // Runs ahead of the lookup, so requests for a pool that doesn't exist are traced too.
    if (m_preDrawTrace) [[unlikely]]
        m_preDrawTrace({type, bool(draw), bool(afterDraw), dest, src, clearColor, alwaysDraw});
    DrawPool* pool = get(type);
    if (!pool)
        return;
    select(type);
    pool->beginPreparation();
    if (pool->m_frameBuffer) {
        // Where the frame buffer goes travels only with a published list, so it is part of what
        // the frame is: a list that repeats its contents at a new place publishes, or the main
        // thread would go on drawing the old one at the old place.
        pool->feedHash(stdext::hash_combine(DrawPool::rectHash(DrawPool::rectHash(0, dest), src), clearColor.rgba()));
    }
    if (draw)
        draw();
    // Has to come before finishPreparation, so that this very list is published even if its
    // contents repeat the last one.
    if (alwaysDraw)
        pool->forceRepaint();
    if (afterDraw)
        afterDraw();
    if (pool->m_frameBuffer) {
        pool->m_preparedTarget = {dest, src, clearColor};
        // The target travels with the published list, so the action captures only the pool and
        // stays within the callback's own storage.
        pool->addAction([pool] {
            // Read when the action runs, not when it is added: by then m_preparedTarget may
            // already describe a newer preparation.
            const DrawPool::FrameBufferTarget& target = pool->m_drawnTarget;
            pool->m_frameBuffer->prepare(target.dest, target.src, target.clearColor);
        });
    }
    pool->finishPreparation();
    select(DrawPoolType::Last);
}

void DrawPoolManager::draw()
{
    const Size viewport = g_graphics.getViewportSize();
    if (viewport != m_size) {
        m_size = viewport;
        // Maps pixels to GL's -1 to 1 range with y pointing down. For 800x600, x = 800 gives 800 *
        // 2/800 - 1 = 1 and y = 600 gives 600 * -2/600 + 1 = -1, the bottom right corner.
        m_projection = {2.0f / float(viewport.width()),
                        0.0f,
                        0.0f,
                        0.0f,
                        -2.0f / float(viewport.height()),
                        0.0f,
                        -1.0f,
                        1.0f,
                        1.0f};
        g_painter->setResolution(viewport, m_projection);
    }
    for (const std::unique_ptr<DrawPool>& pool : m_pools)
        if (pool && pool->isEnabled())
            pool->drawPass();
}

void DrawPoolManager::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color)
{
    DrawPool* pool = current();
    if (!pool)
        return;
    // A skipped drawing still uses up the settings made with onlyOnce. Otherwise a one-time
    // opacity of 0.5 meant for a missing texture would fall on the next thing drawn.
    if (!texture || !dest.isValid() || !src.isValid()) {
        pool->resetOneShots();
        return;
    }
    DrawPool::DrawMethod method;
    method.dest = dest;
    method.src = src;
    pool->add(color, texture, method);
}

void DrawPoolManager::addTexturedPos(const TexturePtr& texture, int x, int y, const Color& color)
{
    // Checked here as well as in addTexturedRect, because the size is read from the texture first.
    if (!texture) {
        if (DrawPool* pool = current())
            pool->resetOneShots();
        return;
    }
    // Draws the whole texture unscaled: one of 32x32 at (10, 20) gets dest (10, 20, 32, 32) and
    // src (0, 0, 32, 32).
    const Size size = texture->getSize();
    addTexturedRect(Rect(x, y, size.width(), size.height()), texture, Rect(0, 0, size.width(), size.height()), color);
}

void DrawPoolManager::addTexturedCoordsBuffer(const TexturePtr& texture, const CoordsBufferPtr& coords,
                                              const Color& color)
{
    // The geometry comes from coords, so the draw method keeps its defaults. Nothing is checked
    // here; texture and coords reach the pool as given.
    if (DrawPool* pool = current())
        pool->add(color, texture, DrawPool::DrawMethod{}, coords);
}

void DrawPoolManager::addFilledRect(const Rect& dest, const Color& color)
{
    DrawPool* pool = current();
    if (!pool)
        return;
    if (!dest.isValid()) {
        pool->resetOneShots();
        return;
    }
    DrawPool::DrawMethod method;
    method.dest = dest;
    // The null texture is what makes this a plain colour fill; the same holds for the triangle and
    // the bounding rectangle.
    pool->add(color, nullptr, method);
}

void DrawPoolManager::addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color)
{
    DrawPool* pool = current();
    if (!pool)
        return;
    // Two equal corners leave no area. Three different corners on one line, such as (0,0), (5,5),
    // (10,10), still pass this test.
    if (a == b || b == c || a == c) {
        pool->resetOneShots();
        return;
    }
    DrawPool::DrawMethod method;
    method.type = DrawPool::DrawMethodType::Triangle;
    method.a = a;
    method.b = b;
    method.c = c;
    pool->add(color, nullptr, method);
}

void DrawPoolManager::addBoundingRect(const Rect& dest, const Color& color, uint16_t width)
{
    DrawPool* pool = current();
    if (!pool)
        return;
    if (!dest.isValid() || width == 0) {
        pool->resetOneShots();
        return;
    }
    DrawPool::DrawMethod method;
    method.type = DrawPool::DrawMethodType::BoundingRect;
    method.dest = dest;
    // The border width travels in the method's general integer field, which the BoundingRect type
    // gives its meaning.
    method.intValue = width;
    pool->add(color, nullptr, method);
}

// Without a current pool the action is dropped and not run, so nothing essential should depend on
// it.
void DrawPoolManager::addAction(Callback action)
{
    if (DrawPool* pool = current())
        pool->addAction(std::move(action));
}

void DrawPoolManager::setOpacity(float opacity, bool onlyOnce)
{
    if (DrawPool* pool = current())
        pool->setOpacity(opacity, onlyOnce);
}

float DrawPoolManager::getOpacity() const
{
    const DrawPool* pool = current();
    // Full opacity is the neutral answer when no pool is selected; getClipRect likewise answers
    // with a default rectangle.
    return pool ? pool->getOpacity() : 1.0f;
}

void DrawPoolManager::setClipRect(const Rect& clipRect, bool onlyOnce)
{
    if (DrawPool* pool = current())
        pool->setClipRect(clipRect, onlyOnce);
}

Rect DrawPoolManager::getClipRect() const
{
    const DrawPool* pool = current();
    return pool ? pool->getClipRect() : Rect();
}

void DrawPoolManager::setCompositionMode(CompositionMode mode, bool onlyOnce)
{
    if (DrawPool* pool = current())
        pool->setCompositionMode(mode, onlyOnce);
}

void DrawPoolManager::setBlendEquation(uint32_t equation, bool onlyOnce)
{
    if (DrawPool* pool = current())
        pool->setBlendEquation(equation, onlyOnce);
}

void DrawPoolManager::setShaderProgram(const PainterShaderProgramPtr& program, bool onlyOnce, const Callback& action)
{
    if (DrawPool* pool = current())
        pool->setShaderProgram(program, onlyOnce, action);
}

void DrawPoolManager::resetShaderProgram()
{
    if (DrawPool* pool = current())
        pool->resetShaderProgram();
}

void DrawPoolManager::setDrawOrder(DrawOrder order)
{
    if (DrawPool* pool = current())
        pool->setDrawOrder(order);
}

// Push and pop both act on whichever pool is current, so a pair belongs within one selection,
// normally inside one preDraw callback.
void DrawPoolManager::pushTransformMatrix()
{
    if (DrawPool* pool = current())
        pool->pushTransformMatrix();
}

void DrawPoolManager::popTransformMatrix()
{
    if (DrawPool* pool = current())
        pool->popTransformMatrix();
}

void DrawPoolManager::translate(float x, float y)
{
    if (DrawPool* pool = current())
        pool->translate(x, y);
}

void DrawPoolManager::rotate(float angle)
{
    if (DrawPool* pool = current())
        pool->rotate(angle);
}

void DrawPoolManager::scale(float factor)
{
    if (DrawPool* pool = current())
        pool->scale(factor);
}

// The size is given here and the destination only at releaseFrameBuffer; both calls must find the
// same pool current.
void DrawPoolManager::bindFrameBuffer(const Size& size)
{
    if (DrawPool* pool = current())
        pool->bindFrameBuffer(size);
}

void DrawPoolManager::releaseFrameBuffer(const Rect& dest)
{
    if (DrawPool* pool = current())
        pool->releaseFrameBuffer(dest);
}

void DrawPoolManager::flush()
{
    if (DrawPool* pool = current())
        pool->flushLists();
}

// Finds the pool by type and not by selection, so the caller needn't select it and its own current
// pool stays as it was.
void DrawPoolManager::repaint(DrawPoolType type)
{
    if (DrawPool* pool = get(type))
        pool->forceRepaint();
}
