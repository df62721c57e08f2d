/*
 * Tests the global texture manager from file to texture: name lookup and caching, downloads,
 * animated files, the sweep of idle textures, texture matrices, script access and live reload.
 * Pictures are written into a temporary resource directory and then requested by name, so each
 * test controls what the loader finds. Time is set by hand with setMillis, which decides idle
 * ages, animation steps and when a reload pass is due; the passes themselves run when the
 * dispatcher or the manager is polled. Tests that need GL objects or read pixels back run on the
 * GL fixture.
 */
#include "engine/graphics/TextureManager.h"

#include "engine/core/Logger.h"
#include "engine/graphics/AnimatedTexture.h"
#include "engine/graphics/GraphicsLuaBindings.h"
#include "engine/graphics/Texture.h"
#include "engine/script/LuaInterface.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/support/LogCapture.h"

#include <chrono>
#include <filesystem>

namespace {

// A file of `frames` 2 x 2 frames, frame i filled with byte 10 * (i + 1), 50 ms each.
std::string animationFile(int frames)
{
    std::vector<png_files::Frame> list;
    for (int i = 0; i < frames; ++i) {
        // A PNG row starts with a filter byte, zero for unfiltered, followed by two pixels of four
        // bytes, all with the same value: 10 in frame 0, 20 in frame 1.
        const std::string row = std::string(1, '\0') + std::string(8, char(10 * (i + 1)));
        // The delay is a fraction of a second, 50 / 1000, which the loader reports as 50 ms.
        list.push_back({2, 2, 0, 0, 50, 1000, 0, 0, row + row});
    }
    return png_files::rgbaAnimation(2, 2, list);
}

class TextureManagerTest : public TextureFilesTest
{
protected:
    void SetUp() override
    {
        TextureFilesTest::SetUp();
        // Far above the largest picture these tests load, 4 x 2, so none of them is affected by
        // the limit.
        g_graphics.setMaxTextureSize(1024);
    }
};

TEST_F(TextureManagerTest, CachesByResolvedNameAndRestartsTheLastUse)
{
    m_dir.write("images/tile.png", patternPng(4, 2));
    setMillis(1000);
    // The name carries no extension, yet it finds tile.png.
    const TexturePtr first = g_textures.getTexture("/images/tile");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getSize(), Size(4, 2));
    EXPECT_TRUE(first->canCacheInAtlas());
    // A texture from a file carries a load time, unlike a download, whose time stays 0.
    EXPECT_GT(first->getTime(), 0);
    EXPECT_EQ(g_textures.getCacheSize(), 1u);

    setMillis(5000);
    // Reading the last use does not restart it: 5000 - 1000 = 4000. The second request below is
    // what sets it back to 0.
    EXPECT_EQ(first->getLastUse().ticksElapsed(), 4000);
    const TexturePtr second = g_textures.getTexture("/images/tile");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->getLastUse().ticksElapsed(), 0);

    // Asking for it smooth makes it smooth for every holder.
    EXPECT_FALSE(first->isSmooth());
    // Smoothness is no part of the cache key: the request changes the existing texture instead of
    // adding a second entry.
    g_textures.getTexture("/images/tile", true);
    EXPECT_TRUE(first->isSmooth());
    EXPECT_EQ(g_textures.getCacheSize(), 1u);
}

TEST_F(TextureManagerTest, UnreadableFileLogsAndIsTriedAgainNextTime)
{
    // The failure is not remembered, so the same name loads below as soon as the file exists.
    EXPECT_EQ(g_textures.getTexture("/missing"), nullptr);
    const auto lines = testing_support::loggedTexts(g_logger);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Unable to load texture '/missing': "), std::string::npos) << lines.back();
    EXPECT_EQ(g_textures.getCacheSize(), 0u);

    m_dir.write("missing.png", patternPng(2, 2));
    EXPECT_NE(g_textures.getTexture("/missing"), nullptr);

    // Bytes that are no PNG at all give nothing, without a message, and are not cached.
    m_dir.write("text.png", "just some text");
    // Counted again here because the first request for /missing has already logged.
    const size_t logged = testing_support::loggedTexts(g_logger).size();
    EXPECT_EQ(g_textures.getTexture("/text.png"), nullptr);
    EXPECT_EQ(testing_support::loggedTexts(g_logger).size(), logged);
    // The one entry is /missing, loaded on its second try.
    EXPECT_EQ(g_textures.getCacheSize(), 1u);
}

