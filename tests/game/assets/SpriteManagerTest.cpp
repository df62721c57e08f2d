/*
 * Tests g_sprites on sprite files that are built in memory, written to the fixture's directory and
 * loaded through loadSpr. The .spr tests cover the run-length decoding, the transparency flag, the
 * reuse of a scratch image and read errors; the .cwm tests cover the choice of container and its
 * table of PNG entries. The rest is about threads: a request reads through a slot, a slot serves
 * one caller at a time, and a caller that finds it taken is told `busy`. The manager, the
 * application flag, the sprite size and the protocol profile are global, so the fixture puts them
 * back after each test.
 */
#include "game/assets/SpriteManager.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/ThreadId.h"
#include "engine/core/WorkerPool.h"
#include "engine/graphics/Image.h"
#include "game/base/GameConfig.h"
#include "tests/game/base/TestProfile.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sprfixtures;
using Qmr::GameFeature;

// Gives `count` equal pixels to fill a run; the default colour is opaque, so its pixels never
// count as transparent.
std::vector<Rgba> pixels(int count, const Rgba& colour = {10, 20, 30, 255})
{
    return std::vector<Rgba>(static_cast<size_t>(count), colour);
}

// The pixel at (x, y) of an RGBA image.
Rgba pixelAt(const Image& image, int x, int y)
{
    const uint8_t* p = image.getPixels().data() + (size_t(y) * image.getWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

class SpriteManagerTest : public CatalogueFixture
{
protected:
    // The script state has to be open before a test loads sprites, because loadSpr calls back into
    // the script table g_sprites.
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        g_lua.init();
        m_profile.publish();
    }
    // The order matters. The hook goes first because it can hold references to locals of a test
    // that has ended. The sprite size is restored while the fixture's directory still exists,
    // since setSpriteSize writes a file there. The script state closes after the manager is
    // unloaded, and the base class comes last.
    void TearDown() override
    {
        g_sprites.setSlotHeldHook(nullptr);
        g_sprites.unload();
        g_app.setLoadingAsyncTexture(false);
        if (g_gameConfig.getSpriteSize() != 32)
            setSpriteSize(32);
        ProtocolProfile::publish({});
        g_lua.closeState();
        CatalogueFixture::TearDown();
    }

    // The size can only be changed through the setup file, which g_gameConfig.init() reads again.
    // A failed ASSERT leaves just this helper, not the calling test.
    void setSpriteSize(int size)
    {
        m_dir.write("data/setup.qmml", "game\n  sprite-size: " + std::to_string(size) + "\n");
        g_gameConfig.init();
        ASSERT_EQ(g_gameConfig.getSpriteSize(), size);
    }

    // Loads /legacy/things.spr made of these sprites; answers what was logged.
    std::string loadSprites(const std::vector<std::optional<std::string>>& sprites, bool& loaded)
    {
        // The result of the load goes out through `loaded`, as the return value is taken by the
        // log. The path is given without its extension; the manager finds the file itself.
        m_dir.write("legacy/things.spr", spr(0xCAFE, sprites));
        LogCapture log;
        loaded = g_sprites.loadSpr("/legacy/things");
        return log.take();
    }

    // The sprite's image and what its decoding logged.
    ImagePtr sprite(uint32_t id, std::string& log)
    {
        LogCapture capture;
        bool busy = false;
        ImagePtr image = g_sprites.getSpriteImage(id, busy);
        // With a single caller the slot is free, so `busy` here would mean that an earlier request
        // did not release it.
        EXPECT_FALSE(busy);
        log = capture.take();
        return image;
    }

    TestProfile m_profile;
};

TEST_F(SpriteManagerTest, LoadsTheSprFileAndDecodesItsSprites)
{
    // Replaces the script's g_sprites table by one whose callback stores the file name in a
    // global, which is read back below. The name arrives with its extension, though loadSpr was
    // called without it.
    g_lua.loadBuffer("g_sprites = { onLoadSpr = function(file) loadedFile = file end }", "@/test.lua");
    g_lua.safeCall(0, 0);
    bool loaded = false;
    EXPECT_EQ(loadSprites({opaqueSprite(32), std::nullopt}, loaded), "");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(g_sprites.isLoaded());
    EXPECT_FALSE(g_sprites.isCwm());
    EXPECT_EQ(g_sprites.getSignature(), 0xCAFEu);
    EXPECT_EQ(g_sprites.getSpritesCount(), 2u);
    EXPECT_EQ(g_sprites.getSpriteFile(), "/legacy/things.spr");
    EXPECT_FALSE(g_sprites.isAsync());
    g_lua.evaluateExpression("loadedFile");
    EXPECT_EQ(g_lua.popString(), "/legacy/things.spr");

    std::string log;
    const ImagePtr image = sprite(1, log);
    EXPECT_EQ(log, "");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(32, 32));
    EXPECT_FALSE(image->hasTransparentPixel());
    // opaqueSprite colours a pixel (x, y, 9, 255), so the two corners show that rows and columns
    // are not swapped or shifted.
    EXPECT_EQ(pixelAt(*image, 0, 0), (Rgba{0, 0, 9, 255}));
    EXPECT_EQ(pixelAt(*image, 31, 31), (Rgba{31, 31, 9, 255}));

    // Id 0 and address 0 are empty sprites; an id beyond the count would read the first sprite's
    // bytes as an address.
    for (uint32_t id : {0u, 2u, 3u, 70000u}) {
        SCOPED_TRACE(id);
        // Such ids are a normal answer and not an error: no image and nothing in the log.
        EXPECT_FALSE(sprite(id, log));
        EXPECT_EQ(log, "");
    }
}

