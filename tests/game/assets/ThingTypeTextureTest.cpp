#include "game/assets/ThingType.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Clock.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"
#include "game/assets/LightSink.h"
#include "tests/game/base/TestProfile.h"
#include "game/assets/SpriteAppearances.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "game/assets/ThingTypeSweep.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tests/game/assets/LegacyDrawFixture.h"
#include "tests/game/assets/SpriteSlotHolder.h"
#include "tools/assets/AssetFixtures.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using datfixtures::Dat;
using datfixtures::FrameGroup;
using datfixtures::Layout;
using datfixtures::Record;
using sprfixtures::Rgba;

// 32 x 32 sprites: opaque, or with their first `transparentRows` rows transparent.
std::string sprite(int transparentRows = 0, const Rgba& colour = {10, 20, 30, 255})
{
    return sprfixtures::runs(
        {{uint16_t(transparentRows * 32), std::vector<Rgba>(size_t(32 * (32 - transparentRows)), colour)}});
}

Record record(const FrameGroup& group)
{
    Record result;
    result.groups = {group};
    return result;
}

// The game's draw interface as far as texture building asks it.
class AsyncDrawEvents : public ApplicationDrawEvents
{
public:
    virtual ~AsyncDrawEvents() = default;
    void preLoad() override {}
    void draw(DrawPoolType) override {}
    bool canDraw(DrawPoolType) const override { return false; }
    bool isLoadingAsyncTexture() override { return loadingAsync; }
    bool isUsingProtobuf() override { return false; }
    void onLoadingAsyncTextureChanged(bool) override {}
    void doMapScreenshot(std::string) override {}

    std::atomic<bool> loadingAsync{true};
};

// Thing types of a legacy file over the sprites of a legacy sprite file, both written for the test.
class ThingTypeTextures : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        // Textures take their image's size only within the largest side the graphics allow.
        g_graphics.setMaxTextureSize(4096);
        g_lua.init();
        g_things.init();
        m_profile.setClientVersion(1098);
    }
    void TearDown() override
    {
        g_sprites.setSlotHeldHook(nullptr);
        g_sprites.unload();
        g_app.setDrawEvents(nullptr);
        g_app.setLoadingAsyncTexture(false);
        ProtocolProfile::publish({});
        g_things.terminate();
        g_things.setDatLoaded(false);
        g_lua.closeState();
        g_graphics.setMaxTextureSize(-1);
        CatalogueFixture::TearDown();
    }

    // Items from id 100 and creatures from id 1, with sprites 1 .. n.
    void load(const std::vector<Record>& items, const std::vector<Record>& creatures,
              const std::vector<std::optional<std::string>>& sprites)
    {
        Dat dat;
        dat.records[0] = items;
        dat.records[1] = creatures;
        m_dir.write("legacy/things.dat", datfixtures::write(dat, Layout{}));
        m_dir.write("legacy/things.spr", sprfixtures::spr(1, sprites));
        LogCapture log;
        ASSERT_TRUE(g_things.loadDat("/legacy/things"));
        ASSERT_TRUE(g_sprites.loadSpr("/legacy/things"));
        EXPECT_EQ(log.take(), "");
    }

    static ThingType& item(uint16_t id) { return *g_things.getThingTypes(ThingCategory::Item).at(id); }

    TestProfile m_profile;
};

