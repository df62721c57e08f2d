#include "engine/graphics/TextureAtlas.h"

#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"

#include <GL/glew.h>

#include <algorithm>

namespace {

// The live atlases, so that a texture released or made smooth leaves every one of them.
std::vector<TextureAtlas*> s_atlases;

void removeFromEveryAtlas(uint32_t id, bool smooth)
{
    for (TextureAtlas* atlas : s_atlases)
        atlas->removeTexture(id, smooth);
}

} // namespace

bool TextureAtlas::FreeRegion::operator<(const FreeRegion& other) const
{
    if (layer != other.layer)
        return layer < other.layer;
    const int64_t area = int64_t(width) * height, otherArea = int64_t(other.width) * other.height;
    if (area != otherArea)
        return area < otherArea;
    if (y != other.y)
        return y < other.y;
    if (x != other.x)
        return x < other.x;
    // Two rectangles of one area at the same corner differ in their shape.
    return width < other.width;
}

TextureAtlas::TextureAtlas(Fw::TextureAtlasType type, int size, bool smoothSupport)
    : m_type(type), m_size(std::min(size, MaxSize), std::min(size, MaxSize))
{
    createNewLayer(false);
    if (smoothSupport)
        createNewLayer(true);
    s_atlases.push_back(this);
    Texture::setAtlasRemoval(&removeFromEveryAtlas);
}

TextureAtlas::~TextureAtlas()
{
    std::erase(s_atlases, this);
}

const TexturePtr& TextureAtlas::getLayerTexture(bool smooth, int layer) const
{
    return m_groups[smooth].layers.at(size_t(layer)).frameBuffer->getTexture();
}

void TextureAtlas::addFreeRegion(LayerGroup& group, const FreeRegion& region)
{
    group.freeRegions.insert(region);
    group.freeRegionsByArea[region.width * region.height].insert(region);
}

bool TextureAtlas::createNewLayer(bool smooth)
{
    LayerGroup& group = m_groups[smooth];
    if (group.layers.size() >= size_t(MaxLayers))
        return false;
    auto frameBuffer = std::make_unique<FrameBuffer>();
    frameBuffer->setSmooth(smooth);
    frameBuffer->setAutoResetState(true);
    frameBuffer->setAutoClear(false);
    // The layer's texture is made when the first texture is placed in it: a layer of the largest
    // side costs its full size in memory and clearing, which an atlas nothing is put in never needs.
    group.layers.push_back({std::move(frameBuffer), {}});
    addFreeRegion(group, {0, 0, m_size.width(), m_size.height(), int(group.layers.size() - 1)});
    return true;
}

bool TextureAtlas::canAdd(const Texture& texture) const
{
    const int s = texture.isSmooth() ? 1 : 0;
    const int W = texture.getWidth() + 4 * s, H = texture.getHeight() + 4 * s;
    const auto limit = static_cast<int64_t>(float(m_size.width()) * float(m_size.height()) * 0.35f);
    return W > 7 && H > 7 && W <= m_size.width() && H <= m_size.height() && int64_t(W) * H <= limit;
}