TEST_F(SpriteManagerTest, RunsLeaveTransparentPixelsCountedInBytes)
{
    struct Case
    {
        const char* name;
        std::string data;
        bool transparent;
        int lastOpaque; // index of the last pixel that is not transparent, -1 for none
    };
    // A run is a number of transparent pixels followed by coloured ones, with an optional third
    // value for the count it claims. A sprite has 32 * 32 = 1024 pixels, and more than four
    // transparent ones set the flag. For pixels missing at the end the limit counts bytes: two
    // pixels are 8 bytes and set it.
    const Case cases[] = {
        {"all opaque", runs({{0, pixels(1024)}}), false, 1023},
        {"four transparent", runs({{4, pixels(1020)}}), false, 1023},
        {"five transparent", runs({{5, pixels(1019)}}), true, 1023},
        {"two missing at the end", runs({{0, pixels(1022)}}), true, 1021},
        // One missing pixel is 4 bytes: not more than 4.
        {"one missing at the end", runs({{0, pixels(1023)}}), false, 1022},
        // The last run claims 10 pixels and holds 3.
        {"a short run", runs({{0, pixels(600)}, {0, pixels(5)}}) + runs({{0, pixels(3), 10}}), true, 604},
        {"runs past the end", runs({{1000, pixels(10)}, {100, pixels(1)}}), true, 1009},
        {"three bytes", std::string(3, '\x01'), true, -1},
    };
    std::vector<std::optional<std::string>> sprites;
    for (const Case& c : cases)
        sprites.push_back(c.data);
    bool loaded = false;
    ASSERT_EQ(loadSprites(sprites, loaded), "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string log;
        // Ids start at 1, so case 0 is sprite 1.
        const ImagePtr image = sprite(static_cast<uint32_t>(i + 1), log);
        EXPECT_EQ(log, "");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->hasTransparentPixel(), c.transparent);
        // Finds where the drawing stopped. In the short run 600 + 5 pixels are drawn, so the last
        // is 604, and the three pixels of the incomplete run are dropped. In the run past the end,
        // 1000 + 10 gives 1009; the next run would start at 1110 and draws nothing.
        int lastOpaque = -1;
        for (int p = 0; p < 1024; ++p)
            if (pixelAt(*image, p % 32, p / 32)[3] != 0)
                lastOpaque = p;
        EXPECT_EQ(lastOpaque, c.lastOpaque);
    }
}