TEST_F(TextureManagerTest, DownloadsAreDecodedOnEveryRequestAndNeverCached)
{
    const auto body = std::make_shared<const std::string>(patternPng(3, 3));
    std::vector<std::string> asked;
    // The lookup refers to local variables, so it must be unset before they go. This happens right
    // after the requests and ahead of the ASSERTs, which could leave the test early.
    g_resources.setDownloadLookup([&](const std::string& key) -> std::shared_ptr<const std::string> {
        asked.push_back(key);
        // Accepts the key with or without a leading slash, so the test does not depend on which
        // form is asked for.
        return key == "/avatar.png" || key == "avatar.png" ? body : nullptr;
    });
    const TexturePtr first = g_textures.getTexture("/downloads/avatar.png");
    const TexturePtr second = g_textures.getTexture("/downloads/avatar.png");
    g_resources.setDownloadLookup(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two objects for one name show that each request decoded the body afresh.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getSize(), Size(3, 3));
    EXPECT_FALSE(first->canCacheInAtlas());
    EXPECT_EQ(first->getTime(), 0);
    EXPECT_EQ(g_textures.getCacheSize(), 0u);
    ASSERT_FALSE(asked.empty());
}

TEST_F(TextureManagerTest, AnimationsBecomeAnimatedTexturesAndSingleFramesPlainOnes)
{
    m_dir.write("spin.png", animationFile(3));
    // An animated file with a single frame becomes a plain texture, so it does not add to the
    // animated count below.
    m_dir.write("still.png", animationFile(1));
    const TexturePtr spin = g_textures.getTexture("/spin");
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(spin->isAnimatedTexture());
    // The cast is valid only because the ASSERT above stops the test for any other kind of
    // texture.
    const auto& animated = static_cast<const AnimatedTexture&>(*spin);
    EXPECT_EQ(animated.getFrames().size(), 3u);
    EXPECT_EQ(animated.getFrameDelays(), (std::vector<uint16_t>{50, 50, 50}));
    // The frames go into the atlas, the animation itself is drawn from its frames.
    EXPECT_TRUE(animated.getFrames()[0]->canCacheInAtlas());
    EXPECT_FALSE(spin->canCacheInAtlas());
    EXPECT_EQ(g_textures.getAnimatedTextureCount(), 1u);

    const TexturePtr still = g_textures.getTexture("/still");
    ASSERT_NE(still, nullptr);
    EXPECT_FALSE(still->isAnimatedTexture());
    EXPECT_EQ(g_textures.getAnimatedTextureCount(), 1u);
}

