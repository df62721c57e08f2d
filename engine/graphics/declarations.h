#pragma once

// Forward declarations of the graphics classes and their pointer aliases.
#include <cstdint>
#include <memory>

class Image;
class Texture;
class AnimatedTexture;
class TextureManager;
class Graphics;
struct AtlasRegion;

using ImagePtr = std::shared_ptr<Image>;
using TexturePtr = std::shared_ptr<Texture>;
using AnimatedTexturePtr = std::shared_ptr<AnimatedTexture>;

namespace Fw {

// Index of a texture's region in the two atlases of the draw pools.
enum TextureAtlasType : int32_t
{
    MapAtlas = 0,
    ForegroundAtlas = 1,
    AtlasTypeCount = 2,
};

} // namespace Fw
