/*
 * Holds the state of one OpenGL texture and carries its GL work to the main thread. An image given
 * to the constructor waits in m_image until create() generates a GL name, uploads the levels and
 * drops the image; a size alone gets its storage in the constructor. Changes of smoothness or
 * repeat set an atomic flag first and then post a closure that holds only copied values, because
 * the texture may be gone when it runs. A texture allowed in atlases also keeps one region pointer
 * per atlas type, and a change of smoothness or its destruction has its GL name removed from the
 * atlases.
 */
#include "engine/graphics/Texture.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/TextureManager.h"

#include <GL/glew.h>

#include <vector>

namespace {

std::atomic<uint32_t> UID{Texture::FirstUniqueId};
// The -1 makes getAtlasRegion() return null on a thread until setThreadAtlasType() gives that
// thread a type in range.
thread_local int t_atlasType = -1;
std::atomic<Texture::AtlasRemoval> s_atlasRemoval{nullptr};

// The multiplier is odd and the shift-xor can be undone, so two different values never share a
// hash. A hash made from a unique id, which starts at 65535, thus stays apart from one made from a
// smaller GL name.
uint64_t hashOf(uint64_t value)
{
    const uint64_t x = value * 0xFF51AFD7ED558CCDull;
    return x ^ (x >> 33);
}

// This bind bypasses the Painter, so its remembered binding is dropped; otherwise it could take
// the wrong texture for bound.
void bindTexture(GLuint id)
{
    glBindTexture(GL_TEXTURE_2D, id);
    Painter::forgetBoundTexture();
}

// The pointer is loaded once, so the test and the call see the same value.
void removeFromAtlases(uint32_t id, bool smooth)
{
    if (const Texture::AtlasRemoval removal = s_atlasRemoval.load())
        removal(id, smooth);
}

} // namespace

void SharedTimer::restart()
{
    m_startTicks.store(g_clock.millis(), std::memory_order_relaxed);
    m_stopped.store(false, std::memory_order_relaxed);
}

// Goes on counting after stop(), which only sets a flag.
int64_t SharedTimer::ticksElapsed() const
{
    return g_clock.millis() - m_startTicks.load(std::memory_order_relaxed);
}

Texture::Texture() : m_uniqueId(UID.fetch_add(1))
{
    m_hash = hashOf(m_uniqueId);
}

// A refused size leaves the texture without a GL name and with its size at -1 x -1. The null pixel
// pointer reserves storage whose contents are undefined until something is written to it.
Texture::Texture(const Size& size) : Texture()
{
    if (!setupSize(size))
        return;
    generateGlName();
    bindTexture(getId());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    setupWrap();
    setupFilters();
}

Texture::Texture(const ImagePtr& image, bool buildMipmaps, bool compress) : Texture()
{
    setFlag(BuildMipmaps, buildMipmaps);
    setFlag(Compress, compress);
    m_image = image;
    if (m_image)
        setupSize(m_image->getSize());
}

// The name leaves the atlases before glDeleteTextures, since GL may give a deleted name to the
// next texture and a region still filed under it would then refer to the wrong one.
Texture::~Texture()
{
    const uint32_t id = getId();
    if (id == 0 || !g_graphics.isInitialized())
        return;
    const bool smooth = isSmooth();
    g_mainDispatcher.addEvent([id, smooth] {
        removeFromAtlases(id, smooth);
        glDeleteTextures(1, &id);
        Painter::forgetBoundTexture();
    });
}

// The atomic or/and changes one bit and keeps the rest, so threads setting different flags at once
// don't lose each other's change, as a separate load and store could.
void Texture::setFlag(Flag flag, bool on)
{
    if (on)
        m_flags.fetch_or(flag, std::memory_order_relaxed);
    else
        m_flags.fetch_and(static_cast<uint16_t>(~flag), std::memory_order_relaxed);
}

// The hash follows the GL name once there is one, so a hash read before create() should not be
// expected to match afterwards.
void Texture::setId(uint32_t id)
{
    m_id.store(id, std::memory_order_release);
    m_hash.store(hashOf(id ? id : m_uniqueId), std::memory_order_relaxed);
}

void Texture::generateGlName()
{
    GLuint id = 0;
    glGenTextures(1, &id);
    setId(id);
}

