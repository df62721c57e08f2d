/*
 * Answers texture requests from m_cache and otherwise decodes image data, with the cache lock
 * released while the data is read and decoded. loadTexture builds a still or an animated texture
 * and puts the animated one into m_animatedTextures, the list poll walks to advance frames. Two
 * times kept on a texture steer later passes: reloadChangedTextures compares getTime with the
 * file's modification time, and collectIdleTextures looks at getLastUse. The matrix registry has
 * its own mutex and shares no state with the textures.
 */
#include "engine/graphics/TextureManager.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/ScheduledEvent.h"
#include "engine/graphics/AnimatedTexture.h"
#include "engine/graphics/ApngCodec.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Texture.h"
#include "engine/resources/ResourceManager.h"

#include <sys/stat.h>

#include <ctime>

TextureManager g_textures;

namespace {

constexpr std::string_view downloadsPrefix = "/downloads/";

// Whole seconds since the epoch, or 0 for an empty path or a failed stat. A file that cannot be
// found thus looks older than any loaded texture, and the live reload passes it over.
int64_t fileModificationTime(const std::string& realPath)
{
    struct stat status
    {
    };
    if (realPath.empty() || ::stat(realPath.c_str(), &status) != 0)
        return 0;
    return static_cast<int64_t>(status.st_mtime);
}

} // namespace

TexturePtr TextureManager::getTexture(const std::string& fileName, bool smooth)
{
    const std::string path = g_resources.resolvePath(fileName);
    TexturePtr texture;
    {
        // The lock has to end with this scope: loadTexture takes m_mutex exclusively for an
        // animated texture, and a thread still holding it shared would block itself.
        std::shared_lock lock(m_mutex);
        if (const auto it = m_cache.find(path); it != m_cache.end())
            texture = it->second;
    }

    // Downloaded images are decoded afresh on every request and never cached.
    if (path.starts_with(downloadsPrefix)) {
        // Subtracting 1 keeps the slash that ends the prefix, so "/downloads/a.png" is looked up
        // as "/a.png".
        if (const auto body = g_resources.findDownload(path.substr(downloadsPrefix.size() - 1))) {
            std::stringstream data(*body);
            texture = loadTexture(data);
        }
    }

    if (!texture) {
        try {
            const std::string filePath = ResourceManager::guessFilePath(path, "png");
            std::stringstream data;
            g_resources.readFileStream(filePath, data);
            texture = loadTexture(data);
        } catch (const stdext::exception& e) {
            g_logger.error("Unable to load texture '{}': {}", fileName, e.what());
            return nullptr;
        }
        // Nothing is cached on failure, so the next request for the same name tries the file
        // again.
        if (!texture)
            return nullptr;
        // The load time is what reloadChangedTextures later compares with the file's modification
        // time.
        texture->setTime(static_cast<int64_t>(std::time(nullptr)));
        texture->allowAtlasCache();
        std::unique_lock lock(m_mutex);
        m_cache[path] = texture;
    }

    texture->getLastUse().restart();
    // The texture object is shared, so changing the smoothing here changes it for every holder of
    // this texture.
    if (texture->isSmooth() != smooth)
        texture->setSmooth(smooth);
    return texture;
}

TexturePtr TextureManager::loadTexture(std::stringstream& data)
{
    apng_data apng;
    if (load_apng(data, &apng) != 0)
        return nullptr;
    const Size size(static_cast<int>(apng.width), static_cast<int>(apng.height));
    // Widening the first factor makes the whole product a size_t. A 64 x 32 frame takes 64 * 32 *
    // 4 = 8192 bytes.
    const size_t frameBytes = size_t(apng.width) * apng.height * 4;
    if (apng.frames < 2) {
        auto image = std::make_shared<Image>(size, 4, apng.pixels.data());
        return std::make_shared<Texture>(image, false, false);
    }

    std::vector<ImagePtr> frames;
    frames.reserve(apng.frames);
    // Stops at the first frame the pixel buffer does not hold in full: with 8192 bytes a frame and
    // 20000 bytes of pixels, frames 0 and 1 are built (16384 bytes) and frame 2 (24576) is not.
    for (uint32_t i = 0; i < apng.frames && (i + 1) * frameBytes <= apng.pixels.size(); ++i)
        frames.push_back(std::make_shared<Image>(size, 4, apng.pixels.data() + i * frameBytes));
    const auto plays = static_cast<uint16_t>(apng.plays & 0xFFFF);
    std::vector<uint16_t> delays = std::move(apng.delays);
    apng = {};
    auto animated = std::make_shared<AnimatedTexture>(size, frames, std::move(delays), plays);
    {
        std::unique_lock lock(m_mutex);
        m_animatedTextures.push_back(animated);
    }
    return animated;
}

