/*
 * Checks textures by creating them and reading pixels, sizes and sampling parameters back from GL,
 * so a test sees what the GL object holds and not just what the C++ object remembers. Textures
 * made from an image stay pending until create(), while those made from a size get their GL object
 * in the constructor. Animation tests move a fake clock by hand and compare the frame index or
 * frame texture after each step. The last test runs without the GL fixture, so it sets the clock
 * and the size limit itself.
 */
#include "engine/graphics/Texture.h"

#include "engine/core/Logger.h"
#include "engine/core/Timer.h"
#include "engine/graphics/AnimatedTexture.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <thread>

namespace {

// Repeats the hash the tests expect, so a changed formula in the engine shows up. The product
// wraps modulo 2^64, then its top 31 bits are folded into the low ones; 0 stays 0.
uint64_t textureHash(uint64_t value)
{
    const uint64_t x = value * 0xFF51AFD7ED558CCDull;
    return x ^ (x >> 33);
}

// Fills all four channels, alpha included, with the same value, so 200 gives pixels of 200, 200,
// 200, 200.
ImagePtr solidImage(int width, int height, uint8_t value)
{
    auto image = std::make_shared<Image>(Size(width, height), 4);
    std::fill(image->getPixels().begin(), image->getPixels().end(), value);
    return image;
}

using X11Texture = GlTextureTest;

// Every pixel size goes up as RGBA with its alpha, and rows of odd widths are not read as padded.
TEST_F(X11Texture, UploadsImagesOfEveryPixelSizeAndReadsTheSamePixelsBack)
{
    struct Case
    {
        int bpp;
        std::vector<uint8_t> source; // 3 x 2 pixels
        std::vector<uint8_t> expected;
    };
    // One byte is grey with alpha 255 added, two are grey and alpha, three get alpha 255, four
    // pass unchanged. The width of 3 matters: at three bytes per pixel a row takes 9 bytes, so the
    // second starts at value 10. Reading rows aligned to 4 bytes would start it at byte 12, value
    // 13.
    const std::vector<Case> cases = {
        {1, {10, 20, 30, 40, 50, 60}, {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255,
                                       40, 40, 40, 255, 50, 50, 50, 255, 60, 60, 60, 255}},
        {2, {10, 1, 20, 2, 30, 3, 40, 4, 50, 5, 60, 6}, {10, 10, 10, 1, 20, 20, 20, 2, 30, 30, 30, 3,
                                                         40, 40, 40, 4, 50, 50, 50, 5, 60, 60, 60, 6}},
        {3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}},
        {4, patternPixels(3, 2), patternPixels(3, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        auto image = std::make_shared<Image>(Size(3, 2), c.bpp, c.source.data());
        Texture texture(image, false, false);
        // An image texture has id 0 until create() uploads it, so it can be built before GL is
        // needed.
        EXPECT_EQ(texture.getId(), 0u);
        texture.create();
        ASSERT_NE(texture.getId(), 0u);
        // Once the GL object exists the hash comes from its id, no longer from the unique id.
        EXPECT_EQ(texture.getHash(), textureHash(texture.getId()));
        EXPECT_EQ(readTexture(texture.getId()), c.expected);
        EXPECT_EQ(texture.getSize(), Size(3, 2));
    }
}

TEST_F(X11Texture, UniqueIdsCountUpAndPendingTexturesHashTheirUniqueId)
{
    Texture first(solidImage(2, 2, 0), false, false);
    Texture second(solidImage(2, 2, 0), false, false);
    // Only a lower bound can be tested, as textures built earlier in the process may have moved
    // the counter on. The next check needs both textures built back to back, with no other in
    // between.
    EXPECT_GE(first.getUniqueId(), Texture::FirstUniqueId);
    EXPECT_EQ(second.getUniqueId(), first.getUniqueId() + 1);
    EXPECT_EQ(first.getHash(), textureHash(first.getUniqueId()));
}

TEST_F(X11Texture, SizedTextureIsLiveAtOnceAndOversizedOneStaysBlankWithError)
{
    Texture sized(Size(16, 8));
    ASSERT_NE(sized.getId(), 0u);
    EXPECT_EQ(readTexture(sized.getId()).size(), 16u * 8u * 4u);

    // Fixes the limit whatever the driver allows, so that 9000 is too wide while the height of 16
    // would fit.
    g_graphics.setMaxTextureSize(8192);
    Texture oversized(Size(9000, 16));
    EXPECT_EQ(oversized.getId(), 0u);
    EXPECT_EQ(oversized.getSize(), Size(-1, -1));
    // The message is looked for in the last logged line, so nothing may log between the oversized
    // texture and this read.
    const auto lines = testing_support::loggedTexts(g_logger);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(
        lines.back().find("loading texture with size 9000x16 failed, the maximum size allowed by the graphics "
                          "card is 8192x8192, to prevent crashes the texture will be displayed as a blank texture"),
        std::string::npos)
        << lines.back();
    // The size already held is taken again without the check.
    EXPECT_TRUE(sized.setupSize(Size(16, 8)));
}

TEST_F(X11Texture, SamplingOptionsReachTheGlObjectWhenItExists)
{
    Texture texture(solidImage(4, 4, 9), false, false);
    // Both options are set while the id is still 0, so create() has to apply them to the new
    // object.
    texture.setSmooth(true);
    texture.setRepeat(true);
    EXPECT_TRUE(texture.isSmooth());
    texture.create();
    EXPECT_EQ(textureParameter(texture.getId(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(texture.getId(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(texture.getId(), GL_TEXTURE_WRAP_S), GL_REPEAT);

    // From here the object exists, and each setter must change its parameters at once.
    texture.setRepeat(false);
    EXPECT_EQ(textureParameter(texture.getId(), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    texture.buildHardwareMipmaps();
    EXPECT_TRUE(texture.hasMipmaps());
    EXPECT_EQ(textureParameter(texture.getId(), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    // Turning smoothing off must keep the mipmap variant of the minifying filter. The magnifying
    // filter has no such variants in GL and becomes plain nearest.
    texture.setSmooth(false);
    EXPECT_EQ(textureParameter(texture.getId(), GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(textureParameter(texture.getId(), GL_TEXTURE_MAG_FILTER), GL_NEAREST);
}

TEST_F(X11Texture, SoftwareMipmapChainUploadsEveryLevel)
{
    // A 4x2 image halves to 2x1 and then 1x1, which gives 8 and 4 bytes to read. As every byte is
    // 200, averaging leaves the value unchanged at each level.
    Texture texture(solidImage(4, 2, 200), true, false);
    texture.create();
    EXPECT_EQ(readTexture(texture.getId(), 1), std::vector<uint8_t>(2 * 1 * 4, 200));
    EXPECT_EQ(readTexture(texture.getId(), 2), std::vector<uint8_t>(4, 200));
    // The chain alone does not switch to mipmap filters.
    EXPECT_FALSE(texture.hasMipmaps());
    EXPECT_EQ(textureParameter(texture.getId(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
}

TEST_F(X11Texture, ReleaseDeletesTheGlObjectUnlessGraphicsAreShutDown)
{
    // The id is kept outside the block because the texture is destroyed at its end, and the check
    // comes after that.
    uint32_t id = 0;
    {
        Texture texture(Size(4, 4));
        id = texture.getId();
        ASSERT_TRUE(glIsTexture(id));
    }
    EXPECT_FALSE(glIsTexture(id));

    {
        Texture texture(Size(4, 4));
        id = texture.getId();
        // With graphics terminated first, the destructor must leave the GL object alone, so the
        // name is still valid afterwards.
        g_graphics.terminate();
    }
    EXPECT_TRUE(glIsTexture(id));
    // Brings graphics back up for whatever runs after this test, the fixture's teardown included.
    g_graphics.init();
}

// The delays are in milliseconds, one for each of the three frames, and each frame is filled with
// its own number from 1 to 3.
std::shared_ptr<AnimatedTexture> threeFrames(const std::vector<uint16_t>& delays, uint16_t plays)
{
    std::vector<ImagePtr> frames = {solidImage(2, 2, 1), solidImage(2, 2, 2), solidImage(2, 2, 3)};
    return std::make_shared<AnimatedTexture>(Size(2, 2), frames, delays, plays);
}

TEST_F(X11Texture, AnimationPlaysItsCountThenRestsOnFrameZeroUntilRestarted)
{
    const auto animated = threeFrames({100, 100, 200}, 2);
    animated->create();
    animated->update(); // mirrors frame 0 without advancing
    EXPECT_EQ(animated->getId(), animated->getFrames()[0]->getId());

    std::vector<uint32_t> shown;
    int64_t now = 0;
    for (int step = 0; step < 8; ++step) {
        // Moves the clock by exactly the delay of the frame now shown: 100, 200, 400 end the first
        // play, 500, 600, 800 the second. The steps at 900 and 1000 must change nothing.
        now += animated->getFrameDelays()[animated->getCurrentFrame()];
        setMillis(now);
        animated->update();
        shown.push_back(animated->getCurrentFrame());
        EXPECT_EQ(animated->getId(), animated->getFrames()[animated->getCurrentFrame()]->getId());
    }
    // Frames 0 1 2 0 1 2 are shown, then the second play ends on frame 0 and the timer stops.
    EXPECT_EQ(shown, (std::vector<uint32_t>{1, 2, 0, 1, 2, 0, 0, 0}));
    EXPECT_TRUE(animated->isAnimationStopped());

    animated->restart();
    EXPECT_FALSE(animated->isAnimationStopped());
    // The clock stands at 1000 when restart() is called, so frame 0 is due to end at 1100.
    setMillis(now + 100);
    animated->update();
    EXPECT_EQ(animated->getCurrentFrame(), 1u);
}

// A reader on another thread never sees an index past the last frame while the frames advance.
TEST_F(X11Texture, FrameIndexReadFromAnotherThreadStaysInRange)
{
    const auto animated = threeFrames({0, 0, 0}, 0);
    animated->create();
    std::atomic<bool> done{false};
    // Only the reader writes this value, so a separate load and store lose no update; the main
    // thread looks at it after the join.
    std::atomic<uint32_t> worst{0};
    std::thread reader([&] {
        while (!done.load()) {
            const uint32_t frame = animated->getCurrentFrame();
            worst.store(std::max(worst.load(), frame));
        }
    });
    for (int i = 0; i < 200000; ++i)
        animated->update();
    // Must come before the join, or the reader would loop forever.
    done = true;
    reader.join();
    EXPECT_LT(worst.load(), 3u);
}

TEST(AnimatedTexture, CallerKeptStateLoopsEndlesslyAndZeroDelayAdvancesEachCall)
{
    g_clock.setMicros(0);
    g_graphics.setMaxTextureSize(1024);
    const auto animated = threeFrames({0, 0, 0}, 1);
    // The index 7 is taken as 0 and, with a delay of zero, the same call already moves on to frame
    // 1. Seven calls therefore give 1, 2, 0, 1, 2, 0, 1, going round past the single play asked
    // for.
    uint32_t frame = 7; // out of range: starts again at 0
    Timer timer;
    std::vector<TexturePtr> seen;
    for (int i = 0; i < 7; ++i)
        seen.push_back(animated->get(frame, timer));
    const auto& frames = animated->getFrames();
    // Compares texture pointers and not GL ids, since none of these frames was ever created.
    EXPECT_EQ(seen,
              (std::vector<TexturePtr>{frames[1], frames[2], frames[0], frames[1], frames[2], frames[0], frames[1]}));

    const auto slow = threeFrames({100, 100, 100}, 0);
    frame = 0;
    timer.restart();
    EXPECT_EQ(slow->get(frame, timer), slow->getFrames()[0]);
    // 100,000 microseconds are exactly the 100 ms delay, so reaching the delay is enough to
    // advance.
    g_clock.setMicros(100'000);
    EXPECT_EQ(slow->get(frame, timer), slow->getFrames()[1]);
}

} // namespace
