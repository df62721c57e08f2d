#include "game/map/LightView.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/HashCombine.h"
#include "engine/core/Matrix.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "game/base/GameConfig.h"

#include <algorithm>
#include <cmath>
#include <functional>

struct LightView::MainThreadState
{
    TexturePtr texture;
    // The size resize asked for, for a texture made after it.
    Size wantedSize{-1, -1};
    Rect lastDest;
    Rect lastSrc;
    CoordsBuffer coords{64};
};

namespace {

using stdext::hash_combine;

uint64_t sourceHash(const Point& point, const Light& light, float brightness)
{
    uint64_t hash = uint64_t(int64_t(int32_t(15u * uint32_t(point.x) + uint32_t(point.y) + 1575u)));
    hash = hash_combine(hash, light.intensity);
    hash = hash_combine(hash, light.color);
    if (brightness < 1.0f)
        hash = hash_combine(hash, std::hash<float>{}(brightness));
    return hash;
}

LightView::SourceColor sourceColor(uint8_t index)
{
    const Color color = Color::from8bit(index);
    return {color.rF() * 255.0f, color.gF() * 255.0f, color.bF() * 255.0f};
}

} // namespace

LightView::LightView(const Size& size)
    : m_pool(g_drawPool.get(DrawPoolType::Light)), m_main(std::make_shared<MainThreadState>())
{
    // The job holds the main-thread state, not the view: the view may be gone before it runs.
    g_mainDispatcher.addEvent([main = m_main, size] {
        auto texture = std::make_shared<Texture>(size);
        texture->setSmooth(true);
        if (main->wantedSize.isValid() && main->wantedSize != size)
            texture->setupSize(main->wantedSize);
        main->texture = std::move(texture);
    });
}

LightView::~LightView() = default;

const TexturePtr& LightView::getTexture() const
{
    return m_main->texture;
}

void LightView::resize(const Size& size, uint16_t tileSize)
{
    if (size == m_mapSize && tileSize == m_tileSize)
        return;
    m_tileSize = tileSize;
    m_mapSize = size;
    if (m_pool && g_gameConfig.getSpriteSize() != 0)
        m_pool->setScaleFactor(float(tileSize) / float(g_gameConfig.getSpriteSize()));

    const size_t squares = size.isValid() ? size_t(size.width()) * size_t(size.height()) : 0;
    m_shades.resize(squares);
    m_lightSources.clear();
    m_pixels.resize(squares * 4);
    m_sizeChanged = true;
    g_mainDispatcher.addEvent([main = m_main, size] {
        main->wantedSize = size;
        if (main->texture)
            main->texture->setupSize(size);
    });
}

void LightView::reset()
{
    m_lightSources.clear();
    const size_t squares = m_mapSize.isValid() ? size_t(m_mapSize.width()) * size_t(m_mapSize.height()) : 0;
    m_shades.assign(squares, 0);
}

void LightView::setShade(size_t square, size_t firstSource)
{
    if (square >= m_shades.size())
        return;
    m_shades[square] = firstSource;
    // A roof that comes or goes changes the light map as much as a source does.
    if (m_pool)
        m_pool->feedHash(hash_combine(hash_combine(0x5ade, square), firstSource));
}

void LightView::addLightSource(const Point& point, const Light& light, float brightness)
{
    if (!m_dark || light.intensity == 0)
        return;
    if (!m_lightSources.empty()) {
        LightSource& last = m_lightSources.back();
        if (last.pos == point && last.light.color == light.color) {
            // The stronger light wins; it enters the change hash, or a frame whose merged source
            // grew would look like the frame before.
            if (light.intensity > last.light.intensity) {
                last.light.intensity = light.intensity;
                if (m_pool)
                    m_pool->feedHash(sourceHash(point, last.light, last.brightness));
            }
            return;
        }
    }
    // A hash that repeats the last one fed belongs to a different point (a true repeat was merged
    // above): the pool ignores it, but the source still lights its squares.
    if (m_pool)
        m_pool->feedHash(sourceHash(point, light, brightness));
    m_lightSources.push_back({light, point, std::min(brightness, 1.0f)});
}

