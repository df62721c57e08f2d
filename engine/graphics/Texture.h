#pragma once

#include "engine/core/Size.h"
#include "engine/core/declarations.h"
#include "engine/graphics/declarations.h"

#include <atomic>
#include <cstdint>

// A stopwatch over g_clock's milliseconds that several threads may restart and read: the last use
// of a texture (restarted by loading threads, read by the logic thread's sweep) and the timer of an
// animation (driven by the main and the logic thread).
class SharedTimer
{
public:
    SharedTimer() { restart(); }
    void restart();
    void stop() { m_stopped.store(true, std::memory_order_relaxed); }
    int64_t ticksElapsed() const;
    bool isStopped() const { return m_stopped.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_startTicks{0};
    std::atomic<bool> m_stopped{false};
};

// One OpenGL 2-D texture: its GL name, size, sampling options and texture-coordinate matrix id.
// Made from a size (GL object at once, main thread only) or from an image, which is held until
// create() uploads it on the main thread at first draw. Shared by pointer; sampling setters may be
// called on any thread (GL work is posted to the main thread), and release always posts.
class Texture
{
public:
    enum Flag : uint16_t
    {
        HasMipmaps = 1 << 0,
        Smooth = 1 << 1,
        UpsideDown = 1 << 2,
        Repeat = 1 << 3,
        Compress = 1 << 4,
        BuildMipmaps = 1 << 5,
        AtlasAllowed = 1 << 6,
    };

    // The unique id the first texture of the process gets.
    static constexpr uint32_t FirstUniqueId = 65535;

    explicit Texture(const Size& size);
    Texture(const ImagePtr& image, bool buildMipmaps, bool compress);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    virtual ~Texture();

    virtual void create();
    virtual void buildHardwareMipmaps();
    virtual void setSmooth(bool smooth);
    virtual void setRepeat(bool repeat);
    virtual bool isAnimatedTexture() const { return false; }
    virtual void allowAtlasCache();

    bool setupSize(const Size& size);
    // Replaces the pixels of the live GL object (the live reload): level 0, and the mipmap chain
    // when the texture has mipmaps. Main thread.
    void reloadPixels(Image& image);
    // Replaces level 0 of the live GL object with width x height RGBA bytes and takes that size
    // (the light map's upload). Main thread; nothing without a GL object or for a size the
    // graphics card refuses.
    void uploadRgba(const Size& size, const uint8_t* pixels);
    void setUpsideDown(bool upsideDown);
    // The ready region of this texture in the atlas of the pool being filled on this thread.
    const AtlasRegion* getAtlasRegion() const;
    void setAtlasRegion(Fw::TextureAtlasType type, AtlasRegion* region);
    // The region in an atlas whether or not it is ready yet (placement and flush).
    const AtlasRegion* peekAtlasRegion(Fw::TextureAtlasType type) const
    {
        return m_atlas[type].load(std::memory_order_acquire);
    }

    uint32_t getId() const { return m_id.load(std::memory_order_acquire); }
    uint32_t getUniqueId() const { return m_uniqueId; }
    uint64_t getHash() const { return m_hash.load(std::memory_order_relaxed); }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    uint16_t getTransformMatrixId() const { return m_matrixId; }
    int64_t getTime() const { return m_time.load(std::memory_order_relaxed); }
    void setTime(int64_t time) { m_time.store(time, std::memory_order_relaxed); }
    SharedTimer& getLastUse() { return m_lastUse; }
    const SharedTimer& getLastUse() const { return m_lastUse; }

    bool isSmooth() const { return hasFlag(Smooth); }
    bool isRepeat() const { return hasFlag(Repeat); }
    bool hasMipmaps() const { return hasFlag(HasMipmaps); }
    bool isUpsideDown() const { return hasFlag(UpsideDown); }
    bool canCacheInAtlas() const { return hasFlag(AtlasAllowed); }

    // Seams for the draw pools and atlases: the atlas type of the pool this thread is filling
    // (-1 = none), and the removal of a GL name from every atlas, installed by the atlases.
    static void setThreadAtlasType(int type);
    using AtlasRemoval = void (*)(uint32_t id, bool smooth);
    static void setAtlasRemoval(AtlasRemoval removal);

protected:
    // For AnimatedTexture: a texture with neither image nor GL object.
    Texture();

    bool hasFlag(Flag flag) const { return (m_flags.load(std::memory_order_relaxed) & flag) != 0; }
    void setFlag(Flag flag, bool on);
    void setId(uint32_t id);
    void generateGlName();
    void setupFilters() const;
    void setupWrap() const;
    // Binds the GL object and uploads `image` at a level with the formats of its bytes per pixel.
    static void uploadLevel(int level, const Image& image, bool compress);

    std::atomic<AtlasRegion*> m_atlas[Fw::AtlasTypeCount]{};

private:
    const uint32_t m_uniqueId;
    std::atomic<uint32_t> m_id{0};
    std::atomic<int64_t> m_time{0};
    std::atomic<uint64_t> m_hash{0};
    Size m_size{-1, -1};
    SharedTimer m_lastUse;
    uint16_t m_matrixId = 0;
    ImagePtr m_image;
    std::atomic<uint16_t> m_flags{0};
};
