/*
 * Checks how the atlas hands out places in its layer textures and gets the pixels there, using
 * real GL textures. Textures are filled from a numbered pattern, so the same seed later rebuilds
 * the expected bytes for comparison with a layer read back from GL. Adding a texture gives it a
 * region, flush() draws its pixels and makes the region ready, and removal frees the place for
 * another texture. The later tests force a layer to grow, follow the old layer texture until its
 * users have moved on, and fill a group to its last layer. Plain and smooth textures go to
 * separate groups, which is why many calls take a flag for the group.
 */
#include "engine/graphics/TextureAtlas.h"

#include "engine/core/EventDispatcher.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "tests/engine/graphics/GraphicsFixture.h"

#include <GL/glew.h>

#include <algorithm>
#include <random>
#include <utility>

namespace {

class X11TextureAtlas : public GlTextureTest
{
protected:
    void TearDown() override
    {
        // Goes before the base TearDown, so no painter is left while the base fixture takes down
        // its own state.
        g_painter.reset();
        GlTextureTest::TearDown();
    }

    // Different seeds give different pictures, so a texture drawn to the wrong place shows up in a
    // comparison. create() makes the GL object, which the tests rely on when they pass getId() to
    // removeTexture.
    static TexturePtr liveTexture(int width, int height, bool smooth = false, int seed = 0)
    {
        auto texture = std::make_shared<Texture>(
            std::make_shared<Image>(Size(width, height), 4, patternPixels(width, height, seed).data()), false, false);
        texture->setSmooth(smooth);
        texture->create();
        return texture;
    }

    // Reads the region whether or not it is ready. A missing region fails the test but still
    // yields an empty static one, so callers can chain .x or .y without a null check; EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    static const AtlasRegion& regionOf(const TexturePtr& texture)
    {
        const AtlasRegion* region = texture->peekAtlasRegion(Fw::ForegroundAtlas);
        EXPECT_NE(region, nullptr);
        static const AtlasRegion none;
        return region ? *region : none;
    }