// Works once per image: the image is dropped at the end, and later calls return at the first test.
// When the size is refused, the texture still gets a GL name but no storage.
void Texture::create()
{
    if (!m_image)
        return;
    if (const uint32_t old = getId(); old != 0 && g_graphics.isInitialized()) {
        const GLuint name = old;
        glDeleteTextures(1, &name);
        Painter::forgetBoundTexture();
    }
    generateGlName();
    if (setupSize(m_image->getSize())) {
        bindTexture(getId());
        const bool compress = hasFlag(Compress);
        uploadLevel(0, *m_image, compress);
        // nextMipmap() turns the held image into its next level, so level 0 has to be uploaded
        // before this loop.
        if (hasFlag(BuildMipmaps))
            for (int level = 1; m_image->nextMipmap(); ++level)
                uploadLevel(level, *m_image, compress);
        setupWrap();
        setupFilters();
    }
    m_image.reset();
}

// Writes to whichever texture is bound, so callers bind theirs first.
void Texture::uploadLevel(int level, const Image& image, bool compress)
{
    const std::vector<uint8_t>& pixels = image.getPixels();
    const size_t count = size_t(image.getWidth()) * size_t(image.getHeight());
    GLint internalFormat = GL_RGBA;
    GLenum format = GL_RGBA;
    const uint8_t* data = pixels.data();
    // Grey and grey-with-alpha pixels go up as RGBA: a one-channel internal format would keep only
    // the grey level in red and drop the alpha of two-byte pixels.
    std::vector<uint8_t> expanded;
    if (image.getBpp() == 1 || image.getBpp() == 2) {
        const int bpp = image.getBpp();
        expanded.resize(count * 4);
        // The second condition stops at the end of a short pixel buffer, and the remaining output
        // stays zero, which is transparent black. A two-byte pixel (200, 128) becomes (200, 200,
        // 200, 128); a one-byte 200 becomes (200, 200, 200, 255).
        for (size_t i = 0; i < count && (i + 1) * bpp <= pixels.size(); ++i) {
            const uint8_t grey = pixels[i * bpp];
            expanded[i * 4] = expanded[i * 4 + 1] = expanded[i * 4 + 2] = grey;
            expanded[i * 4 + 3] = bpp == 2 ? pixels[i * bpp + 1] : 255;
        }
        data = expanded.data();
    } else if (image.getBpp() == 3) {
        internalFormat = GL_RGB;
        format = GL_RGB;
    } else if (image.getBpp() != 4) {
        internalFormat = GL_R8;
        format = 0;
    }
    if (compress)
        internalFormat = GL_COMPRESSED_RGBA;
    // Rows of three-byte pixels are not padded to four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, level, internalFormat, image.getWidth(), image.getHeight(), 0, format, GL_UNSIGNED_BYTE,
                 data);
}

// The GL name stays the same, so holders of the id see the new pixels. The mipmap loop advances
// the caller's image, which no longer holds level 0 afterwards.
void Texture::reloadPixels(Image& image)
{
    if (!setupSize(image.getSize()))
        return;
    bindTexture(getId());
    uploadLevel(0, image, false);
    if (hasMipmaps()) {
        for (int level = 1; image.nextMipmap(); ++level)
            uploadLevel(level, image, false);
        setFlag(BuildMipmaps, true);
    }
    setupWrap();
    setupFilters();
}