TEST(ThingTypeTextureGrid, TakesTheSmallestPowerOfTwoAreaAndTheFirstOnATie)
{
    struct Case
    {
        int width, height, frames;
        Size grid;
    };
    const Case cases[] = {
        {1, 1, 1, {1, 1}}, {1, 1, 16, {4, 4}}, {1, 1, 2, {1, 2}}, {2, 2, 20, {8, 16}},
        {3, 1, 1, {4, 1}}, {1, 1, 9, {4, 4}},  {2, 1, 3, {2, 4}}, {1, 1, 2000, {32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{} with {} frames", c.width, c.height, c.frames));
        EXPECT_EQ(ThingType::textureGrid(c.width, c.height, c.frames, 32), c.grid);
    }
}

TEST_F(ThingTypeTextures, TexturesHoldEveryFrameInTheirGrid)
{
    FrameGroup single;
    single.sprites = {1};
    FrameGroup patterns;
    patterns.patternX = 4;
    patterns.patternY = 4;
    patterns.sprites = std::vector<uint32_t>(16, 1);
    FrameGroup outfit;
    outfit.width = 2;
    outfit.height = 2;
    outfit.layers = 2;
    outfit.patternX = 4;
    outfit.sprites = std::vector<uint32_t>(2 * 2 * 2 * 4, 1);
    load({record(single), record(patterns)}, {record(outfit)}, {sprite()});

    EXPECT_EQ(item(100).getTexture(0)->getSize(), Size(32, 32));
    EXPECT_EQ(item(101).getTexture(0)->getSize(), Size(128, 128));
    EXPECT_EQ(item(101).getTexturePositions(0).size(), 16u);
    EXPECT_EQ(item(101).getTexturePositions(0)[5].originRect, Rect(32, 32, 32, 32));

    // Five slots (the outfit and four masks) of four patterns: 20 frames of 2 x 2 tiles in an
    // 8 x 16 tile grid, four cells a row.
    ThingType& creature = *g_things.getThingTypes(ThingCategory::Creature).at(1);
    EXPECT_EQ(creature.getTexture(0)->getSize(), Size(8 * 32, 16 * 32));
    const auto& frames = creature.getTexturePositions(0);
    ASSERT_EQ(frames.size(), 20u);
    EXPECT_EQ(frames[3].originRect, Rect(3 * 64, 0, 64, 64));
    EXPECT_EQ(frames[4].originRect, Rect(0, 64, 64, 64));
    EXPECT_EQ(frames[19].originRect, Rect(3 * 64, 4 * 64, 64, 64));
    // The sprite has no pixel of a mask colour: the mask frames are empty.
    EXPECT_EQ(frames[4].rect, Rect(Point(63, 127), Point(0, 64)));
    EXPECT_EQ(frames[0].rect, Rect(0, 0, 64, 64));
}

TEST_F(ThingTypeTextures, FrameRecordsBoundTheVisiblePixels)
{
    FrameGroup cut;
    cut.sprites = {1};
    FrameGroup empty;
    empty.sprites = {0};
    // Tile (0, 0) is the bottom-right one: a sprite for it alone fills the right half.
    FrameGroup wide;
    wide.width = 2;
    wide.sprites = {2, 0};
    load({record(cut), record(empty), record(wide)}, {}, {sprite(4), sprite()});

    ASSERT_TRUE(item(100).getTexture(0));
    const auto& cutFrame = item(100).getTexturePositions(0);
    ASSERT_EQ(cutFrame.size(), 1u);
    EXPECT_EQ(cutFrame[0].rect, Rect(Point(0, 4), Point(31, 31)));
    EXPECT_EQ(cutFrame[0].offset, Point(0, 4));
    EXPECT_EQ(cutFrame[0].originRect, Rect(0, 0, 32, 32));

    ASSERT_TRUE(item(101).getTexture(0));
    EXPECT_EQ(item(101).getTexturePositions(0)[0].rect, Rect(Point(31, 31), Point(0, 0)));

    ASSERT_TRUE(item(102).getTexture(0));
    EXPECT_EQ(item(102).getTexture(0)->getSize(), Size(64, 32));
    EXPECT_EQ(item(102).getTexturePositions(0)[0].rect, Rect(Point(32, 0), Point(63, 31)));
}

TEST_F(ThingTypeTextures, OpaqueIsSetByTheFirstBuildAndAnOpacityBelowOneMakesItZero)
{
    FrameGroup opaque;
    opaque.sprites = {1};
    FrameGroup holed;
    holed.sprites = {2};
    load({record(opaque), record(opaque), record(holed)}, {}, {sprite(), sprite(1)});
    m_dir.write("legacy/overrides.qmml", "items\n  101\n    opacity: 0.5\n");
    ASSERT_TRUE(g_things.loadQmml("/legacy/overrides"));

    for (uint16_t id : {100, 101, 102})
        EXPECT_EQ(item(id).getOpaque(), -1);
    for (uint16_t id : {100, 101, 102})
        ASSERT_TRUE(item(id).getTexture(0)) << id;
    EXPECT_EQ(item(100).getOpaque(), 1);
    EXPECT_EQ(item(101).getOpaque(), 0);
    EXPECT_EQ(item(102).getOpaque(), 0);
}

// An override image, read from the path written in the override file, replaces the sprites of
// phase 0 only; one smaller than the layout is read inside its bounds, the cells beyond it left
// empty, with one error line.
TEST_F(ThingTypeTextures, AnOverrideImageReplacesPhaseZeroOnly)
{
    FrameGroup twoPhases;
    twoPhases.phases = 2;
    twoPhases.sprites = {1, 1};
    FrameGroup patterns;
    patterns.patternX = 2;
    patterns.sprites = {1, 1};
    load({record(twoPhases), record(patterns)}, {}, {sprite()});
    m_dir.write("legacy/images/big.png", sprfixtures::png(64, 48, {200, 0, 0, 255}));
    m_dir.write("legacy/images/small.png", sprfixtures::png(40, 20, {0, 200, 0, 255}));
    m_dir.write("legacy/overrides.qmml",
                "items\n  100\n    image: /legacy/images/big.png\n  101\n    image: /legacy/images/small.png\n");
    ASSERT_TRUE(g_things.loadQmml("/legacy/overrides"));

    EXPECT_EQ(item(100).getTexture(0)->getSize(), Size(64, 48));
    EXPECT_EQ(item(100).getTexture(1)->getSize(), Size(32, 32));
    EXPECT_EQ(item(100).getTexturePositions(0)[0].rect, Rect(0, 0, 32, 32));

    LogCapture log;
    ASSERT_TRUE(item(101).getTexture(0));
    EXPECT_EQ(log.take(), "ERROR: Image '/legacy/images/small.png' of thing 101 is 40x20, smaller than its 32x64 "
                          "layout; the cells outside it stay empty\n");
    const auto& frames = item(101).getTexturePositions(0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].rect, Rect(0, 0, 32, 20));
    // The second cell (0, 32)-(31, 63) lies below the image: an empty record.
    EXPECT_EQ(frames[1].rect, Rect(Point(31, 63), Point(0, 32)));
}

// A sprite stream in use makes the build stop without storing anything; the next request builds.
TEST_F(ThingTypeTextures, ABusySpriteStreamLeavesThePhaseForTheNextRequest)
{
    FrameGroup single;
    single.sprites = {1};
    load({record(single)}, {}, {sprite()});

    SlotHolder holder;
    std::thread reader([] {
        bool busy = false;
        EXPECT_TRUE(g_sprites.getSpriteImage(1, busy));
    });
    holder.waitHeld();
    EXPECT_FALSE(item(100).getTexture(0));
    EXPECT_TRUE(item(100).getTexturePositions(0).empty());
    holder.letGo();
    reader.join();

    EXPECT_TRUE(item(100).getTexture(0));
}

// A missing sprite is reported once: the phase remembers the failure.
TEST_F(ThingTypeTextures, AMissingSpriteIsReportedOnceWithItsPlace)
{
    FrameGroup wide;
    wide.width = 2;
    wide.sprites = {1, 7};
    load({record(wide)}, {}, {sprite()});
    LogCapture log;
    EXPECT_FALSE(item(100).getTexture(0));
    EXPECT_FALSE(item(100).getTexture(0));
    EXPECT_EQ(log.take(), "ERROR: Failed to fetch sprite id 7 for thing  (100, item), layer 0, pattern 0x0x0, "
                          "frame 0 0, offset 1x0\n");
}

// Thing types of an appearances catalogue over its sprite sheets, both written for the test: one
// sprite per slot, whatever its size.
class AppearancesTextures : public ThingTypeTextures
{
protected:
    void SetUp() override
    {
        ThingTypeTextures::SetUp();
        m_profile.setClientVersion(1310);
        m_profile.setProtocolVersion(1310);
    }
    void TearDown() override
    {
        g_spriteAppearances.unload();
        ThingTypeTextures::TearDown();
    }

    // Sheet entries and objects (protobuf text) under /cat/.
    void loadCatalogue(const std::string& sheets, const std::string& objects)
    {
        m_dir.write("cat/catalog-content.json", "[" + sheets + assetfixtures::appearancesEntry("appearances.dat") + "]");
        m_dir.write("cat/appearances.dat", assetfixtures::appearancesFromText(objects));
        LogCapture log;
        ASSERT_TRUE(g_things.loadAppearances("/cat/"));
        EXPECT_EQ(log.take(), "");
    }

};

// A 2 x 2 type (its first sprite is 64 x 64) of two patterns: the big sprite fills its cell, and the
// small one sits in the cell's bottom-right corner, where its visible lower half bounds the frame.
// A sprite no sheet holds is reported with the phase, and the build stops.
TEST_F(AppearancesTextures, EachSlotPaintsOneSpriteIntoTheBottomRightOfItsCell)
{
    m_dir.write("cat/big.lzma", assetfixtures::sheetOf(assetfixtures::positionColour));
    m_dir.write("cat/small.lzma", assetfixtures::sheetOf([](int, int y) -> assetfixtures::Rgba {
        return y % 32 < 16 ? assetfixtures::Rgba{255, 0, 255, 255} : assetfixtures::Rgba{10, 200, 30, 255};
    }));
    const std::string sheets = assetfixtures::spriteEntry("big.lzma", 3, 1, 36) + ", " +
                               assetfixtures::spriteEntry("small.lzma", 0, 100, 243) + ", ";
    const auto object = [](int id, const std::string& sprites) {
        return "object { id: " + std::to_string(id) + " name: \"lamp\" frame_group { sprite_info { pattern_width: 2 "
               "pattern_height: 1 pattern_depth: 1 layers: 1 " + sprites + " } } }";
    };
    loadCatalogue(sheets, object(100, "sprite_id: 1 sprite_id: 100") + " " + object(101, "sprite_id: 2 sprite_id: 50"));

    ThingType& lamp = item(100);
    ASSERT_EQ(lamp.getSize(), Size(2, 2));
    ASSERT_TRUE(lamp.getTexture(0));
    // Two 2 x 2 frames in a 2 x 4 tile grid, one cell a row.
    EXPECT_EQ(lamp.getTexture(0)->getSize(), Size(64, 128));
    const auto& frames = lamp.getTexturePositions(0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].originRect, Rect(0, 0, 64, 64));
    EXPECT_EQ(frames[0].rect, Rect(0, 0, 64, 64));
    EXPECT_EQ(frames[1].originRect, Rect(0, 64, 64, 64));
    EXPECT_EQ(frames[1].rect, Rect(32, 112, 32, 16));
    EXPECT_EQ(frames[1].offset, Point(32, 48));

    LogCapture log;
    EXPECT_FALSE(item(101).getTexture(0));
    EXPECT_FALSE(item(101).getTexture(0));
    EXPECT_EQ(log.take(), "ERROR: Failed to fetch sprite id 50 for thing lamp (101, item), layer 0, pattern 1x0x0, "
                          "frame 0\n");
}

