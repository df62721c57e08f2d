#pragma once

#include "engine/core/Size.h"
#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/declarations.h"

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// Copies small textures into a few large frame-buffer textures ("layers") so that a draw pool can
// draw many images from one bound texture. Placement is best fit over the free rectangles of a
// group of layers (one group per smoothness); regions of removed textures are parked for reuse by
// a texture of the same size. A layer's texture is made when the first texture is placed in it.
// A layer starts at most InitialSide on a side and, when nothing fits, grows (one side doubled,
// up to the atlas size) before a new layer is made, so memory follows what is placed. Placement,
// removal, growth and flush run on the main thread only; pools read the generation anywhere.
class TextureAtlas
{
public:
    // Layer indices are signed 8-bit values.
    static constexpr int MaxLayers = 128;
    static constexpr int MaxSize = 8192;
    static constexpr int InitialSide = 2048;

    TextureAtlas(Fw::TextureAtlasType type, int size, bool smoothSupport = false);
    ~TextureAtlas();

    bool canAdd(const Texture& texture) const;
    void addTexture(const TexturePtr& texture);
    void removeTexture(uint32_t id, bool smooth);
    // False when the group already holds the most layers an index can name.
    bool createNewLayer(bool smooth);
    void flush();

    Fw::TextureAtlasType getType() const { return m_type; }
    const Size& getSize() const { return m_size; }
    size_t getLayerCount(bool smooth) const { return m_groups[smooth].layers.size(); }
    // The texture of a layer's frame buffer; null until a texture has been placed in the layer.
    const TexturePtr& getLayerTexture(bool smooth, int layer) const;
    // The side a layer has grown to, which its texture takes.
    Size getLayerSize(bool smooth, int layer) const { return m_groups[smooth].layers.at(size_t(layer)).size; }

    // Counts the growths. A layer's texture replaced by a growth is kept, since lists prepared
    // before it may still draw from it, until every user has drawn a list whose preparation began
    // at or after that growth's generation. A user with no lists drawn holds them all.
    uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }
    size_t addUser();
    void userDrew(size_t user, uint64_t generation);
    size_t getRetiredCount() const { return m_retired.size(); }
    size_t getUserCount() const { return m_userGenerations.size(); }

    struct FreeRegion
    {
        int x, y, width, height, layer;
        bool operator<(const FreeRegion& other) const;
    };
    // Every free rectangle of a group, in placement order.
    std::vector<FreeRegion> getFreeRegions(bool smooth) const;

private:
    struct Layer
    {
        std::unique_ptr<FrameBuffer> frameBuffer;
        std::vector<AtlasRegion*> pending;
        Size size;
    };
    struct Retired
    {
        uint64_t generation;
        std::unique_ptr<FrameBuffer> frameBuffer;
    };
    struct PairHash
    {
        size_t operator()(const std::pair<int, int>& key) const
        {
            return std::hash<uint64_t>()((uint64_t(uint32_t(key.first)) << 32) | uint32_t(key.second));
        }
    };
    struct LayerGroup
    {
        std::vector<Layer> layers;
        std::set<FreeRegion> freeRegions;
        std::map<int, std::set<FreeRegion>> freeRegionsByArea;
        absl::flat_hash_map<std::pair<int, int>, std::vector<std::unique_ptr<AtlasRegion>>, PairHash> parked;
    };

    void addFreeRegion(LayerGroup& group, const FreeRegion& region);
    std::unique_ptr<FrameBuffer> makeLayerFrameBuffer(bool smooth) const;
    // Doubles the shorter side of the group's last layer; false when it has the atlas size.
    bool growLastLayer(bool smooth);
    void copyIntoGrownTexture(Layer& layer, bool smooth);
    void releaseRetired();

    Fw::TextureAtlasType m_type;
    Size m_size;
    LayerGroup m_groups[2];
    absl::flat_hash_map<uint32_t, std::unique_ptr<AtlasRegion>> m_regions;
    CoordsBuffer m_coords;
    std::vector<Retired> m_retired;
    std::vector<uint64_t> m_userGenerations;
    std::atomic<uint64_t> m_generation{0};
};
