/*
 * Packs textures into the layers of an atlas and tracks which GL name occupies which region.
 * addTexture() reuses a parked region of the same size or cuts one from the free rectangles,
 * growing or adding layers when nothing fits, and queues it on its layer. flush() then draws the
 * queued textures into the frame buffers and marks their regions ready, while removeTexture()
 * takes a region out of use and parks it. Growth swaps a layer's texture for a larger one,
 * repoints the regions and keeps the old texture until the users reporting through userDrew() have
 * moved past it.
 */
#include "engine/graphics/TextureAtlas.h"

#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdint>

namespace {

// The live atlases, so that a texture released or made smooth leaves every one of them.
std::vector<TextureAtlas*> s_atlases;

// Each atlas ignores an id it doesn't hold, so the name can be offered to all of them. The list
// has no lock, so atlases must be created and destroyed on the thread that runs removals.
void removeFromEveryAtlas(uint32_t id, bool smooth)
{
    for (TextureAtlas* atlas : s_atlases)
        atlas->removeTexture(id, smooth);
}

} // namespace

// Sorts by layer, then area, then position. Width settles the last tie: 100x20 and 50x40 at one
// corner both cover 2000, and without it a set would drop one as a duplicate.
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

// Without smoothSupport the smooth group starts empty, and addTexture() makes its first layer on
// demand.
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

// Both indexes hold the same rectangles and must change together: addTexture() searches by area
// and erases from both. The largest product, 8192 x 8192 = 67108864, fits in an int.
void TextureAtlas::addFreeRegion(LayerGroup& group, const FreeRegion& region)
{
    group.freeRegions.insert(region);
    group.freeRegionsByArea[region.width * region.height].insert(region);
}

// Automatic clearing is off because flush() binds a layer again and again and must keep what
// earlier flushes drew.
std::unique_ptr<FrameBuffer> TextureAtlas::makeLayerFrameBuffer(bool smooth) const
{
    auto frameBuffer = std::make_unique<FrameBuffer>();
    frameBuffer->setSmooth(smooth);
    frameBuffer->setAutoResetState(true);
    frameBuffer->setAutoClear(false);
    return frameBuffer;
}

bool TextureAtlas::createNewLayer(bool smooth)
{
    LayerGroup& group = m_groups[smooth];
    // With 128 layers the last index is 127, the largest an int8_t can hold.
    if (group.layers.size() >= size_t(MaxLayers))
        return false;
    // The layer's texture is made when the first texture is placed in it, and the layer starts
    // small: a layer of the largest side costs its full size in memory and clearing, which a few
    // textures never need.
    const Size size(std::min(m_size.width(), InitialSide), std::min(m_size.height(), InitialSide));
    group.layers.push_back({makeLayerFrameBuffer(smooth), {}, size});
    addFreeRegion(group, {0, 0, size.width(), size.height(), int(group.layers.size() - 1)});
    return true;
}

bool TextureAtlas::growLastLayer(bool smooth)
{
    LayerGroup& group = m_groups[smooth];
    if (group.layers.empty())
        return false;
    Layer& layer = group.layers.back();
    const Size old = layer.size;
    if (old == m_size)
        return false;
    // The shorter side doubles, width first on a tie: in an 8192 atlas, 2048x2048 becomes
    // 4096x2048, then 4096x4096, then 8192x4096, then 8192x8192.
    Size grown = old;
    if (old.width() <= old.height() && old.width() < m_size.width())
        grown.setWidth(std::min(old.width() * 2, m_size.width()));
    else
        grown.setHeight(std::min(old.height() * 2, m_size.height()));
    layer.size = grown;
    // The new room joins the free rectangles as the strip to the right and the one below; what
    // was placed keeps its place.
    const int index = int(group.layers.size() - 1);
    if (grown.width() > old.width())
        addFreeRegion(group, {old.width(), 0, grown.width() - old.width(), old.height(), index});
    // Growing 4096x2048 to 4096x4096 adds the rectangle at (0, 2048) of 4096x2048.
    if (grown.height() > old.height())
        addFreeRegion(group, {0, old.height(), grown.width(), grown.height() - old.height(), index});
    // A layer without a texture has nothing to copy; addTexture() makes the texture at the new
    // size when it first places something.
    if (layer.frameBuffer->getTexture())
        copyIntoGrownTexture(layer, smooth);
    return true;
}