    // The pixels of each texture at its region's place in the layer texture, which stores its rows
    // bottom first.
    static void expectPixelsInLayer(const TextureAtlas& atlas, const std::vector<std::pair<TexturePtr, int>>& placed)
    {
        // Looks at layer 0 of the plain group alone, so callers must pass plain textures that were
        // placed there and already flushed.
        const TexturePtr& layerTexture = atlas.getLayerTexture(false, 0);
        const int width = layerTexture->getWidth(), height = layerTexture->getHeight();
        const std::vector<uint8_t> layer = readTexture(layerTexture->getId());
        // The offsets below are computed from width and height, so a short read has to stop here
        // before the iterators run past the end.
        ASSERT_EQ(layer.size(), size_t(width) * size_t(height) * 4);
        for (const auto& [texture, seed] : placed) {
            const AtlasRegion* region = texture->peekAtlasRegion(Fw::ForegroundAtlas);
            ASSERT_NE(region, nullptr);
            // After a growth this also shows that the region was pointed at the new layer texture.
            EXPECT_EQ(region->atlasTexture.load(), layerTexture.get());
            const std::vector<uint8_t> expected = patternPixels(region->width, region->height, seed);
            const size_t row = size_t(region->width) * 4;
            for (int y = 0; y < region->height; ++y) {
                // Turns a row counted from the top into the stored row. In a layer 4096 high, the
                // first row of a region at y = 2048 is stored row 4096 - 1 - 2048 = 2047.
                const size_t at = (size_t(height - 1 - (region->y + y)) * size_t(width) + size_t(region->x)) * 4;
                ASSERT_TRUE(std::equal(expected.begin() + long(size_t(y) * row),
                                       expected.begin() + long(size_t(y + 1) * row), layer.begin() + long(at)))
                    << "texture of seed " << seed << " at " << region->x << "," << region->y << ", row " << y;
            }
        }
    }
};

TEST_F(X11TextureAtlas, FitRuleRefusesTinyAndLargeTextures)
{
    // The tests that touch the smooth group pass true as the third argument; the others leave it
    // out.
    TextureAtlas atlas(Fw::ForegroundAtlas, 2048, true);
    struct Case
    {
        int width, height;
        bool smooth, fits;
    };
    // One side under 8 is enough for a refusal, as 7 x 64 shows. For a square in this atlas the
    // upper limit falls between 1211 and 1212. A smooth texture counts with two border pixels on
    // each side, so 1209 becomes 1213 and is refused.
    for (const Case& c : std::vector<Case>{{8, 8, false, true},
                                           {7, 64, false, false},
                                           {4, 4, true, true}, // 8 x 8 with its border
                                           {1211, 1211, false, true},
                                           {1212, 1212, false, false},
                                           {1209, 1209, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.smooth ? " smooth" : ""));
        // No create() here: the answer depends on size and smoothness, not on a GL object.
        Texture texture(std::make_shared<Image>(Size(c.width, c.height), 4), false, false);
        texture.setSmooth(c.smooth);
        EXPECT_EQ(atlas.canAdd(texture), c.fits);
    }
    // Asking whether a texture fits places nothing, so both groups still have the one layer they
    // started with.
    EXPECT_EQ(atlas.getLayerCount(false), 1u);
    EXPECT_EQ(atlas.getLayerCount(true), 1u);
}

// A layer stands in the atlas from the start, but its texture, the size of the whole side, is made
// only for the first texture placed in it, and only in the group that texture goes to.
TEST_F(X11TextureAtlas, LayerTexturesAreMadeWithTheFirstTexturePlacedInThem)
{
    TextureAtlas atlas(Fw::ForegroundAtlas, 1024, true);
    EXPECT_EQ(atlas.getLayerCount(false), 1u);
    EXPECT_FALSE(atlas.getLayerTexture(false, 0));
    EXPECT_FALSE(atlas.getLayerTexture(true, 0));

    const TexturePtr texture = liveTexture(32, 32);
    atlas.addTexture(texture);
    ASSERT_TRUE(atlas.getLayerTexture(false, 0));
    EXPECT_EQ(atlas.getLayerTexture(false, 0)->getSize(), Size(1024, 1024));
    // The region names its layer texture as soon as the texture is added, before any flush.
    EXPECT_EQ(regionOf(texture).atlasTexture, atlas.getLayerTexture(false, 0).get());
    EXPECT_FALSE(atlas.getLayerTexture(true, 0));
}

TEST_F(X11TextureAtlas, BestFitSplitsTheFreeRectangleAndSmoothTexturesGetABorder)
{
    TextureAtlas atlas(Fw::ForegroundAtlas, 2048, true);
    const TexturePtr first = liveTexture(32, 32), second = liveTexture(32, 32), smooth = liveTexture(16, 16, true);
    atlas.addTexture(first);
    EXPECT_EQ(regionOf(first).x, 0);
    EXPECT_EQ(regionOf(first).y, 0);
    std::vector<std::array<int, 4>> free;
    for (const auto& r : atlas.getFreeRegions(false))
        free.push_back({r.x, r.y, r.width, r.height});
    // Cutting 32 x 32 from the corner leaves the piece to the right, the piece below and the large
    // rest, since 2048 - 32 = 2016. They are listed by area, smallest first: 64512 twice, then
    // 4064256. The second 32 x 32 texture therefore lands in the piece at (32, 0) and leaves the
    // large rest whole.
    EXPECT_EQ(free, (std::vector<std::array<int, 4>>{{32, 0, 2016, 32}, {0, 32, 32, 2016}, {32, 32, 2016, 2016}}));

    atlas.addTexture(second);
    EXPECT_EQ(regionOf(second).x, 32);
    EXPECT_EQ(regionOf(second).y, 0);

    atlas.addTexture(smooth);
    // The 16 x 16 picture claims 20 x 20 at the corner of the smooth group, and the region names
    // the picture's own first pixel inside the border, hence 2 and not 0.
    EXPECT_EQ(regionOf(smooth).x, 2);
    EXPECT_EQ(regionOf(smooth).y, 2);
    EXPECT_EQ(atlas.getFreeRegions(true).front().width * atlas.getFreeRegions(true).front().height,
              2028 * 20); // the smallest piece left beside the 20 x 20 rectangle
}

TEST_F(X11TextureAtlas, RemovedRegionsAreReusedOnlyBySameSizedTextures)
{
    TextureAtlas atlas(Fw::ForegroundAtlas, 512);
    const TexturePtr first = liveTexture(32, 32);
    atlas.addTexture(first);
    const AtlasRegion* place = first->peekAtlasRegion(Fw::ForegroundAtlas);
    // Copied out before the removal, so the checks below do not depend on what becomes of the
    // region afterwards.
    const int x = place->x, y = place->y;
    // The flag names the group to search and has to match the texture's smoothness, here plain.
    atlas.removeTexture(first->getId(), false);

    const TexturePtr larger = liveTexture(33, 33);
    atlas.addTexture(larger);
    // One pixel more on each side is too much for the freed 32 x 32 place, so the larger texture
    // is cut from free space and the place stays open for the next one.
    EXPECT_FALSE(regionOf(larger).x == x && regionOf(larger).y == y);
    const TexturePtr same = liveTexture(32, 32);
    atlas.addTexture(same);
    EXPECT_EQ(regionOf(same).x, x);
    EXPECT_EQ(regionOf(same).y, y);
    // Taking over a place does not fill it: without a flush the new holder's region is not ready.
    EXPECT_FALSE(regionOf(same).ready.load());
}

TEST_F(X11TextureAtlas, FlushDrawsEachTexturesPixelsIntoItsRegion)
{
    TextureAtlas atlas(Fw::ForegroundAtlas, 256, true);
    const TexturePtr plain = liveTexture(10, 9, false, 3), smooth = liveTexture(12, 8, true, 50);
    const TexturePtr dropped = liveTexture(16, 16, false, 90);
    atlas.addTexture(plain);
    atlas.addTexture(smooth);
    atlas.addTexture(dropped);
    atlas.removeTexture(dropped->getId(), false); // placed and removed before a flush
    // getAtlasRegion() answers for the atlas chosen on this thread and gives a region only once it
    // is ready, while peekAtlasRegion() names the atlas itself and skips the ready check. That is
    // why the same call gives null before the flush, a region after it, and null again once the
    // choice is back at -1.
    Texture::setThreadAtlasType(Fw::ForegroundAtlas);
    EXPECT_EQ(plain->getAtlasRegion(), nullptr);
    atlas.flush();
    ASSERT_NE(plain->getAtlasRegion(), nullptr);
    EXPECT_NE(smooth->getAtlasRegion(), nullptr);
    Texture::setThreadAtlasType(-1);
    EXPECT_EQ(plain->getAtlasRegion(), nullptr);

    // The seeds repeat those given to liveTexture above; the flag picks the group whose layer is
    // read back.
    for (const auto& [texture, smoothLayer, seed] : {std::tuple{plain, false, 3}, std::tuple{smooth, true, 50}}) {
        SCOPED_TRACE(smoothLayer);
        const AtlasRegion& region = regionOf(texture);
        // The layer texture is stored bottom row first.
        const std::vector<uint8_t> layer = readTexture(atlas.getLayerTexture(smoothLayer, region.layer)->getId());
        const std::vector<uint8_t> expected = patternPixels(region.width, region.height, seed);
        for (int y = 0; y < region.height; ++y)
            for (int x = 0; x < region.width; ++x) {
                // The layer is 256 on each side, so row 0 from the top is stored as row 255.
                const size_t at = (size_t(255 - (region.y + y)) * 256 + size_t(region.x + x)) * 4;
                const size_t want = (size_t(y) * region.width + x) * 4;
                ASSERT_EQ(std::vector<uint8_t>(layer.begin() + at, layer.begin() + at + 4),
                          std::vector<uint8_t>(expected.begin() + want, expected.begin() + want + 4))
                    << x << "," << y;
            }
    }
    // The removed texture still has its region record, but the flush passed it over, so the region
    // never became ready and drawing through getAtlasRegion() would not use it.
    EXPECT_EQ(dropped->peekAtlasRegion(Fw::ForegroundAtlas) != nullptr, true);
    EXPECT_FALSE(dropped->peekAtlasRegion(Fw::ForegroundAtlas)->ready.load());
}

// Property: over random sizes and smoothness, with removals in between, no two placed rectangles
// (borders included) overlap and every one lies inside its layer.
TEST_F(X11TextureAtlas, PlacementsNeverOverlap)
{
    // A fixed seed, so a failing round and its box numbers come back when the same build runs
    // again.
    std::mt19937 random(20260);
    for (int round = 0; round < 3; ++round) {
        TextureAtlas atlas(Fw::ForegroundAtlas, 256, true);
        std::vector<TexturePtr> placed;
        for (int i = 0; i < 120; ++i) {
            const bool smooth = random() % 3 == 0;
            // Sides run from 8 to 77, from the smallest plain texture the atlas takes to about a
            // third of the layer, so the textures spill over into further layers.
            auto texture = liveTexture(int(8 + random() % 70), int(8 + random() % 70), smooth);
            atlas.addTexture(texture);
            placed.push_back(texture);
            if (random() % 5 == 0) {
                const size_t victim = random() % placed.size();
                // The freed place may go to a later texture, so the victim leaves `placed` too;
                // otherwise its old box would count as an overlap with the new holder.
                atlas.removeTexture(placed[victim]->getId(), placed[victim]->isSmooth());
                placed.erase(placed.begin() + long(victim));
            }
        }
        struct Box
        {
            const Texture* layer;
            int x1, y1, x2, y2;
        };
        std::vector<Box> boxes;
        for (const TexturePtr& texture : placed) {
            const AtlasRegion* r = texture->peekAtlasRegion(Fw::ForegroundAtlas);
            if (!r)
                continue;
            // Regions leave out the border, so the two pixels are added back on each side to
            // compare the rectangles really claimed.
            const int pad = texture->isSmooth() ? 2 : 0;
            boxes.push_back({r->atlasTexture, r->x - pad, r->y - pad, r->x + r->width + pad, r->y + r->height + pad});
            const Box& b = boxes.back();
            ASSERT_TRUE(b.x1 >= 0 && b.y1 >= 0 && b.x2 <= 256 && b.y2 <= 256);
        }
        // Keeps the pair check from passing on an almost empty list: 120 textures with about one
        // removal in five leave far more than 60.
        EXPECT_GT(boxes.size(), 60u);
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Box &a = boxes[i], &b = boxes[j];
                // Boxes end one past their last pixel, so neighbours that touch, such as 0 to 32
                // and 32 to 64, do not overlap. Boxes in different layer textures may share
                // coordinates.
                const bool overlap = a.layer == b.layer && a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
                ASSERT_FALSE(overlap) << "round " << round << ": boxes " << i << " and " << j;
            }
    }
}