void TextureAtlas::addTexture(const TexturePtr& texture)
{
    if (!canAdd(*texture))
        return;
    const bool smooth = texture->isSmooth();
    const int pad = smooth ? 2 : 0;
    const int w = texture->getWidth(), h = texture->getHeight(), W = w + 2 * pad, H = h + 2 * pad;
    LayerGroup& group = m_groups[smooth];
    const uint32_t id = texture->getId();

    if (const auto parked = group.parked.find({w, h}); parked != group.parked.end() && !parked->second.empty()) {
        std::unique_ptr<AtlasRegion> region = std::move(parked->second.back());
        parked->second.pop_back();
        region->textureId = id;
        region->transformMatrixId = texture->getTransformMatrixId();
        texture->setAtlasRegion(m_type, region.get());
        group.layers[size_t(region->layer)].pending.push_back(region.get());
        m_regions[id] = std::move(region);
        return;
    }

    for (;;) {
        const FreeRegion* found = nullptr;
        for (auto it = group.freeRegionsByArea.lower_bound(W * H); it != group.freeRegionsByArea.end() && !found; ++it)
            for (const FreeRegion& candidate : it->second)
                if (candidate.width >= W && candidate.height >= H) {
                    found = &candidate;
                    break;
                }
        if (found) {
            const FreeRegion r = *found;
            group.freeRegions.erase(r);
            group.freeRegionsByArea[r.width * r.height].erase(r);
            if (r.width - W > 0)
                addFreeRegion(group, {r.x + W, r.y, r.width - W, H, r.layer});
            if (r.height - H > 0)
                addFreeRegion(group, {r.x, r.y + H, W, r.height - H, r.layer});
            if (r.width - W > 0 && r.height - H > 0)
                addFreeRegion(group, {r.x + W, r.y + H, r.width - W, r.height - H, r.layer});

            auto region = std::make_unique<AtlasRegion>();
            region->textureId = id;
            region->x = int16_t(r.x + pad);
            region->y = int16_t(r.y + pad);
            region->layer = int8_t(r.layer);
            region->width = int16_t(w);
            region->height = int16_t(h);
            region->transformMatrixId = texture->getTransformMatrixId();
            FrameBuffer& layer = *group.layers[size_t(r.layer)].frameBuffer;
            if (layer.getSize() != m_size)
                layer.resize(m_size);
            region->atlasTexture = layer.getTexture().get();
            texture->setAtlasRegion(m_type, region.get());
            group.layers[size_t(r.layer)].pending.push_back(region.get());
            m_regions[id] = std::move(region);
            return;
        }
        // A full group takes no more textures: a further layer index would not fit in 8 bits.
        if (!createNewLayer(smooth))
            return;
    }
}

void TextureAtlas::removeTexture(uint32_t id, bool smooth)
{
    const auto it = m_regions.find(id);
    if (it == m_regions.end())
        return;
    std::unique_ptr<AtlasRegion> region = std::move(it->second);
    m_regions.erase(it);
    region->ready.store(false, std::memory_order_release);
    // The region's own layer, in the group it was placed in; parking follows the given smoothness.
    for (LayerGroup& group : m_groups) {
        if (size_t(region->layer) >= group.layers.size())
            continue;
        auto& pending = group.layers[size_t(region->layer)].pending;
        pending.erase(std::remove(pending.begin(), pending.end(), region.get()), pending.end());
    }
    const std::pair<int, int> key{region->width, region->height};
    m_groups[smooth].parked[key].push_back(std::move(region));
}

void TextureAtlas::flush()
{
    for (int smooth = 0; smooth < 2; ++smooth) {
        for (Layer& layer : m_groups[smooth].layers) {
            if (layer.pending.empty())
                continue;
            layer.frameBuffer->bind();
            glDisable(GL_BLEND);
            for (AtlasRegion* region : layer.pending) {
                const int pad = smooth ? 2 : 0;
                const Rect area(region->x - pad, region->y - pad, region->width + 2 * pad, region->height + 2 * pad);
                g_painter->setClipRect(area);
                g_painter->clear(Color::alpha);
                g_painter->setTexture(region->textureId, region->transformMatrixId);
                g_painter->setColor(Color::white);
                if (smooth) {
                    m_coords.clear();
                    m_coords.addRect(area, Rect(-2, -2, region->width + 4, region->height + 4));
                    g_painter->drawCoords(m_coords, DrawMode::TriangleStrip);
                }
                m_coords.clear();
                m_coords.addRect(Rect(region->x, region->y, region->width, region->height),
                                 Rect(0, 0, region->width, region->height));
                g_painter->drawCoords(m_coords, DrawMode::TriangleStrip);
                region->ready.store(true, std::memory_order_release);
            }
            g_painter->setClipRect(Rect());
            glEnable(GL_BLEND);
            layer.pending.clear();
            layer.frameBuffer->release();
        }
    }
}

std::vector<TextureAtlas::FreeRegion> TextureAtlas::getFreeRegions(bool smooth) const
{
    return {m_groups[smooth].freeRegions.begin(), m_groups[smooth].freeRegions.end()};
}
