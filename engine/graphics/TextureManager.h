#pragma once

#include "engine/core/Matrix.h"
#include "engine/core/Size.h"
#include "engine/core/declarations.h"
#include "engine/graphics/declarations.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

// The texture manager, g_textures: turns file names into shared textures cached by resolved path,
// decodes PNG and APNG data, serves downloaded images, reloads textures whose files change, drops
// long idle ones and advances the animated textures. It also keeps the registry of
// texture-coordinate matrices. Loading runs on the logic and pool threads under the cache's
// reader-writer lock; poll, the live reload and terminate run on the main thread.
class TextureManager
{
public:
    // A cached texture not handed out for longer than this is dropped by the sweep.
    static constexpr int64_t IdleDropMillis = 1'500'000;
    static constexpr int LiveReloadPeriodMillis = 1000;
    static constexpr int64_t PollPeriodMillis = 15;

    TexturePtr getTexture(const std::string& fileName, bool smooth = false);
    // A new texture from PNG or APNG bytes; null when they do not decode. Not cached.
    TexturePtr loadTexture(std::stringstream& data);
    void preload(const std::string& fileName, bool smooth) { getTexture(fileName, smooth); }
    void liveReload();
    void clearCache();
    void poll();
    // The shared 1 x 1 texture with its GL object made at once (main thread, after the graphics
    // set-up); released by terminate.
    void createEmptyTexture();
    const TexturePtr& getEmptyTexture() const { return m_emptyTexture; }
    void terminate();
    // The idle-texture sweep of the periodic garbage collection (logic thread).
    void collectIdleTextures();

    uint16_t getMatrixId(const Size& size, bool upsideDown);
    const Matrix3* getMatrixById(uint16_t id) const;

    size_t getCacheSize() const;
    size_t getAnimatedTextureCount() const;

private:
    // One pass of the live reload: re-uploads the textures whose files changed (main thread).
    void reloadChangedTextures();

    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::string, TexturePtr> m_cache;
    std::vector<AnimatedTexturePtr> m_animatedTextures;
    ScheduledEventPtr m_liveReloadEvent;
    TexturePtr m_emptyTexture;
    int64_t m_lastPoll = 0;

    mutable std::mutex m_matrixMutex;
    std::unordered_map<uint64_t, uint16_t> m_matrixIds;
    std::vector<std::unique_ptr<Matrix3>> m_matrices;
};

extern TextureManager g_textures;
