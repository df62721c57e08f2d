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

class CoordsBuffer;
class FrameBuffer;
class Painter;
class PainterShaderProgram;
class ShaderProgram;
class TextureAtlas;

using FrameBufferPtr = std::shared_ptr<FrameBuffer>;

class BitmapFont;
class FontManager;
class CachedText;
struct WrapOptions;

using BitmapFontPtr = std::shared_ptr<BitmapFont>;

class DrawPool;
class DrawPoolManager;

using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

class Particle;
class ParticleType;
class ParticleEmitter;
class ParticleAffector;
class GravityAffector;
class AttractionAffector;
class ParticleSystem;
class ParticleEffect;
class ParticleEffectType;
class ParticleManager;

using ParticlePtr = std::shared_ptr<Particle>;
using ParticleTypePtr = std::shared_ptr<ParticleType>;
using ParticleEmitterPtr = std::shared_ptr<ParticleEmitter>;
using ParticleAffectorPtr = std::shared_ptr<ParticleAffector>;
using ParticleSystemPtr = std::shared_ptr<ParticleSystem>;
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
using ParticleEffectTypePtr = std::shared_ptr<ParticleEffectType>;

// The five draw pools; Last (5) means no pool and is only held by a thread's current pool.
enum class DrawPoolType : uint8_t
{
    Map = 0,
    CreatureInformation = 1,
    Light = 2,
    ForegroundMap = 3,
    Foreground = 4,
    Last = 5,
};

// The five object lists of a pool: within one preparation a lower order draws first.
enum class DrawOrder : uint8_t
{
    First = 0,
    Second = 1,
    Third = 2,
    Fourth = 3,
    Fifth = 4,
    Last = 5,
};

// How drawn pixels combine with the target; the blend function of each is the painter's.
enum class CompositionMode : uint8_t
{
    Normal = 0,
    Multiply = 1,
    Add = 2,
    Replace = 3,
    DestinationBlending = 4,
    Light = 5,
};

// The primitive a coordinate buffer is drawn as (GL values).
enum class DrawMode : uint32_t
{
    Triangles = 0x0004,     // GL_TRIANGLES
    TriangleStrip = 0x0005, // GL_TRIANGLE_STRIP
};

namespace Fw {

// Index of a texture's region in the two atlases of the draw pools.
enum TextureAtlasType : int32_t
{
    MapAtlas = 0,
    ForegroundAtlas = 1,
    AtlasTypeCount = 2,
};

} // namespace Fw