void TextureAtlas::copyIntoGrownTexture(Layer& layer, bool smooth)
{
    std::unique_ptr<FrameBuffer> grown = makeLayerFrameBuffer(smooth);
    grown->resize(layer.size);
    const Texture* from = layer.frameBuffer->getTexture().get();
    Texture* to = grown->getTexture().get();
    const Size old = from->getSize();
    // Rows are stored bottom first, so the old rows go to the top of the taller texture and every
    // region keeps its coordinates. Only drawn pixels are read: the copy runs on the device.
    glBindFramebuffer(GL_FRAMEBUFFER, layer.frameBuffer->getFramebufferObject());
    glBindTexture(GL_TEXTURE_2D, to->getId());
    // The destination row is the gain in height: from 2048 to 4096 rows the old pixels land at row
    // 2048, and at row 0 when only the width grew.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, layer.size.height() - old.height(), 0, 0, old.width(), old.height());
    glBindFramebuffer(GL_FRAMEBUFFER, FrameBuffer::boundFbo());
    Painter::forgetBoundTexture();

    const auto repoint = [from, to](AtlasRegion& region) {
        if (region.atlasTexture.load(std::memory_order_relaxed) == from)
            region.atlasTexture.store(to, std::memory_order_release);
    };
    for (auto& [id, region] : m_regions)
        repoint(*region);
    // Parked regions are repointed too, since addTexture() hands them out again without setting
    // atlasTexture.
    for (LayerGroup& group : m_groups)
        for (auto& [key, regions] : group.parked)
            for (const std::unique_ptr<AtlasRegion>& region : regions)
                repoint(*region);
    // Pools that begin preparing from now on find the new texture in every region.
    const uint64_t generation = m_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    // The regions are repointed before the counter rises, so a pool that reads the new generation
    // also sees the new pointers. The old frame buffer is kept under that number, 1 for the first
    // growth.
    m_retired.push_back({generation, std::move(layer.frameBuffer)});
    layer.frameBuffer = std::move(grown);
    releaseRetired();
}

// A new user starts at 0, below the generation of any growth, so it holds back every retired
// texture until its first userDrew().
size_t TextureAtlas::addUser()
{
    m_userGenerations.push_back(0);
    return m_userGenerations.size() - 1;
}

void TextureAtlas::userDrew(size_t user, uint64_t generation)
{
    if (user >= m_userGenerations.size())
        return;
    m_userGenerations[user] = generation;
    if (!m_retired.empty())
        releaseRetired();
}

// The slowest user decides. With users at 3 and 5, textures retired at 3 or earlier go and one
// retired at 4 stays. Without users the limit stays at its maximum and everything goes at once.
void TextureAtlas::releaseRetired()
{
    uint64_t safe = UINT64_MAX;
    for (const uint64_t generation : m_userGenerations)
        safe = std::min(safe, generation);
    std::erase_if(m_retired, [safe](const Retired& retired) { return retired.generation <= safe; });
}