// A builder decodes every sprite into one scratch image: each decode writes the whole image, so what
// an earlier, opaque sprite left there never shows through the transparent pixels of the next.
TEST_F(SpriteManagerTest, AScratchImageHoldsWhatAFreshDecodeGives)
{
    const std::string sprites[] = {
        runs({{0, pixels(1024)}}),
        runs({{5, pixels(1019)}}),
        runs({{0, pixels(1022)}}),
        runs({{0, pixels(600)}, {0, pixels(5)}}) + runs({{0, pixels(3), 10}}),
        runs({{1000, pixels(10)}, {100, pixels(1)}}),
        std::string(3, '\x01'),
    };
    // Sprite 1 is the opaque one that dirties the scratch image; the sprites under test follow as
    // ids 2 to 7.
    std::vector<std::optional<std::string>> file{opaqueSprite(32)};
    file.insert(file.end(), std::begin(sprites), std::end(sprites));
    bool loaded = false;
    ASSERT_EQ(loadSprites(file, loaded), "");

    ImagePtr scratch;
    bool busy = false;
    for (uint32_t id = 2; id <= file.size(); ++id) {
        SCOPED_TRACE(id);
        // Fills the scratch with opaque pixels before each decode, so that a pixel the next decode
        // leaves out would show in the comparison.
        ASSERT_TRUE(g_sprites.getSpriteImage(1, busy, scratch));
        const uint8_t* storage = scratch->getPixels().data();
        // This overload gives a plain pointer into the image that `scratch` owns; the next call
        // with the same scratch overwrites it.
        const Image* reused = g_sprites.getSpriteImage(id, busy, scratch);
        const ImagePtr fresh = g_sprites.getSpriteImage(id, busy);
        ASSERT_TRUE(reused && fresh);
        // The same address means that the pixel storage was reused and not allocated again.
        EXPECT_EQ(reused->getPixels().data(), storage);
        EXPECT_EQ(reused->getPixels(), fresh->getPixels());
        EXPECT_EQ(reused->hasTransparentPixel(), fresh->hasTransparentPixel());
    }
    EXPECT_FALSE(busy);
    // An empty sprite leaves the scratch as it was.
    EXPECT_FALSE(g_sprites.getSpriteImage(0, busy, scratch));
    // The call answered null, yet the image stays with the caller and can be used for the next
    // sprite.
    EXPECT_TRUE(scratch);
}

// Pixels of a run that lie beyond the image are not written, but their alpha still counts.
TEST_F(SpriteManagerTest, TranslucentPixelsPastTheEndMakeTheSpriteTransparent)
{
    // The features tell the manager how to read the file, and the `true` arguments below write it
    // in that form. Changing one without the other makes the bytes come out misaligned.
    m_profile.setFeatures({GameFeature::SpritePixelsRgba, GameFeature::DatSpriteIdU32});
    std::vector<Rgba> run = pixels(1024);
    // Pixel 1025, one more than the image holds. It is the only one that is not opaque, so the
    // flag can come from nowhere else.
    run.push_back({1, 2, 3, 128});
    m_dir.write("legacy/things.spr", spr(1, {runs({{0, run}}, true)}, true));
    ASSERT_TRUE(g_sprites.loadSpr("/legacy/things"));
    std::string log;
    const ImagePtr image = sprite(1, log);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->hasTransparentPixel());
    EXPECT_EQ(pixelAt(*image, 31, 31), (Rgba{10, 20, 30, 255}));
}

TEST_F(SpriteManagerTest, RgbaPixelsKeepTheirAlpha)
{
    m_profile.setFeatures({GameFeature::SpritePixelsRgba, GameFeature::DatSpriteIdU32});
    m_dir.write("legacy/things.spr", spr(1, {runs({{0, pixels(1024)}}, true), runs({{0, pixels(1024, {1, 2, 3, 128})}}, true)}, true));
    ASSERT_TRUE(g_sprites.loadSpr("/legacy/things"));
    EXPECT_EQ(g_sprites.getSpritesCount(), 2u);
    std::string log;
    const ImagePtr opaque = sprite(1, log);
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->hasTransparentPixel());
    const ImagePtr translucent = sprite(2, log);
    ASSERT_TRUE(translucent);
    // Alpha 128 is enough: the flag means that a pixel is not fully opaque, not that it is
    // invisible.
    EXPECT_TRUE(translucent->hasTransparentPixel());
    EXPECT_EQ(pixelAt(*translucent, 5, 5), (Rgba{1, 2, 3, 128}));
}