// A layer starts at the initial side and grows one side at a time when nothing fits: what was
// placed keeps its coordinates and its pixels, drawn before the growth or after, and every region
// points at the grown texture.
TEST_F(X11TextureAtlas, GrowthKeepsEveryRegionsCoordinatesValid)
{
    TextureAtlas atlas(Fw::ForegroundAtlas, 4096);
    EXPECT_EQ(atlas.getLayerSize(false, 0), Size(2048, 2048));
    // Two squares of 1500 need 3000 and cannot share a side of 2048, so each further one forces a
    // growth.
    const TexturePtr first = liveTexture(1500, 1500, false, 1), small = liveTexture(40, 30, false, 4);
    const TexturePtr second = liveTexture(1500, 1500, false, 2), third = liveTexture(1500, 1500, false, 3);
    const TexturePtr parked = liveTexture(24, 24, false, 5);
    atlas.addTexture(first);
    atlas.addTexture(small);
    atlas.addTexture(parked);
    atlas.flush();
    // Removed after its pixels were drawn, so its place waits in the layer through both growths
    // below.
    atlas.removeTexture(parked->getId(), false);
    EXPECT_EQ(atlas.getLayerTexture(false, 0)->getSize(), Size(2048, 2048));
    // Kept for comparing addresses and not to be dereferenced, because the growth releases this
    // texture.
    const Texture* before = atlas.getLayerTexture(false, 0).get();

    atlas.addTexture(second);
    EXPECT_EQ(atlas.getLayerCount(false), 1u);
    EXPECT_EQ(atlas.getLayerSize(false, 0), Size(4096, 2048));
    EXPECT_EQ(atlas.getLayerTexture(false, 0)->getSize(), Size(4096, 2048));
    EXPECT_NE(atlas.getLayerTexture(false, 0).get(), before);
    // Nothing else draws from the atlas, so the old texture goes at once.
    EXPECT_EQ(atlas.getRetiredCount(), 0u);
    // The width doubles first, and the new half starts at x = 2048.
    EXPECT_EQ(regionOf(second).x, 2048);
    EXPECT_EQ(regionOf(second).y, 0);
    // Checked before the next flush: the growth itself has to carry the old pixels over. `second`
    // is left out because it is not drawn yet.
    expectPixelsInLayer(atlas, {{first, 1}, {small, 4}});
    atlas.flush();

    atlas.addTexture(third);
    atlas.flush();
    // Beside and below each 1500 square only 548 pixels are left, so the third one doubles the
    // height and goes to (0, 2048). The generation counts one step for each of the two growths.
    EXPECT_EQ(atlas.getLayerSize(false, 0), Size(4096, 4096));
    EXPECT_EQ(atlas.getLayerCount(false), 1u);
    EXPECT_EQ(atlas.generation(), 2u);
    EXPECT_EQ(regionOf(first).x, 0);
    EXPECT_EQ(regionOf(first).y, 0);
    EXPECT_EQ(regionOf(third).x, 0);
    EXPECT_EQ(regionOf(third).y, 2048);
    expectPixelsInLayer(atlas, {{first, 1}, {small, 4}, {second, 2}, {third, 3}});

    // A parked region moved with its layer: the texture that takes it again draws into the grown one.
    const TexturePtr again = liveTexture(24, 24, false, 6);
    atlas.addTexture(again);
    atlas.flush();
    EXPECT_EQ(regionOf(again).atlasTexture.load(), atlas.getLayerTexture(false, 0).get());
    // Seed 6 differs from the parked texture's 5, so pixels left behind by the earlier 24 x 24
    // picture cannot pass for the new one.
    expectPixelsInLayer(atlas, {{again, 6}, {small, 4}});
}