// Sizes include the two-pixel border that smooth textures get on each side, and each padded side
// must be at least 8: a smooth 4x4 texture passes, a plain 7x7 one doesn't. The area limit of 35%
// gives 1468006 pixels in a 2048 atlas, so a plain 1200x1200 fits and 1300x1300 is refused.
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

    // A parked region keeps its place, layer and atlas texture; only the GL name and matrix
    // change. removeTexture() cleared its ready mark, so it is not drawn from until flush() has
    // replaced the old pixels.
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
        // Starts at the smallest area that could hold the texture and moves up. Both sides still
        // need checking: 32x128 has the area of 64x64 but can't hold it. Entries whose set has
        // been emptied are simply passed over.
        for (auto it = group.freeRegionsByArea.lower_bound(W * H); it != group.freeRegionsByArea.end() && !found; ++it)
            for (const FreeRegion& candidate : it->second)
                if (candidate.width >= W && candidate.height >= H) {
                    found = &candidate;
                    break;
                }
        if (found) {
            // Copied because the erase calls below destroy the element that found points to.
            const FreeRegion r = *found;
            group.freeRegions.erase(r);
            group.freeRegionsByArea[r.width * r.height].erase(r);
            // The rest is cut into up to three rectangles. Placing 100x50 in an empty 2048x2048
            // layer leaves 1948x50 to the right, 100x1998 below and 1948x1998 diagonally opposite.
            // They are not merged again later.
            if (r.width - W > 0)
                addFreeRegion(group, {r.x + W, r.y, r.width - W, H, r.layer});
            if (r.height - H > 0)
                addFreeRegion(group, {r.x, r.y + H, W, r.height - H, r.layer});
            if (r.width - W > 0 && r.height - H > 0)
                addFreeRegion(group, {r.x + W, r.y + H, r.width - W, r.height - H, r.layer});

            auto region = std::make_unique<AtlasRegion>();
            region->textureId = id;
            // The stored position is that of the image itself, inside its border: a smooth texture
            // placed at (0, 0) gets (2, 2).
            region->x = int16_t(r.x + pad);
            region->y = int16_t(r.y + pad);
            region->layer = int8_t(r.layer);
            region->width = int16_t(w);
            region->height = int16_t(h);
            region->transformMatrixId = texture->getTransformMatrixId();
            Layer& layer = group.layers[size_t(r.layer)];
            // Covers both a layer that has no texture yet and one that grew before it had one.
            if (layer.frameBuffer->getSize() != layer.size)
                layer.frameBuffer->resize(layer.size);
            // Relaxed is enough here, since the release store in setAtlasRegion() publishes the
            // region afterwards.
            region->atlasTexture.store(layer.frameBuffer->getTexture().get(), std::memory_order_relaxed);
            texture->setAtlasRegion(m_type, region.get());
            group.layers[size_t(r.layer)].pending.push_back(region.get());
            m_regions[id] = std::move(region);
            return;
        }
        // The last layer grows first; a full group takes no more textures: a further layer index
        // would not fit in 8 bits.
        if (!growLastLayer(smooth) && !createNewLayer(smooth))
            return;
    }
}

// The region is parked rather than returned to the free rectangles, so its room serves only a
// texture of exactly the same width and height.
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
        // Without this, flush() would draw from a GL name that may already be deleted and mark the
        // parked region ready.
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
            // With blending off the texels replace what is there, alpha included, instead of
            // mixing with it.
            glDisable(GL_BLEND);
            for (AtlasRegion* region : layer.pending) {
                const int pad = smooth ? 2 : 0;
                const Rect area(region->x - pad, region->y - pad, region->width + 2 * pad, region->height + 2 * pad);
                g_painter->setClipRect(area);
                // Clears only the clipped area, so a reused region keeps nothing of its former
                // texture and its neighbours stay intact.
                g_painter->clear(Color::alpha);
                g_painter->setTexture(region->textureId, region->transformMatrixId);
                g_painter->setColor(Color::white);
                // The source rectangle reaches two pixels beyond the image on each side, at
                // unchanged scale, so the texture's wrap mode fills the border; clamping repeats
                // the edge pixels. Linear filtering at the region's edge then reads these instead
                // of a neighbour.
                if (smooth) {
                    m_coords.clear();
                    m_coords.addRect(area, Rect(-2, -2, region->width + 4, region->height + 4));
                    g_painter->drawCoords(m_coords, DrawMode::TriangleStrip);
                }
                m_coords.clear();
                m_coords.addRect(Rect(region->x, region->y, region->width, region->height),
                                 Rect(0, 0, region->width, region->height));
                g_painter->drawCoords(m_coords, DrawMode::TriangleStrip);
                // Set only after the draw calls; the release store pairs with the acquire load in
                // Texture::getAtlasRegion().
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