TEST_F(SpriteManagerTest, ReadFailuresAreLogged)
{
    bool loaded = false;
    const std::string whole = spr(7, {opaqueSprite(32)});
    // The cut takes the end of the pixel data and leaves the header and the address table whole.
    // The load therefore succeeds, and the failure appears when the sprite is read.
    m_dir.write("legacy/things.spr", whole.substr(0, whole.size() - 10));
    ASSERT_TRUE(g_sprites.loadSpr("/legacy/things"));
    std::string log;
    EXPECT_FALSE(sprite(1, log));
    EXPECT_EQ(log, "ERROR: Failed to get sprite id 1: in file '/legacy/things.spr': read failed\n");

    // An address beyond the file.
    m_dir.write("legacy/things.spr", datfixtures::u32(7) + datfixtures::u16(1) + datfixtures::u32(0xFFFFFFF0));
    ASSERT_TRUE(g_sprites.loadSpr("/legacy/things"));
    EXPECT_FALSE(sprite(1, log));
    EXPECT_EQ(log, "ERROR: Failed to get sprite id 1: in file '/legacy/things.spr': seek failed\n");

    // Three bytes do not even hold the four of the signature, so this time the load itself fails.
    m_dir.write("legacy/short.spr", "abc");
    LogCapture header;
    EXPECT_FALSE(g_sprites.loadSpr("/legacy/short.spr"));
    EXPECT_EQ(header.take(), "ERROR: Failed to load sprites from '/legacy/short.spr': in file '/legacy/short.spr': read failed\n");
    EXPECT_FALSE(g_sprites.isLoaded());

    LogCapture absent;
    EXPECT_FALSE(g_sprites.loadSpr("/legacy/absent"));
    // A file that does not exist makes loadSpr answer false without a line in the log, unlike one
    // that is there but broken.
    EXPECT_EQ(absent.take(), "");
    (void)loaded;
}

TEST_F(SpriteManagerTest, CwmIsPreferredAndItsEntriesAreKeyedByTheirLeadingNumber)
{
    // The .cwm format is refused below a sprite size of 64, so the size has to change before the
    // load.
    setSpriteSize(64);
    g_lua.loadBuffer("g_sprites = { onLoadCWMSpr = function(file) loadedFile = file end }", "@/test.lua");
    g_lua.safeCall(0, 0);
    m_dir.write("legacy/things.spr", spr(1, {opaqueSprite(64)}));
    m_dir.write("legacy/things.cwm", cwm(300, {{"1.png", png(64, 64, {255, 0, 0, 255})},
                                               {"7.png", png(32, 32, {0, 255, 0, 255})},
                                               {"no-number.png", png(8, 8, {0, 0, 255, 255})},
                                               {"7-again.png", png(16, 16, {0, 0, 255, 255})},
                                               {"9.png", "not a png"},
                                               {"99999999999.png", png(8, 8, {0, 0, 255, 255})}}));
    LogCapture load;
    ASSERT_TRUE(g_sprites.loadSpr("/legacy/things"));
    EXPECT_EQ(load.take(), "");
    EXPECT_TRUE(g_sprites.isCwm());
    EXPECT_EQ(g_sprites.getSpritesCount(), 300u);
    EXPECT_EQ(g_sprites.getSpriteFile(), "/legacy/things.cwm");
    g_lua.evaluateExpression("loadedFile");
    EXPECT_EQ(g_lua.popString(), "/legacy/things.cwm");
    // Six entries leave the keys 1, 7 and 9: one name has no number, 99999999999 does not fit in
    // 32 bits, and the second 7 replaces the first. Entry 9 counts although its content is broken,
    // because entries are decoded only on request.
    EXPECT_EQ(g_sprites.getCwmFiles().size(), 3u);

    std::string log;
    const ImagePtr red = sprite(1, log);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->getSize(), Size(64, 64));
    EXPECT_EQ(pixelAt(*red, 3, 3), (Rgba{255, 0, 0, 255}));
    const ImagePtr replaced = sprite(7, log);
    ASSERT_TRUE(replaced);
    // 16 x 16 is the size of "7-again.png", so the later entry won.
    EXPECT_EQ(replaced->getSize(), Size(16, 16));
    // The header's 300 sprites do not need 300 entries; an id without one gives no image and no
    // error.
    EXPECT_FALSE(sprite(2, log));
    EXPECT_EQ(log, "");

    // A decode error is logged like the spr path's, and the slot is free again afterwards.
    EXPECT_FALSE(sprite(9, log));
    EXPECT_EQ(log, "ERROR: Failed to get sprite id 9: entry '9.png' is not a PNG image\n");
    EXPECT_TRUE(sprite(1, log));
}