void TextureManager::liveReload()
{
    // A second call keeps the running cycle; terminate resets the pointer, after which a new one
    // can start.
    if (m_liveReloadEvent)
        return;
    m_liveReloadEvent = g_mainDispatcher.cycleEvent([this] { reloadChangedTextures(); }, LiveReloadPeriodMillis);
}

void TextureManager::reloadChangedTextures()
{
    std::shared_lock lock(m_mutex);
    for (const auto& [path, texture] : m_cache) {
        const std::string filePath = ResourceManager::guessFilePath(path, "png");
        const int64_t mtime = fileModificationTime(g_resources.getRealPath(filePath));
        // A texture loaded at second 1000 is reloaded once its file carries 1001 or later. One
        // skipped here, or whose image fails to load below, keeps its old time and is examined
        // again in the next pass.
        if (texture->getTime() >= mtime || texture->getId() == 0)
            continue;
        const ImagePtr image = Image::load(filePath);
        if (!image)
            continue;
        // An animated texture takes the still image into the frame it shows.
        Texture* target = texture.get();
        if (texture->isAnimatedTexture()) {
            const auto& animated = static_cast<const AnimatedTexture&>(*texture);
            target = animated.getFrames()[animated.getCurrentFrame()].get();
        }
        target->reloadPixels(*image);
        texture->setTime(static_cast<int64_t>(std::time(nullptr)));
    }
}

void TextureManager::clearCache()
{
    std::unique_lock lock(m_mutex);
    m_animatedTextures.clear();
    m_cache.clear();
}

void TextureManager::poll()
{
    const int64_t now = g_clock.millis();
    // With the last poll at 1000, a call at 1015 returns and one at 1016 runs.
    if (now - m_lastPoll <= PollPeriodMillis)
        return;
    m_lastPoll = now;
    std::shared_lock lock(m_mutex);
    for (const AnimatedTexturePtr& animated : m_animatedTextures)
        animated->update();
}

void TextureManager::createEmptyTexture()
{
    m_emptyTexture = std::make_shared<Texture>(Size(1, 1));
}

void TextureManager::terminate()
{
    if (m_liveReloadEvent) {
        m_liveReloadEvent->cancel();
        m_liveReloadEvent.reset();
    }
    clearCache();
    m_emptyTexture.reset();
}

void TextureManager::collectIdleTextures()
{
    std::unique_lock lock(m_mutex);
    // A count of 1 means the map holds the only reference. The exclusive lock keeps getTexture
    // from copying it between the test and the removal.
    std::erase_if(m_cache, [](const auto& entry) {
        return entry.second.use_count() == 1 && entry.second->getLastUse().ticksElapsed() > IdleDropMillis;
    });
    std::erase_if(m_animatedTextures, [](const AnimatedTexturePtr& animated) {
        return animated.use_count() == 1 && animated->getLastUse().ticksElapsed() > IdleDropMillis;
    });
}

uint16_t TextureManager::getMatrixId(const Size& size, bool upsideDown)
{
    // Bit 0 holds the flip, the width starts at bit 1 and the height at bit 33, so non-negative
    // sizes never overlap. 64 x 32 unflipped gives (32 << 33) | 128.
    const uint64_t key =
        (uint64_t(int64_t(size.height())) << 33) | (uint64_t(int64_t(size.width())) << 1) | (upsideDown ? 1u : 0u);
    std::lock_guard lock(m_matrixMutex);
    if (const auto it = m_matrixIds.find(key); it != m_matrixIds.end())
        return it->second;
    // The id is the index the new matrix takes below, so the map entry and the push_back must stay
    // under one lock.
    const auto id = static_cast<uint16_t>(m_matrices.size());
    m_matrixIds.emplace(key, id);
    auto matrix = std::make_unique<Matrix3>();
    const float w = 1.0f / static_cast<float>(size.width()), h = 1.0f / static_cast<float>(size.height());
    // For a row vector (x, y, 1) this scales pixels to 0..1; the flipped form gives 1 - y /
    // height, so y = 8 of 32 becomes 0.75.
    if (upsideDown)
        *matrix = {w, 0.0f, 0.0f, 0.0f, -h, 0.0f, 0.0f, 1.0f, 1.0f};
    else
        *matrix = {w, 0.0f, 0.0f, 0.0f, h, 0.0f, 0.0f, 0.0f, 1.0f};
    m_matrices.push_back(std::move(matrix));
    return id;
}

const Matrix3* TextureManager::getMatrixById(uint16_t id) const
{
    std::lock_guard lock(m_matrixMutex);
    // The pointer stays usable after the lock is gone: matrices are not removed, and a growing
    // vector moves only the unique_ptrs.
    return id < m_matrices.size() ? m_matrices[id].get() : nullptr;
}

size_t TextureManager::getCacheSize() const
{
    std::shared_lock lock(m_mutex);
    return m_cache.size();
}

size_t TextureManager::getAnimatedTextureCount() const
{
    std::shared_lock lock(m_mutex);
    return m_animatedTextures.size();
}