// A list prepared before a growth still names the old texture, so a user that has not drawn a
// list prepared since keeps it alive; once every user has, it is deleted.
TEST_F(X11TextureAtlas, GrownLayersOldTextureLivesUntilEveryUserDrewPastTheGrowth)
{
    TextureAtlas atlas(Fw::ForegroundAtlas, 4096);
    // Each user reports the generation of the list it drew under the number it got here.
    const size_t early = atlas.addUser(), late = atlas.addUser();
    const TexturePtr first = liveTexture(1500, 1500, false, 1), second = liveTexture(1500, 1500, false, 2);
    atlas.addTexture(first);
    atlas.flush();
    // The bare GL name is saved because after the growth the atlas hands out the new texture, and
    // the name is what glIsTexture can still be asked about.
    const uint32_t oldName = atlas.getLayerTexture(false, 0)->getId();
    atlas.addTexture(second);
    ASSERT_EQ(atlas.generation(), 1u);
    EXPECT_EQ(atlas.getRetiredCount(), 1u);

    atlas.userDrew(early, 1);
    // This user drew a list from before the growth, generation 0, so the old texture has to stay
    // although the other user is past it. The poll runs whatever is queued, so the checks see a
    // texture that was kept and not one whose deletion is merely pending.
    atlas.userDrew(late, 0);
    g_mainDispatcher.poll();
    EXPECT_EQ(atlas.getRetiredCount(), 1u);
    EXPECT_TRUE(glIsTexture(oldName));
    atlas.userDrew(late, 1);
    g_mainDispatcher.poll();
    EXPECT_EQ(atlas.getRetiredCount(), 0u);
    EXPECT_FALSE(glIsTexture(oldName));
}

// A group that holds as many layers as an 8-bit index can name takes no further texture.
TEST_F(X11TextureAtlas, StopsTakingTexturesWhenTheLayerIndexWouldOverflow)
{
    TextureAtlas atlas(Fw::ForegroundAtlas, 16);
    std::vector<TexturePtr> textures;
    // A layer of 16 x 16 holds four textures of 8 x 8, so MaxLayers * 4 fill the group exactly and
    // the last three find no room.
    for (int i = 0; i < TextureAtlas::MaxLayers * 4 + 3; ++i) {
        textures.push_back(liveTexture(8, 8));
        atlas.addTexture(textures.back());
    }
    EXPECT_EQ(atlas.getLayerCount(false), size_t(TextureAtlas::MaxLayers));
    for (size_t i = 0; i < textures.size(); ++i) {
        const AtlasRegion* region = textures[i]->peekAtlasRegion(Fw::ForegroundAtlas);
        if (i < size_t(TextureAtlas::MaxLayers) * 4) {
            ASSERT_NE(region, nullptr) << i;
            // An index that had wrapped around would show up as a negative layer.
            EXPECT_GE(region->layer, 0);
        } else {
            EXPECT_EQ(region, nullptr) << i;
        }
    }
}

} // namespace