TEST_F(SpriteManagerTest, CwmFilesThatCannotBeUsedAreRefused)
{
    // A usable .spr lies beside the .cwm throughout this test, and a refused .cwm must not fall
    // back to it.
    m_dir.write("legacy/things.spr", spr(1, {opaqueSprite(32)}));
    m_dir.write("legacy/things.cwm", cwm(1, {{"1.png", png(64, 64, {255, 0, 0, 255})}}));
    LogCapture small;
    EXPECT_FALSE(g_sprites.loadSpr("/legacy/things"));
    EXPECT_EQ(small.take(), "ERROR: Change your sprite size to 64x64 or larger for CWM support '/legacy/things.cwm'\n");
    // The choice of format is kept after the refusal, so isCwm alone does not say that sprites can
    // be read; isLoaded does.
    EXPECT_TRUE(g_sprites.isCwm());
    EXPECT_FALSE(g_sprites.isLoaded());

    setSpriteSize(64);
    struct Case
    {
        const char* name;
        std::string file;
        std::string log;
    };
    // Its first three bytes, the version and the sprite count, are reused below in front of an
    // entry count of 4294967295.
    const std::string entries = cwm(1, {});
    const Case cases[] = {
        {"version 2", cwm(1, {{"1.png", png(4, 4, {1, 2, 3, 255})}}, 2), "ERROR: Invalid CWM file version - /legacy/things.cwm\n"},
        {"no sprites", cwm(0, {{"1.png", png(4, 4, {1, 2, 3, 255})}}),
         "ERROR: Failed to load sprites from '/legacy/things.cwm' - no sprites\n"},
        // A table that claims four billion entries ends at the file's end, with no room made for them.
        {"entry count beyond the file", entries.substr(0, 3) + datfixtures::u32(0xFFFFFFFF),
         "ERROR: Failed to load sprites from '/legacy/things.cwm': in file '/legacy/things.cwm': read failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dir.write("legacy/things.cwm", c.file);
        LogCapture log;
        EXPECT_FALSE(g_sprites.loadSpr("/legacy/things"));
        EXPECT_EQ(log.take(), c.log);
        EXPECT_FALSE(g_sprites.isLoaded());
    }

    // An entry whose size reaches beyond the file is refused before memory is taken for it.
    m_dir.write("legacy/things.cwm", datfixtures::u8(1) + datfixtures::u16(1) + datfixtures::u32(1) +
                                         datfixtures::u32(0) + datfixtures::u32(0xFFFFFF00) + datfixtures::text("1"));
    // The table itself is complete, so the load succeeds; the size of 4294967040 bytes matters
    // only once the entry is requested.
    ASSERT_TRUE(g_sprites.loadSpr("/legacy/things"));
    std::string log;
    EXPECT_FALSE(sprite(1, log));
    EXPECT_EQ(log, "ERROR: Failed to get sprite id 1: in file '/legacy/things.cwm': read failed\n");
}

TEST_F(SpriteManagerTest, AsynchronousLoadingOpensOneStreamPerWorkerThread)
{
    bool loaded = false;
    ASSERT_EQ(loadSprites({opaqueSprite(32), opaqueSprite(32)}, loaded), "");
    // There is one slot for each worker thread in both modes, so switching the mode does not
    // change the number.
    EXPECT_EQ(g_sprites.getSlotCount(), g_asyncDispatcher.threadCount());
    EXPECT_FALSE(g_sprites.isAsync());

    g_app.setLoadingAsyncTexture(true);
    g_sprites.load();
    EXPECT_TRUE(g_sprites.isAsync());
    EXPECT_EQ(g_sprites.getSlotCount(), g_asyncDispatcher.threadCount());

    // Each thread reads through the slot of its thread id: a thread alone on its slot is never busy,
    // and every image read is whole.
    struct Outcome
    {
        size_t slot = 0;
        int busy = 0;
        bool images = true;
    };
    std::vector<std::future<Outcome>> results;
    // std::launch::async gives each task a thread of its own, apart from the dispatcher's workers.
    // Their ids are not under the test's control, so two of them can fall on one slot: with four
    // slots, ids 5 and 9 both give 1.
    for (unsigned i = 0; i < g_asyncDispatcher.threadCount(); ++i)
        results.push_back(std::async(std::launch::async, [] {
            Outcome outcome;
            // Works out the slot the same way as the manager does; if that mapping changes, this
            // line has to follow.
            outcome.slot = stdext::getThreadId() % g_sprites.getSlotCount();
            for (int round = 0; round < 50; ++round) {
                for (uint32_t id : {1u, 2u}) {
                    bool busy = false;
                    const ImagePtr image = g_sprites.getSpriteImage(id, busy);
                    outcome.busy += busy ? 1 : 0;
                    // A busy answer carries no image, so only the others are checked. One wrong
                    // image spoils the result for all 100 requests of the thread.
                    if (!busy)
                        outcome.images = outcome.images && image && pixelAt(*image, 31, 0) == Rgba{31, 0, 9, 255};
                }
            }
            return outcome;
        }));
    std::vector<Outcome> outcomes;
    std::map<size_t, int> perSlot;
    for (auto& result : results) {
        // The threads on each slot have to be counted completely before the checks, hence the
        // second loop.
        outcomes.push_back(result.get());
        ++perSlot[outcomes.back().slot];
    }
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.slot);
        EXPECT_TRUE(outcome.images);
        // Threads that share a slot may find it taken, and how often depends on timing, so nothing
        // is expected of their count.
        if (perSlot[outcome.slot] == 1) {
            EXPECT_EQ(outcome.busy, 0);
        }
    }

    g_sprites.unload();
    EXPECT_EQ(g_sprites.getSignature(), 0u);
    EXPECT_EQ(g_sprites.getSpritesCount(), 0u);
    EXPECT_EQ(g_sprites.getSlotCount(), 0u);
    // unload leaves isLoaded at true although no sprite is left. Use the sprite count to find out
    // whether there is a file.
    EXPECT_TRUE(g_sprites.isLoaded());
    bool busy = false;
    // With no slots left, the thread id modulo the slot count would divide by zero, so the request
    // has to end before that.
    EXPECT_FALSE(g_sprites.getSpriteImage(1, busy));
}