TEST_F(TextureManagerTest, SweepDropsOnlyTexturesIdleBeyondTheLimitAndHeldByTheCacheAlone)
{
    for (const char* name : {"old.png", "recent.png", "held.png"})
        m_dir.write(name, patternPng(2, 2));
    setMillis(0);
    // Preloading hands nothing back, so the cache is the only holder of "old" and "recent", while
    // `held` keeps a second reference.
    g_textures.preload("/old", false);
    const TexturePtr held = g_textures.getTexture("/held");
    setMillis(60'000);
    g_textures.preload("/recent", false);
    std::stringstream data(animationFile(2));
    g_textures.loadTexture(data); // made for a caller that let it go at once
    // At 25 minutes "old" has been idle for the full 25 and "recent" for 24, both still within the
    // limit, so the sweep drops nothing from the cache.
    setMillis(60'000 + 24 * 60'000);
    g_textures.collectIdleTextures();
    EXPECT_EQ(g_textures.getCacheSize(), 3u);

    // "old" was last used at 0 and is now 1 ms past the limit; "recent" was used 60000 ms later
    // and still has almost a minute left.
    setMillis(TextureManager::IdleDropMillis + 1);
    g_textures.collectIdleTextures();
    EXPECT_EQ(g_textures.getCacheSize(), 2u); // "old" is gone, "held" stays however old
    EXPECT_EQ(g_textures.getTexture("/held"), held);
    setMillis(60'000 + TextureManager::IdleDropMillis + 1);
    g_textures.collectIdleTextures();
    // "recent" has now passed the limit as well, which leaves "held" alone in the cache.
    EXPECT_EQ(g_textures.getCacheSize(), 1u);
    // The animation from the stream was never in the cache, but the manager counted it; with no
    // holder left it must drop out of that count.
    EXPECT_EQ(g_textures.getAnimatedTextureCount(), 0u);
}

TEST(TextureMatrices, OneMatrixPerSizeAndOrientationMappingPixelsToUnitCoordinates)
{
    const uint16_t plain = g_textures.getMatrixId(Size(32, 64), false);
    const uint16_t flipped = g_textures.getMatrixId(Size(32, 64), true);
    EXPECT_NE(plain, flipped);
    EXPECT_EQ(g_textures.getMatrixId(Size(32, 64), false), plain);
    EXPECT_EQ(g_textures.getMatrixId(Size(32, 64), true), flipped);
    // Width and height both matter and so does their order: 64 x 32 does not share the matrix of
    // 32 x 64.
    EXPECT_NE(g_textures.getMatrixId(Size(64, 32), false), plain);

    const Matrix3* m = g_textures.getMatrixById(plain);
    ASSERT_NE(m, nullptr);
    // (x, y, 1) times the matrix gives (x / w, y / h, 1); flipped, v = 1 - y / h.
    const float x = 16, y = 48;
    // With a size of 32 x 64 the point (16, 48) gives 16 / 32 = 0.5 and 48 / 64 = 0.75; the
    // flipped matrix gives 1 - 0.75 = 0.25 for v.
    EXPECT_FLOAT_EQ(x * (*m)(0, 0) + y * (*m)(1, 0) + (*m)(2, 0), 0.5f);
    EXPECT_FLOAT_EQ(x * (*m)(0, 1) + y * (*m)(1, 1) + (*m)(2, 1), 0.75f);
    const Matrix3* f = g_textures.getMatrixById(flipped);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(x * (*f)(0, 1) + y * (*f)(1, 1) + (*f)(2, 1), 0.25f);
    // An id that was not handed out gives null and no other matrix.
    EXPECT_EQ(g_textures.getMatrixById(60000), nullptr);
}

TEST_F(TextureManagerTest, ScriptsPreloadClearAndWatchThroughTheSingleton)
{
    m_dir.write("icon.png", patternPng(2, 2));
    g_lua.init();
    graphicsbindings::registerGraphicsSingletons();
    g_lua.loadBuffer("g_textures.preload('/icon', true) g_textures.liveReload() g_textures.liveReload()", "@/t.lua");
    g_lua.safeCall(0, 0);
    EXPECT_EQ(g_textures.getCacheSize(), 1u);
    g_lua.loadBuffer("g_textures.clearCache() return g_graphics.getViewportSize().width", "@/t.lua");
    g_lua.safeCall(0, 1);
    // The script's return value is left on the stack and popped as text; the viewport has no size
    // in this test, so its width reads -1.
    EXPECT_EQ(g_lua.popString(), "-1");
    EXPECT_EQ(g_textures.getCacheSize(), 0u);
    g_lua.closeState();
}

using X11TextureManager = GlTextureTest;

TEST_F(X11TextureManager, LiveReloadUploadsAChangedFileIntoTheSameGlObject)
{
    const auto file = m_dir.write("face.png", patternPng(2, 2));
    const TexturePtr texture = g_textures.getTexture("/face");
    ASSERT_NE(texture, nullptr);
    g_textures.liveReload();
    g_textures.liveReload();

    // A texture not yet uploaded is looked at again on a later pass.
    m_dir.write("face.png", patternPng(2, 2, 40));
    // Dated an hour ahead, so the file counts as newer than the load however coarse the file
    // system's time stamps are.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    setMillis(1000);
    g_mainDispatcher.poll();
    // The pass ran, but id 0 means there is no GL object yet to upload into.
    EXPECT_EQ(texture->getId(), 0u);

    texture->create();
    const uint32_t id = texture->getId();
    // The first upload still shows the picture from the original load, so the skipped pass left
    // the pixels alone.
    EXPECT_EQ(readTexture(id), patternPixels(2, 2));
    setMillis(2000);
    g_mainDispatcher.poll();
    // The id stays the same, so whoever holds this texture sees the new picture without asking
    // again.
    EXPECT_EQ(texture->getId(), id);
    EXPECT_EQ(readTexture(id), patternPixels(2, 2, 40));

    // The load time moved past the file's time, so the next pass uploads nothing.
    m_dir.write("face.png", patternPng(2, 2, 80));
    setMillis(3000);
    g_mainDispatcher.poll();
    // Rewriting the file gave it the present time, an hour before the date of the version already
    // loaded, so the picture of seed 40 stays.
    EXPECT_EQ(readTexture(id), patternPixels(2, 2, 40));
}

TEST_F(X11TextureManager, PollAdvancesAnimationsAtMostEveryFifteenMilliseconds)
{
    m_dir.write("spin.png", animationFile(3));
    const auto spin = std::static_pointer_cast<AnimatedTexture>(g_textures.getTexture("/spin"));
    ASSERT_NE(spin, nullptr);
    spin->create();
    setMillis(20);
    g_textures.poll(); // mirrors the first frame
    // The animated texture has no picture of its own to show: its id is that of the current frame.
    EXPECT_EQ(spin->getId(), spin->getFrames()[0]->getId());
    setMillis(40);
    g_textures.poll(); // 40 of 50 ms: the frame stays
    setMillis(50);
    g_textures.poll(); // due, but only 10 ms after the last run: nothing happens
    EXPECT_EQ(spin->getCurrentFrame(), 0u);
    // 16 ms after the run at 40, so this poll is let through, and the 50 ms of the first frame are
    // over.
    setMillis(56);
    g_textures.poll();
    EXPECT_EQ(spin->getCurrentFrame(), 1u);
    EXPECT_EQ(spin->getId(), spin->getFrames()[1]->getId());
}

} // namespace