void LightView::draw(const Rect& dest, const Rect& src)
{
    if (!m_pool)
        return;
    m_pool->feedHash(DrawPool::pointHash(src.topLeft()));
    m_pool->feedHash(m_globalColor.rgba());
    // The rectangles in full: the last published action keeps drawing while nothing changes, so a
    // moved or resized view must publish a new one.
    m_pool->feedHash(
        hash_combine(hash_combine(DrawPool::pointHash(src.bottomRight()), DrawPool::pointHash(dest.topLeft())),
                     DrawPool::pointHash(dest.bottomRight())));
    if (m_pool->hasFrameChanged() || m_sizeChanged) {
        computeTexels();
        m_sizeChanged = false;
    }
    // A list that is not published is dropped unrun while the last published one keeps drawing with
    // the same rectangles, so an unchanged frame adds no action (and allocates none).
    if (!m_pool->wantsPreparation())
        return;
    m_pool->addAction([self = std::static_pointer_cast<LightView>(shared_from_this()), dest, src, tile = m_tileSize] {
        self->drawOnMainThread(dest, src, tile);
    });
}

void LightView::computeTexels()
{
    const int width = std::max(m_mapSize.width(), 0), height = std::max(m_mapSize.height(), 0);
    const size_t squares = size_t(width) * size_t(height);
    m_pixels.resize(squares * 4);

    const int tile = m_tileSize;
    const auto red = uint8_t(m_globalColor.rF() * 255.0f), green = uint8_t(m_globalColor.gF() * 255.0f),
               blue = uint8_t(m_globalColor.bF() * 255.0f);
    const size_t count = tile > 0 ? m_lightSources.size() : 0;
    m_sourceColors.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_sourceColors[i] = sourceColor(m_lightSources[i].light.color);
    uint8_t* texel = m_pixels.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, texel += 4) {
            uint8_t r = red, g = green, b = blue;
            const size_t square = size_t(y) * size_t(width) + size_t(x);
            const size_t first = square < m_shades.size() ? m_shades[square] : 0;
            const int centerX = x * tile + tile / 2, centerY = y * tile + tile / 2;
            for (size_t i = first; i < count; ++i) {
                const LightSource& source = m_lightSources[i];
                const int64_t dx = source.pos.x - centerX, dy = source.pos.y - centerY;
                const int64_t distance2 = dx * dx + dy * dy;
                const int64_t reach = int64_t(tile) * source.light.intensity;
                if (reach * reach < distance2)
                    continue;
                const float factor = (float(source.light.intensity) - std::sqrt(float(distance2)) / float(tile)) * 0.2f;
                if (factor < 0.01f)
                    continue;
                const float amount = std::min(factor, 1.0f);
                const SourceColor& color = m_sourceColors[i];
                r = std::max(r, uint8_t(amount * color.red));
                g = std::max(g, uint8_t(amount * color.green));
                b = std::max(b, uint8_t(amount * color.blue));
            }
            texel[0] = r;
            texel[1] = g;
            texel[2] = b;
            texel[3] = 255;
        }
    }

    m_pool->lock();
    m_pixels.swap(m_uploadPixels);
    m_uploadSize = Size(width, height);
    m_uploadPending.store(true, std::memory_order_release);
    m_pool->unlock();
}

void LightView::drawOnMainThread(const Rect& dest, const Rect& src, uint16_t tileSize)
{
    MainThreadState& main = *m_main;
    if (main.texture && m_uploadPending.load(std::memory_order_acquire)) {
        m_pool->lock();
        if (m_uploadPending.exchange(false, std::memory_order_acq_rel))
            main.texture->uploadRgba(m_uploadSize, m_uploadPixels.data());
        m_pool->unlock();
    }

    if (dest != main.lastDest || src != main.lastSrc) {
        main.lastDest = dest;
        main.lastSrc = src;
        main.coords.clear();
        const float tile = tileSize ? float(tileSize) : 1.0f;
        const float left = float(src.x1) / tile, top = float(src.y1) / tile;
        main.coords.addRect(dest, left, top, left + float(src.width()) / tile, top + float(src.height()) / tile);
    }

    // The pools drawn before this one leave their clip, opacity and program behind.
    Painter& painter = *g_painter;
    painter.resetState();
    painter.setCompositionMode(CompositionMode::Multiply);
    painter.setTransformMatrix(Matrix3());
    painter.setColor(Color::white);
    if (main.texture)
        painter.setTexture(main.texture.get());
    else
        painter.setTexture(0, 0);
    painter.drawCoords(main.coords, DrawMode::Triangles);
}
