#pragma once

#include "engine/graphics/declarations.h"

#include <atomic>
#include <cstdint>

// The place of one texture's pixels in a layer of a texture atlas. Owned by the atlas, pointed at
// by the texture; written on the main thread, read by the threads that fill draw pools once
// `ready` (set with release after the fields are final) reads true. The layer's texture changes
// when the layer grows, so it is swapped atomically; the place in the layer never changes.
struct AtlasRegion
{
    uint32_t textureId = 0;
    int16_t x = 0;
    int16_t y = 0;
    int8_t layer = 0;
    int16_t width = 0;
    int16_t height = 0;
    uint16_t transformMatrixId = 0;
    std::atomic<Texture*> atlasTexture{nullptr};
    std::atomic<bool> ready{false};
};