// Wrap and filters need no new setup here, as GL keeps them with the texture object when level 0
// is replaced.
void Texture::uploadRgba(const Size& size, const uint8_t* pixels)
{
    if (getId() == 0 || !size.isValid() || !setupSize(size))
        return;
    bindTexture(getId());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

// On refusal m_size and m_matrixId keep their old values, and the callers skip the upload. The
// longer side decides: with a limit of 4096, a 5000x10 texture is refused.
bool Texture::setupSize(const Size& size)
{
    if (size == m_size)
        return true;
    const int maxSize = g_graphics.getMaxTextureSize();
    if (std::max(size.width(), size.height()) > maxSize) {
        g_logger.error(
            "loading texture with size {}x{} failed, the maximum size allowed by the graphics card is {}x{}, to "
            "prevent crashes the texture will be displayed as a blank texture",
            size.width(), size.height(), maxSize, maxSize);
        return false;
    }
    m_size = size;
    m_matrixId = g_textures.getMatrixId(size, isUpsideDown());
    return true;
}

void Texture::setUpsideDown(bool upsideDown)
{
    if (upsideDown == isUpsideDown())
        return;
    setFlag(UpsideDown, upsideDown);
    // The matrix depends on both size and orientation, so it is looked up again here as in
    // setupSize().
    m_matrixId = g_textures.getMatrixId(m_size, upsideDown);
}

void Texture::setupWrap() const
{
    const GLint mode = isRepeat() ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

// Acts on the bound texture. GL magnification never reads mipmaps, so only the minifying filter
// depends on them.
void Texture::setupFilters() const
{
    if (getId() == 0)
        return;
    const bool smooth = isSmooth(), mipmaps = hasMipmaps();
    const GLint minFilter =
        smooth ? (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR) : (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
}

void Texture::setSmooth(bool smooth)
{
    if (smooth == isSmooth())
        return;
    setFlag(Smooth, smooth);
    if (getId() == 0)
        return;
    // The atlas copy was placed under the old smoothness, so the region pointers are cleared at
    // once and the removal gets the previous value: a switch from false to true posts false. This
    // path leaves the GL filters alone, which allowAtlasCache() relies on.
    if (canCacheInAtlas()) {
        const uint32_t id = getId();
        const bool previous = !smooth;
        for (auto& region : m_atlas)
            region.store(nullptr, std::memory_order_release);
        g_mainDispatcher.addEvent([id, previous] { removeFromAtlases(id, previous); });
        return;
    }
    // A release of the texture posted later runs after this closure, so the name is still alive.
    const uint32_t id = getId();
    const bool mipmaps = hasMipmaps();
    g_mainDispatcher.addEvent([id, smooth, mipmaps] {
        bindTexture(id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        smooth ? (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR)
                               : (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
    });
}

void Texture::setRepeat(bool repeat)
{
    if (repeat == isRepeat())
        return;
    setFlag(Repeat, repeat);
    const uint32_t id = getId();
    if (id == 0)
        return;
    g_mainDispatcher.addEvent([id, repeat] {
        const GLint mode = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        bindTexture(id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
    });
}

void Texture::buildHardwareMipmaps()
{
    if (hasMipmaps() || !g_graphics.canGenerateMipmaps())
        return;
    setFlag(HasMipmaps, true);
    const uint32_t id = getId();
    if (id == 0)
        return;
    const bool smooth = isSmooth();
    g_mainDispatcher.addEvent([id, smooth] {
        bindTexture(id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        smooth ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
        glGenerateMipmap(GL_TEXTURE_2D);
    });
}

// Smoothness goes off before AtlasAllowed is set, so on a live GL object setSmooth() still takes
// its filter path and posts nearest filtering. The second call finds the flag set, restores
// smoothness and posts only an atlas removal. With the flag set first, the object would keep its
// linear filter.
void Texture::allowAtlasCache()
{
    const bool smooth = isSmooth();
    if (smooth)
        setSmooth(false);
    setFlag(AtlasAllowed, true);
    setSmooth(smooth);
}

const AtlasRegion* Texture::getAtlasRegion() const
{
    if (t_atlasType < 0 || t_atlasType >= Fw::AtlasTypeCount)
        return nullptr;
    const AtlasRegion* region = m_atlas[t_atlasType].load(std::memory_order_acquire);
    // Both acquire loads pair with release stores, in setAtlasRegion() and in the atlas's flush().
    // A region that is placed but not yet drawn counts as none, so the caller never samples an
    // unfilled area.
    return region && region->ready.load(std::memory_order_acquire) ? region : nullptr;
}

// The type indexes the array directly and must be below Fw::AtlasTypeCount.
void Texture::setAtlasRegion(Fw::TextureAtlasType type, AtlasRegion* region)
{
    m_atlas[type].store(region, std::memory_order_release);
}

void Texture::setThreadAtlasType(int type)
{
    t_atlasType = type;
}

void Texture::setAtlasRemoval(AtlasRemoval removal)
{
    s_atlasRemoval.store(removal);
}