// Switching the texture mode keeps the file read into memory; loading it again reads the file anew.
TEST_F(SpriteManagerTest, SwitchingTheModeKeepsTheFileInMemory)
{
    bool loaded = false;
    ASSERT_EQ(loadSprites({opaqueSprite(32)}, loaded), "");
    // The file on disk now has another colour, while the manager still holds the first content.
    // The pixel at (31, 0) tells which of the two was used: red 31 from memory, red 1 from disk.
    m_dir.write("legacy/things.spr", spr(0xCAFE, {runs({{0, pixels(1024, {1, 2, 3, 255})}})}));
    std::string log;
    for (bool async : {true, false}) {
        g_app.setLoadingAsyncTexture(async);
        g_sprites.load();
        EXPECT_EQ(g_sprites.isAsync(), async);
        const ImagePtr image = sprite(1, log);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixelAt(*image, 31, 0), (Rgba{31, 0, 9, 255}));
    }
    // Unlike load(), loadSpr goes back to the disk, so from here on the new colour is expected.
    ASSERT_TRUE(g_sprites.loadSpr("/legacy/things"));
    const ImagePtr image = sprite(1, log);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(*image, 31, 0), (Rgba{1, 2, 3, 255}));
}

// A second caller on a slot that is in use gets `busy` at once: the first holds the slot until the
// second has its answer, so a second caller that waited would never return.
TEST_F(SpriteManagerTest, ASecondCallerOnAHeldSlotIsBusyWithoutWaiting)
{
    bool loaded = false;
    ASSERT_EQ(loadSprites({opaqueSprite(32)}, loaded), "");
    std::promise<void> holding;
    std::promise<void> answered;
    std::shared_future<void> answeredFuture = answered.get_future().share();
    std::atomic<int> held{0};
    // The hook runs in the caller that holds the slot. Only the first call stops in it; later
    // calls pass, or the last request of this test would wait as well.
    g_sprites.setSlotHeldHook([&](uint32_t) {
        if (held.fetch_add(1) == 0) {
            holding.set_value();
            answeredFuture.wait();
        }
    });

    std::future<ImagePtr> first = std::async(std::launch::async, [] {
        bool busy = false;
        ImagePtr image = g_sprites.getSpriteImage(1, busy);
        EXPECT_FALSE(busy);
        return image;
    });
    // Waits until the first caller is inside the slot; without this the request below could come
    // first and get the image. Asynchronous loading is off, so both threads meet on one slot.
    holding.get_future().wait();
    bool busy = false;
    EXPECT_FALSE(g_sprites.getSpriteImage(1, busy));
    EXPECT_TRUE(busy);
    // Lets the first caller go on. This has to come before first.get(), which would otherwise wait
    // forever.
    answered.set_value();
    EXPECT_TRUE(first.get());

    // Released again: the next caller decodes.
    busy = false;
    EXPECT_TRUE(g_sprites.getSpriteImage(1, busy));
    EXPECT_FALSE(busy);
    // The hook ran for the first and the last request; the one that was refused never held the
    // slot.
    EXPECT_EQ(held.load(), 2);
}

} // namespace