TEST_F(ThingTypeTextures, AsynchronousBuildsRunOnTheWorkerPool)
{
    FrameGroup single;
    single.phases = 3;
    single.sprites = {1, 1, 1};
    load({record(single)}, {}, {sprite()});
    g_app.setLoadingAsyncTexture(true);
    g_sprites.load();

    EXPECT_FALSE(item(100).getTexture(0));
    // The one job builds every phase; the requests meanwhile answer the null texture.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!item(100).getTexture(2) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(item(100).getTexture(0));
    EXPECT_TRUE(item(100).getTexture(1));
    EXPECT_TRUE(item(100).getTexture(2));
}

// The draw interface's answer counts at the call, with the setting off: the game's says yes while
// the catalogue is in use, so textures and their sheets are built off the drawing thread.
TEST_F(ThingTypeTextures, TheDrawInterfacesAnswerMakesTheBuildAsynchronous)
{
    FrameGroup single;
    single.sprites = {1};
    load({record(single), record(single)}, {}, {sprite()});
    const auto events = std::make_shared<AsyncDrawEvents>();
    g_app.setDrawEvents(events);
    g_sprites.load();
    ASSERT_FALSE(g_app.isLoadingAsyncTexture());

    EXPECT_FALSE(item(100).getTexture(0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!item(100).getTexture(0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(item(100).getTexture(0));

    // Asked again at the next call: once it says no, the build is immediate.
    events->loadingAsync = false;
    EXPECT_TRUE(item(101).getTexture(0));
}

// A sheet that fails to decode is tried again by the next request of the type, which then builds;
// the failure is not remembered until the type has been idle for a minute.
TEST_F(ThingTypeTextures, ASheetThatFailedToDecodeIsRetriedByTheNextRequest)
{
    // The appearances catalogue in use.
    m_profile.setClientVersion(1300);
    m_profile.setProtocolVersion(1300);
    m_dir.write("cat/catalog-content.json", "[" + assetfixtures::spriteEntry("s.lzma", 0, 1, 144) + ", " +
                                                assetfixtures::appearancesEntry("appearances.dat") + "]");
    m_dir.write("cat/appearances.dat",
                assetfixtures::appearancesFromText(
                    "object { id: 100 frame_group { sprite_info { pattern_width: 1 pattern_height: 1 pattern_depth: 1 "
                    "layers: 1 sprite_id: 5 } } } object { id: 101 frame_group { sprite_info { pattern_width: 1 "
                    "pattern_height: 1 pattern_depth: 1 layers: 1 sprite_id: 200 } } }"));
    m_dir.write("cat/s.lzma", "broken");
    ASSERT_TRUE(g_things.loadAppearances("/cat/"));
    {
        LogCapture log;
        EXPECT_FALSE(item(100).getTexture(0));
        EXPECT_EQ(log.take(), "ERROR: Failed to load single sprite sheet 's.lzma': in file '/cat/s.lzma': read failed\n");
    }
    m_dir.write("cat/s.lzma", assetfixtures::sheetOf(assetfixtures::positionColour));
    {
        LogCapture log;
        EXPECT_TRUE(item(100).getTexture(0));
        EXPECT_EQ(log.take(), "");
    }

    // A sprite in no sheet is missing for good: reported once.
    LogCapture log;
    EXPECT_FALSE(item(101).getTexture(0));
    EXPECT_FALSE(item(101).getTexture(0));
    EXPECT_EQ(log.take(), "ERROR: Failed to fetch sprite id 200 for thing  (101, item), layer 0, pattern 0x0x0, "
                          "frame 0\n");
}

// Requests while a type's job is under way queue no second one; the sprite streams are replaced
// only once no texture job reads them.
TEST_F(ThingTypeTextures, OneJobPerTypeAndStreamsReplacedOnlyAfterIt)
{
    FrameGroup single;
    single.sprites = {1};
    load({record(single)}, {}, {sprite()});
    g_app.setLoadingAsyncTexture(true);
    g_sprites.load();

    SlotHolder holder;
    EXPECT_FALSE(item(100).getTexture(0));
    holder.waitHeld();
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(item(100).getTexture(0));
    EXPECT_EQ(ThingType::textureJobsInFlight(), 1);

    std::atomic<bool> unloaded{false};
    std::thread unloader([&] {
        g_sprites.unload();
        unloaded = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ThingType::textureJobWaiters() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(ThingType::textureJobWaiters(), 1u);
    EXPECT_FALSE(unloaded);
    holder.letGo();
    unloader.join();
    EXPECT_TRUE(unloaded);
    // The job read its sprite through the stream it started with.
    EXPECT_TRUE(item(100).getTexture(0));
    EXPECT_EQ(ThingType::textureJobsInFlight(), 0);
    EXPECT_EQ(g_sprites.getSpritesCount(), 0u);
}

// The application's sweep releases what nobody asked for in 60 s, on a driven clock; the records
// stay and the next request builds again. A phase that failed on a missing sprite is forgotten by
// the same sweep: its next request tries again and reports the sprite once more.
TEST_F(ThingTypeTextures, TheSweepReleasesTypesIdleForAMinute)
{
    FrameGroup single;
    single.sprites = {1};
    FrameGroup wide;
    wide.width = 2;
    wide.sprites = {1, 7};
    load({record(single), record(single), record(wide)}, {}, {sprite()});
    const std::string missing = "ERROR: Failed to fetch sprite id 7 for thing  (102, item), layer 0, pattern 0x0x0, "
                                "frame 0 0, offset 1x0\n";
    g_clock.setMicros(0);
    const TexturePtr first = item(100).getTexture(0), second = item(101).getTexture(0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    {
        LogCapture log;
        EXPECT_FALSE(item(102).getTexture(0));
        EXPECT_FALSE(item(102).getTexture(0));
        EXPECT_EQ(log.take(), missing);
    }

    ThingTypeSweep sweep;
    EXPECT_EQ(sweep.size(0), 103u);
    g_clock.setMicros(30'000'000);
    EXPECT_EQ(item(101).getTexture(0), second);
    g_clock.setMicros(60'000'000);
    for (size_t index = 0; index < sweep.size(0); ++index)
        sweep.releaseIfIdle(0, index, g_clock.millis(), 60'000);
    // Exactly 60 s is not more than 60 s.
    EXPECT_EQ(item(100).getTexture(0), first);
    {
        LogCapture log;
        EXPECT_FALSE(item(102).getTexture(0));
        EXPECT_EQ(log.take(), "");
    }

    g_clock.setMicros(120'001'000);
    item(101).getTexture(0);
    g_clock.setMicros(180'001'000 - 30'000'000);
    for (size_t index = 0; index < sweep.size(0); ++index)
        sweep.releaseIfIdle(0, index, g_clock.millis(), 60'000);
    EXPECT_EQ(item(101).getTexture(0), second);
    EXPECT_EQ(item(100).getTexturePositions(0).size(), 1u);
    const TexturePtr rebuilt = item(100).getTexture(0);
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, first);
    {
        LogCapture log;
        EXPECT_FALSE(item(102).getTexture(0));
        EXPECT_FALSE(item(102).getTexture(0));
        EXPECT_EQ(log.take(), missing);
    }
    g_clock.setMicros(0);
}

// Drawing on the real pools: the frame's visible rectangle lands at the point moved by its offset
// and scaled by the pool's scale factor; a frame beyond the type's records draws nothing.
class X11ThingTypeDrawing : public LegacyThingsDrawTest
{
protected:
    void SetUp() override
    {
        LegacyThingsDrawTest::SetUp();
        FrameGroup single;
        single.sprites = {1};
        Record lit = record(single);
        // Light of intensity 2, colour 215.
        lit.attributes = {{22, datfixtures::u16(2) + datfixtures::u16(215)}};
        Dat dat;
        dat.records[0] = {lit};
        loadLegacy(dat, {sprite(4)});
        // Pools without a frame buffer republish once their refresh delay has passed.
        setMillis(1000);
    }

    // The vertices the FOREGROUND_MAP pool drew for one draw call of the item, under `program`.
    std::vector<float> drawn(int layer, LightSink* light = nullptr, const PainterShaderProgramPtr& program = nullptr)
    {
        ThingType& type = *g_things.getThingTypes(ThingCategory::Item).at(100);
        setMillis(m_millis += 100);
        g_drawPool.preDraw(DrawPoolType::ForegroundMap, [&] {
            if (program)
                g_drawPool.setShaderProgram(program);
            type.draw(Point(100, 50), layer, 0, 0, 0, 0, Color::white, DrawContent::Sprites, light);
            shaderAfter = g_drawPool.current()->getShaderProgram();
        });
        g_drawPool.draw();
        std::vector<float> vertices;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::ForegroundMap)->getDrawnObjects())
            if (object.coords) {
                const VertexArray& array = object.coords->getVertexArray();
                vertices.insert(vertices.end(), array.vertices(), array.vertices() + array.size());
            }
        return vertices;
    }

    int64_t m_millis = 1000;
    PainterShaderProgram* shaderAfter = nullptr;
};

// What a light view is handed.
class LightRecord : public LightSink
{
public:
    void addLightSource(const Point& point, const Light& light, float brightness) override
    {
        points.push_back(point);
        lights.push_back(light);
    }
    std::vector<Point> points;
    std::vector<Light> lights;
};

// The light goes to the frame's centre; the LIGHT pool fetches no texture and gives the light only
// once a build has made the records.
TEST_F(X11ThingTypeDrawing, TheLightGoesToTheFrameCentre)
{
    ThingType& type = *g_things.getThingTypes(ThingCategory::Item).at(100);
    LightRecord record;
    const auto lightPass = [&] {
        g_drawPool.preDraw(DrawPoolType::Light, [&] {
            type.draw(Point(100, 50), 0, 0, 0, 0, 0, Color::white, DrawContent::LightOnly, &record);
        });
    };
    lightPass();
    EXPECT_TRUE(record.points.empty());
    EXPECT_TRUE(type.getTexturePositions(0).empty());

    drawn(0, &record);
    lightPass();
    EXPECT_EQ(record.points, (std::vector<Point>{Point(115, 67), Point(115, 67)}));
    EXPECT_EQ(record.lights, (std::vector<Light>{Light(2, 215), Light(2, 215)}));
}

TEST_F(X11ThingTypeDrawing, TheVisibleRectangleLandsAtTheScaledOffset)
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundMap);
    // Rows 0-3 of the sprite are transparent: the rectangle starts 4 rows down.
    EXPECT_EQ(drawn(0), (std::vector<float>{100, 54, 132, 54, 100, 82, 100, 82, 132, 54, 132, 82}));
    pool->setScaleFactor(2.0f);
    EXPECT_EQ(drawn(0), (std::vector<float>{100, 58, 164, 58, 100, 114, 100, 114, 164, 58, 164, 114}));
    pool->setScaleFactor(1.0f);
    EXPECT_EQ(drawn(1), std::vector<float>());
}

// A shader that works on whole frames gets the frame drawn centred into a buffer of two tiles'
// side (64 x 64 for a 1 x 1 item), and is dropped afterwards.
TEST_F(X11ThingTypeDrawing, AFrameBufferShaderDrawsTheFrameIntoASquareBuffer)
{
    const auto program = std::make_shared<PainterShaderProgram>(true);
    EXPECT_EQ(drawn(0, nullptr, program), (std::vector<float>{16, 18, 48, 18, 16, 46, 16, 46, 48, 18, 48, 46}));
    EXPECT_EQ(shaderAfter, nullptr);
    const auto plain = std::make_shared<PainterShaderProgram>(false);
    EXPECT_EQ(drawn(0, nullptr, plain), (std::vector<float>{100, 54, 132, 54, 100, 82, 100, 82, 132, 54, 132, 82}));
    EXPECT_EQ(shaderAfter, plain.get());
}

} // namespace

// The pixels a build uploads, on this thread and by a worker-pool job alike.
using X11ThingTypePixels = LegacyThingsDrawTest;

// A 2 x 1 creature of two layers: the outfit with one tile left empty, and the mask layer whose
// four first pixels are the four mask colours. Every byte of the texture is checked: the outfit's
// pixels, one white pixel per mask frame where its colour was, and transparent everywhere else (the
// empty tile, the sprites' transparent rows, the cells no frame uses).
TEST_F(X11ThingTypePixels, BuiltTexturesHoldTheSpritesAndStayTransparentElsewhere)
{
    const auto rgba = [](const Color& c) { return Rgba{c.r(), c.g(), c.b(), c.a()}; };
    const Rgba outfit{10, 20, 30, 255};
    const std::string mask = sprfixtures::runs(
        {{0, {rgba(Color::red), rgba(Color::green), rgba(Color::blue), rgba(Color::yellow), outfit}}});
    FrameGroup group;
    group.width = 2;
    group.layers = 2;
    group.sprites = {1, 0, 2, 2};
    datfixtures::Dat dat;
    dat.records[1] = {record(group)};
    loadLegacy(dat, {sprite(4, outfit), mask});

    // Five frames of 2 x 1 tiles in a 4 x 4 tile grid, two cells a row; tile 0 sits on the right.
    constexpr int Side = 128;
    std::vector<uint8_t> expected(size_t(Side) * Side * 4, 0);
    const auto put = [&](int x, int y, const Rgba& pixel) {
        std::copy(pixel.begin(), pixel.end(), expected.begin() + std::ptrdiff_t((y * Side + x) * 4));
    };
    for (int y = 4; y < 32; ++y)
        for (int x = 32; x < 64; ++x)
            put(x, y, outfit);
    for (int slot = 1; slot <= 4; ++slot) {
        const int left = (slot % 2) * 64, top = (slot / 2) * 32;
        put(left + slot - 1, top, rgba(Color::white));
        put(left + 32 + slot - 1, top, rgba(Color::white));
    }

    ThingType& creature = *g_things.getThingTypes(ThingCategory::Creature).at(1);
    const auto uploaded = [&] {
        const TexturePtr texture = creature.getTexture(0);
        EXPECT_TRUE(texture);
        if (!texture)
            return std::vector<uint8_t>();
        EXPECT_EQ(texture->getSize(), Size(Side, Side));
        texture->create();
        return readTexture(texture->getId());
    };
    EXPECT_EQ(uploaded(), expected);

    creature.releaseTexturesIfIdle(-1);
    g_app.setLoadingAsyncTexture(true);
    g_sprites.load();
    EXPECT_FALSE(creature.getTexture(0));
    ThingType::waitForTextureJobs();
    const std::vector<uint8_t> pooled = uploaded();
    g_app.setLoadingAsyncTexture(false);
    g_sprites.load();
    EXPECT_EQ(pooled, expected);
}

// A burst of requests, more types than one texture job takes, built by the jobs: every phase of
// every type uploads the same bytes as the build on the asking thread. The types mix opaque and
// transparent sprites, patterns, phases, layers and creatures with masks, in an order where a
// worker builds a transparent type after an opaque one.
TEST_F(X11ThingTypePixels, ABurstBuiltByTextureJobsMatchesTheCallingThreadByteForByte)
{
    const auto rgba = [](const Color& c) { return Rgba{c.r(), c.g(), c.b(), c.a()}; };
    const std::string mask = sprfixtures::runs(
        {{0, {rgba(Color::red), rgba(Color::green), rgba(Color::blue), rgba(Color::yellow)}}, {200, {{1, 2, 3, 255}}}});
    const std::vector<std::optional<std::string>> sprites = {sprite(), sprite(9, {200, 100, 50, 255}), mask,
                                                             sprite(31, {7, 7, 7, 255}), sprite(0, {1, 255, 1, 255})};
    datfixtures::Dat dat;
    for (int i = 0; i < 24; ++i) {
        FrameGroup group;
        group.patternX = uint8_t(1 + i % 3);
        group.phases = uint8_t(1 + i % 2);
        group.layers = uint8_t(1 + i % 2);
        for (int s = 0; s < 12; ++s)
            group.sprites.push_back(uint32_t((i + s) % 6)); // 0: no sprite there
        dat.records[0].push_back(record(group));
    }
    for (int i = 0; i < 6; ++i) {
        FrameGroup group;
        group.width = 2;
        group.height = uint8_t(1 + i % 2);
        group.layers = 2;
        group.patternX = 4;
        group.phases = uint8_t(1 + i % 3);
        for (int s = 0; s < 96; ++s)
            group.sprites.push_back(uint32_t(s % 2 == 1 ? 3 : 1 + (i + s) % 5));
        dat.records[1].push_back(record(group));
    }
    loadLegacy(dat, sprites);

    std::vector<ThingType*> types;
    for (ThingCategory category : {ThingCategory::Item, ThingCategory::Creature})
        for (const ThingTypePtr& type : g_things.getThingTypes(category))
            if (!type->isNull())
                types.push_back(type.get());
    ASSERT_EQ(types.size(), 30u);
    // Every phase's uploaded bytes, after each type was asked for once.
    const auto uploaded = [&] {
        std::vector<std::vector<uint8_t>> bytes;
        for (ThingType* type : types)
            for (int phase = 0; phase < type->getAnimationPhases(); ++phase) {
                const TexturePtr texture = type->getTexture(phase);
                EXPECT_TRUE(texture) << type->getId() << " phase " << phase;
                if (!texture)
                    return bytes;
                texture->create();
                bytes.push_back(readTexture(texture->getId()));
            }
        return bytes;
    };
    const std::vector<std::vector<uint8_t>> here = uploaded();
    ASSERT_EQ(here.size(), 48u);

    for (ThingType* type : types)
        type->releaseTexturesIfIdle(-1);
    g_app.setLoadingAsyncTexture(true);
    g_sprites.load();
    for (ThingType* type : types)
        EXPECT_FALSE(type->getTexture(0));
    ThingType::waitForTextureJobs();
    EXPECT_EQ(ThingType::textureJobsInFlight(), 0);
    const std::vector<std::vector<uint8_t>> pooled = uploaded();
    g_app.setLoadingAsyncTexture(false);
    g_sprites.load();
    ASSERT_EQ(pooled.size(), here.size());
    for (size_t i = 0; i < here.size(); ++i)
        EXPECT_TRUE(pooled[i] == here[i]) << "texture " << i;
}
