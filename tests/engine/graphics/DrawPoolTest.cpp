#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"

#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureAtlas.h"
#include "tests/engine/graphics/GraphicsFixture.h"

#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// Reaches the pool's batching with a state hash of the test's choosing.
class DrawPoolTestPeer
{
public:
    static void addRect(DrawPool& pool, uint64_t hash, const Rect& dest, const Color& color,
                        const TexturePtr& texture = nullptr)
    {
        DrawPool::DrawMethod method;
        method.dest = dest;
        if (texture)
            method.src = Rect(Point(), texture->getSize());
        pool.addHashed(hash, color, texture, nullptr, method, nullptr);
    }
};

namespace {

using Rgba = std::array<int, 4>;

const Color red(255, 0, 0);
const Color green(0, 255, 0);
const Color blue(0, 0, 255);

// The pools over the stand-in window; pools without a frame buffer republish once their refresh
// delay has passed.
class X11DrawPool : public GlDrawPoolTest
{
protected:
    void SetUp() override
    {
        GlDrawPoolTest::SetUp();
        clearTarget();
        setMillis(1000);
    }

    // Clears the whole stand-in window, whatever clip and alpha mask the last pool left.
    static void clearTarget()
    {
        g_painter->setClipRect(Rect());
        g_painter->setAlphaWriting(true);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    static void prepare(DrawPoolType type, const std::function<void()>& draw)
    {
        g_drawPool.preDraw(type, draw, nullptr, Rect(0, 0, 64, 48));
    }

    static int vertexCount(DrawPoolType type)
    {
        int count = 0;
        for (const DrawPool::DrawObject& object : g_drawPool.get(type)->getDrawnObjects())
            if (object.coords)
                count += object.coords->getVertexCount();
        return count;
    }

    // An 8 x 8 texture of one colour whose GL object is made at its first draw.
    static TexturePtr solidTexture(const Color& color)
    {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 64; ++i)
            pixels.insert(pixels.end(), {color.r(), color.g(), color.b(), color.a()});
        return std::make_shared<Texture>(std::make_shared<Image>(Size(8, 8), 4, pixels.data()), false, false);
    }
};

void expectNear(const Rgba& actual, const Rgba& expected, int tolerance = 1)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
}

TEST_F(X11DrawPool, RequestsAddedOnAWorkerThreadAppearAfterTheHandOver)
{
    const TexturePtr texture = solidTexture(green);
    std::thread worker([&] {
        prepare(DrawPoolType::Foreground, [&] {
            g_drawPool.addFilledRect(Rect(2, 2, 10, 10), red);
            g_drawPool.addTexturedPos(texture, 30, 20);
        });
    });
    worker.join();
    // Filling made no GL object: the texture is still waiting for the main thread.
    EXPECT_EQ(texture->getId(), 0u);
    expectNear(pixelAt(5, 5), {0, 0, 0, 255});

    g_drawPool.draw();
    EXPECT_NE(texture->getId(), 0u);
    expectNear(pixelAt(5, 5), {255, 0, 0, 255});
    expectNear(pixelAt(11, 11), {255, 0, 0, 255});
    expectNear(pixelAt(12, 12), {0, 0, 0, 255});
    expectNear(pixelAt(33, 23), {0, 255, 0, 255});
    EXPECT_EQ(g_drawPool.getCurrentType(), DrawPoolType::Last);
}

// A list prepared before its pool's atlas grew names the layer's old texture. The pool draws it
// again on the following frames (a pool without a frame buffer draws its list every frame), so the
// old texture lives on, with its pixels, until the pool draws a list prepared after the growth.
TEST_F(X11DrawPool, ListPreparedBeforeAnAtlasGrowthDrawsUntilTheNextOne)
{
    // The fixture's cap would keep the layer from growing.
    g_graphics.setMaxTextureSize(2 * TextureAtlas::InitialSide);
    DrawPool& pool = *g_drawPool.get(DrawPoolType::CreatureInformation);
    // Larger than a layer starts, so that the layer grows.
    const auto atlas = std::make_shared<TextureAtlas>(Fw::ForegroundAtlas, 2 * TextureAtlas::InitialSide);
    pool.setAtlas(atlas);
    const TexturePtr texture = solidTexture(green);
    texture->allowAtlasCache();
    const auto frame = [&](bool prepared) {
        if (prepared) {
            setMillis(g_clock.millis() + 1000);
            prepare(DrawPoolType::CreatureInformation, [&] { g_drawPool.addTexturedPos(texture, 10, 10); });
        }
        clearTarget();
        g_drawPool.draw();
        return pixelAt(13, 13);
    };
    // The first draw places the texture, the second list draws it from the layer.
    expectNear(frame(true), {0, 255, 0, 255});
    expectNear(frame(true), {0, 255, 0, 255});
    const uint32_t oldLayer = atlas->getLayerTexture(false, 0)->getId();

    const auto big = [](int seed) {
        auto made = std::make_shared<Texture>(
            std::make_shared<Image>(Size(1500, 1500), 4, patternPixels(1500, 1500, seed).data()), false, false);
        made->create();
        return made;
    };
    const TexturePtr first = big(1), second = big(2);
    atlas->addTexture(first);
    atlas->addTexture(second);
    atlas->flush();
    ASSERT_EQ(atlas->generation(), 1u);
    ASSERT_NE(atlas->getLayerTexture(false, 0)->getId(), oldLayer);

    for (int i = 0; i < 3; ++i) {
        expectNear(frame(false), {0, 255, 0, 255});
        EXPECT_TRUE(glIsTexture(oldLayer)) << i;
    }
    expectNear(frame(true), {0, 255, 0, 255});
    g_mainDispatcher.poll();
    EXPECT_EQ(atlas->getRetiredCount(), 0u);
    EXPECT_FALSE(glIsTexture(oldLayer));
}

// Where a frame-buffer pool's frame goes travels with its list: a list whose contents repeat at a
// new destination or from a new source is drawn there, not where the last one went.
TEST_F(X11DrawPool, RepeatedListMovesWithItsDestinationAndSource)
{
    g_drawPool.get(DrawPoolType::Map)->getFrameBuffer()->resize(Size(32, 24));
    const auto frame = [](const Rect& dest, const Rect& src) {
        g_drawPool.preDraw(
            DrawPoolType::Map, [] { g_drawPool.addFilledRect(Rect(0, 0, 16, 24), red); }, nullptr, dest, src,
            Color::black);
        clearTarget();
        g_drawPool.draw();
    };
    const Rect whole(0, 0, 32, 24);
    frame(Rect(0, 0, 32, 24), whole);
    expectNear(pixelAt(4, 4), {255, 0, 0, 255});
    expectNear(pixelAt(20, 4), {0, 0, 0, 255});

    frame(Rect(32, 24, 32, 24), whole);
    expectNear(pixelAt(4, 4), {0, 0, 0, 255});
    expectNear(pixelAt(36, 28), {255, 0, 0, 255});
    expectNear(pixelAt(52, 28), {0, 0, 0, 255});

    // The left half of the frame over the whole destination: red everywhere.
    frame(Rect(32, 24, 32, 24), Rect(0, 0, 16, 24));
    expectNear(pixelAt(36, 28), {255, 0, 0, 255});
    expectNear(pixelAt(60, 44), {255, 0, 0, 255});

    // Nothing changes: the kept frame stays where the last one went.
    const uint64_t renders = g_drawPool.get(DrawPoolType::Map)->getRenderCount();
    frame(Rect(32, 24, 32, 24), Rect(0, 0, 16, 24));
    EXPECT_EQ(g_drawPool.get(DrawPoolType::Map)->getRenderCount(), renders);
    expectNear(pixelAt(60, 44), {255, 0, 0, 255});
}

struct BatchCase
{
    const char* name;
    DrawPoolType pool;
    std::vector<std::pair<Rect, Color>> rects;
    uint32_t drawCalls;
    int vertices;
};

TEST_F(X11DrawPool, RequestsOfOneStateShareADrawCall)
{
    const Rect a(0, 0, 8, 8), b(10, 0, 8, 8);
    const std::vector<BatchCase> cases = {
        // A frame-buffer pool drops an exact repeat, a pool without one draws it again.
        {"repeat in FOREGROUND", DrawPoolType::Foreground, {{a, red}, {a, red}}, 1, 6},
        {"repeat in CREATURE_INFORMATION", DrawPoolType::CreatureInformation, {{a, red}, {a, red}}, 1, 12},
        {"two places, one state", DrawPoolType::Foreground, {{a, red}, {b, red}}, 1, 12},
        {"state changes back", DrawPoolType::Foreground, {{a, red}, {b, green}, {a, red}}, 3, 18},
        // The group map gathers the third request into the first batch.
        {"grouped A B A", DrawPoolType::ForegroundMap, {{a, red}, {b, green}, {a, red}}, 2, 18},
    };
    int64_t millis = 0;
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        millis += 1000;
        setMillis(millis);
        prepare(c.pool, [&] {
            for (const auto& [rect, color] : c.rects)
                g_drawPool.addFilledRect(rect, color);
        });
        g_drawPool.draw();
        EXPECT_EQ(g_drawPool.get(c.pool)->getDrawCallCount(), c.drawCalls);
        EXPECT_EQ(vertexCount(c.pool), c.vertices);
    }
}

TEST_F(X11DrawPool, IdenticalTexturedRectanglesMergeIntoOneDrawCall)
{
    const TexturePtr texture = solidTexture(blue);
    prepare(DrawPoolType::CreatureInformation, [&] {
        for (int i = 0; i < 50; ++i)
            g_drawPool.addTexturedPos(texture, i, 0);
    });
    g_drawPool.draw();
    EXPECT_EQ(g_drawPool.get(DrawPoolType::CreatureInformation)->getDrawCallCount(), 1u);
    EXPECT_EQ(vertexCount(DrawPoolType::CreatureInformation), 300);
    expectNear(pixelAt(56, 7), {0, 0, 255, 255});
    expectNear(pixelAt(57, 7), {0, 0, 0, 255});
}

// Every request below gets one and the same state hash: only states equal field by field may
// share a batch, whichever way the pool looks for one (the last batch, the group table, the batch
// before a flush).
TEST_F(X11DrawPool, StatesWhoseHashesCollideKeepBatchesOfTheirOwn)
{
    const TexturePtr first = solidTexture(red), second = solidTexture(green);
    struct Request
    {
        std::function<void()> before;
        Rect dest;
        Color color;
        TexturePtr texture;
    };
    struct CollisionCase
    {
        const char* name;
        DrawPoolType pool;
        std::vector<Request> requests;
        std::vector<int> batchVertices;
    };
    const Rect a(0, 0, 8, 8), b(10, 0, 8, 8), c(20, 0, 8, 8);
    const auto plain = [](const Rect& dest, const Color& color) { return Request{nullptr, dest, color, nullptr}; };
    const auto after = [](std::function<void()> change, const Rect& dest) {
        return Request{std::move(change), dest, red, nullptr};
    };
    const std::vector<CollisionCase> cases = {
        {"equal states merge", DrawPoolType::Foreground, {plain(a, red), plain(b, red)}, {12}},
        {"colour", DrawPoolType::Foreground, {plain(a, red), plain(b, green)}, {6, 6}},
        {"opacity", DrawPoolType::Foreground,
         {plain(a, red), after([] { g_drawPool.setOpacity(0.5f, true); }, b)}, {6, 6}},
        {"clip", DrawPoolType::Foreground,
         {plain(a, red), after([] { g_drawPool.setClipRect(Rect(0, 0, 64, 48), true); }, b)}, {6, 6}},
        {"composition", DrawPoolType::Foreground,
         {plain(a, red), after([] { g_drawPool.setCompositionMode(CompositionMode::Add, true); }, b)}, {6, 6}},
        {"blend equation", DrawPoolType::Foreground,
         {plain(a, red), after([] { g_drawPool.setBlendEquation(0x8008, true); }, b)}, {6, 6}},
        {"shader", DrawPoolType::Foreground,
         {plain(a, red), after([] { g_drawPool.setShaderProgram(g_painter->getReplaceColorShader(), true); }, b)},
         {6, 6}},
        {"transform", DrawPoolType::Foreground, {plain(a, red), after([] { g_drawPool.translate(1.0f, 0.0f); }, b)},
         {6, 6}},
        {"texture", DrawPoolType::Foreground,
         {Request{nullptr, a, Color::white, first}, Request{nullptr, b, Color::white, second}}, {6, 6}},
        {"grouped A B A", DrawPoolType::ForegroundMap, {plain(a, red), plain(b, green), plain(c, red)}, {12, 6}},
        {"across a flush", DrawPoolType::Foreground,
         {plain(a, red), Request{[] { g_drawPool.flush(); }, b, green, nullptr}}, {6, 6}},
    };
    int64_t millis = 0;
    for (const CollisionCase& test : cases) {
        SCOPED_TRACE(test.name);
        millis += 1000;
        setMillis(millis);
        prepare(test.pool, [&] {
            for (const Request& request : test.requests) {
                if (request.before)
                    request.before();
                DrawPoolTestPeer::addRect(*g_drawPool.current(), 42, request.dest, request.color, request.texture);
            }
        });
        g_drawPool.draw();
        std::vector<int> vertices;
        std::vector<TexturePtr> textures;
        for (const DrawPool::DrawObject& object : g_drawPool.get(test.pool)->getDrawnObjects())
            if (object.coords && !object.isAction()) {
                vertices.push_back(object.coords->getVertexCount());
                textures.push_back(object.texture);
            }
        EXPECT_EQ(vertices, test.batchVertices);
        if (test.requests.front().texture) {
            EXPECT_EQ(textures, (std::vector<TexturePtr>{first, second}));
        }
    }
}

// The group table grows past its first size and starts empty at every preparation.
TEST_F(X11DrawPool, GroupedPoolsFindEveryEarlierStateOfThePreparation)
{
    constexpr int States = 100;
    DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundMap);
    for (int preparation = 1; preparation <= 2; ++preparation) {
        SCOPED_TRACE(preparation);
        setMillis(1000 * preparation);
        prepare(DrawPoolType::ForegroundMap, [&] {
            for (int round = 0; round < 2; ++round)
                for (int i = 0; i < States; ++i)
                    g_drawPool.addFilledRect(Rect(i % 60, round, 4, 4), Color(uint8_t(i), uint8_t(preparation), 0));
        });
        g_drawPool.draw();
        EXPECT_EQ(pool->getDrawCallCount(), uint32_t(States));
        EXPECT_EQ(vertexCount(DrawPoolType::ForegroundMap), 12 * States);
    }
}

TEST_F(X11DrawPool, FrameBufferPoolRendersOnlyWhenItsContentChanged)
{
    setMillis(0);
    DrawPool* pool = g_drawPool.get(DrawPoolType::Foreground);
    Color color = red;
    const auto frame = [&] {
        prepare(DrawPoolType::Foreground, [&] { g_drawPool.addFilledRect(Rect(0, 0, 16, 16), color); });
        clearTarget();
        g_drawPool.draw();
    };
    struct Step
    {
        const char* name;
        int64_t millis;
        Color color;
        bool repaint;
        uint64_t renders;
    };
    const Step steps[] = {
        {"first frame", 0, red, false, 1},
        {"unchanged", 10, red, false, 1},
        {"changed colour", 20, green, false, 2},
        {"unchanged again", 50, green, false, 2},
        {"refresh delay elapsed", 120, green, false, 3},
        {"unchanged after the refresh", 130, green, false, 3},
        {"repainted", 140, green, true, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        setMillis(step.millis);
        color = step.color;
        if (step.repaint)
            g_drawPool.repaint(DrawPoolType::Foreground);
        frame();
        EXPECT_EQ(pool->getRenderCount(), step.renders);
        // The frame buffer's texture is drawn every frame, new list or not.
        expectNear(pixelAt(8, 8), {color.r(), color.g(), color.b(), 255});
    }
}

// Ready-made coordinates (a cached label's) bring their place into the frame: the same buffer
// moved is a new frame within the refresh delay, and the same buffer left in place is not.
TEST_F(X11DrawPool, ReadyMadeCoordinatesThatMoveAreRenderedAgain)
{
    setMillis(0);
    DrawPool* pool = g_drawPool.get(DrawPoolType::Foreground);
    // Too small for the atlas, so the buffer's texture coordinates stay the texture's own.
    const std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    auto image = std::make_shared<Image>(Size(4, 4), 4, pixels.data());
    const auto texture = std::make_shared<Texture>(image, false, false);
    const auto coords = std::make_shared<CoordsBuffer>();
    const int lefts[] = {0, 8, 16, 16, 24};
    const uint64_t renders[] = {1, 2, 3, 3, 4};
    for (size_t i = 0; i < std::size(lefts); ++i) {
        SCOPED_TRACE(lefts[i]);
        setMillis(int64_t(i) * 10);
        coords->clear();
        coords->addRect(Rect(lefts[i], 0, 8, 8), Rect(0, 0, 4, 4));
        prepare(DrawPoolType::Foreground, [&] { g_drawPool.addTexturedCoordsBuffer(texture, coords, red); });
        clearTarget();
        g_drawPool.draw();
        EXPECT_EQ(pool->getRenderCount(), renders[i]);
        expectNear(pixelAt(lefts[i] + 4, 4), {255, 0, 0, 255});
    }
}

TEST_F(X11DrawPool, OneShotOpacityLastsForOneRequest)
{
    struct Case
    {
        const char* name;
        bool skipFirst;
        int firstRed;
    };
    for (const Case& c : {Case{"first drawn", false, 128}, Case{"first skipped", true, 0}}) {
        SCOPED_TRACE(c.name);
        setMillis(g_clock.millis() + 1000);
        clearTarget();
        prepare(DrawPoolType::CreatureInformation, [&] {
            g_drawPool.setOpacity(0.5f, true);
            g_drawPool.addFilledRect(c.skipFirst ? Rect() : Rect(0, 0, 8, 8), red);
            g_drawPool.addFilledRect(Rect(10, 0, 8, 8), red);
        });
        g_drawPool.draw();
        expectNear(pixelAt(4, 4), {c.firstRed, 0, 0, 255}, 2);
        expectNear(pixelAt(14, 4), {255, 0, 0, 255});
    }
}

// Rectangles hash by their top-left corner: requests that share it and differ in size must not
// read as repeats, nor two clips as one state.
TEST_F(X11DrawPool, RectanglesWithOneCornerStayApart)
{
    prepare(DrawPoolType::Foreground, [] {
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4), red);
        g_drawPool.addFilledRect(Rect(0, 0, 20, 20), red);
        g_drawPool.addBoundingRect(Rect(30, 0, 10, 10), green, 2);
        g_drawPool.addBoundingRect(Rect(44, 0, 10, 10), green, 2);
    });
    prepare(DrawPoolType::CreatureInformation, [] {
        g_drawPool.setClipRect(Rect(0, 30, 10, 10), true);
        g_drawPool.addFilledRect(Rect(0, 30, 30, 16), blue);
        g_drawPool.setClipRect(Rect(0, 30, 30, 16), true);
        g_drawPool.addFilledRect(Rect(0, 30, 30, 16), blue);
    });
    g_drawPool.draw();
    expectNear(pixelAt(15, 15), {255, 0, 0, 255});
    expectNear(pixelAt(30, 5), {0, 255, 0, 255});
    expectNear(pixelAt(44, 5), {0, 255, 0, 255});
    expectNear(pixelAt(25, 40), {0, 0, 255, 255});
}

TEST_F(X11DrawPool, LaterDrawOrdersDrawOverEarlierOnesUntilAFlush)
{
    prepare(DrawPoolType::CreatureInformation, [] {
        g_drawPool.setDrawOrder(DrawOrder::Second);
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), green);
        g_drawPool.setDrawOrder(DrawOrder::First);
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), red);
        g_drawPool.flush();
        // After the flush, a first-order request lands on top of everything before it.
        g_drawPool.addFilledRect(Rect(10, 0, 8, 8), green);
        g_drawPool.setDrawOrder(DrawOrder::Second);
        g_drawPool.addFilledRect(Rect(10, 0, 8, 8), blue);
        g_drawPool.setDrawOrder(DrawOrder::First);
        g_drawPool.addFilledRect(Rect(10, 0, 8, 8), red);
    });
    g_drawPool.draw();
    expectNear(pixelAt(4, 4), {0, 255, 0, 255});
    expectNear(pixelAt(14, 4), {0, 0, 255, 255});
}

TEST_F(X11DrawPool, NestedFrameBufferComposesIntoItsDestination)
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::Foreground);
    prepare(DrawPoolType::Foreground, [&] {
        g_drawPool.bindFrameBuffer(Size(8, 8));
        EXPECT_EQ(pool->getFrameBufferLevel(), 0);
        EXPECT_EQ(pool->getStateIndex(), 1);
        g_drawPool.addFilledRect(Rect(0, 0, 4, 8), red);
        g_drawPool.addFilledRect(Rect(4, 0, 4, 8), green);
        g_drawPool.releaseFrameBuffer(Rect(20, 20, 16, 16));
        EXPECT_EQ(pool->getFrameBufferLevel(), DrawPool::NoFrameBuffer);
        EXPECT_EQ(pool->getStateIndex(), 0);
    });
    g_drawPool.draw();
    expectNear(pixelAt(22, 28), {255, 0, 0, 255});
    expectNear(pixelAt(33, 28), {0, 255, 0, 255});
    expectNear(pixelAt(40, 28), {0, 0, 0, 255});
}

// The frame's requests start from a clean state, and the frame lands with the state that stood
// around the bind: the outer clip cuts the frame, not what was drawn into it.
TEST_F(X11DrawPool, FrameBufferLandsWithTheStateAroundIt)
{
    prepare(DrawPoolType::Foreground, [&] {
        g_drawPool.setClipRect(Rect(20, 20, 8, 16));
        g_drawPool.bindFrameBuffer(Size(8, 8));
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), red);
        g_drawPool.releaseFrameBuffer(Rect(20, 20, 16, 16));
        g_drawPool.setClipRect(Rect());
    });
    g_drawPool.draw();
    expectNear(pixelAt(22, 28), {255, 0, 0, 255});
    expectNear(pixelAt(27, 34), {255, 0, 0, 255});
    expectNear(pixelAt(30, 28), {0, 0, 0, 255});
}

TEST_F(X11DrawPool, TransformsAndScaleApplyToLaterRequests)
{
    prepare(DrawPoolType::CreatureInformation, [] {
        g_drawPool.pushTransformMatrix();
        g_drawPool.translate(20.0f, 10.0f);
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4), red);
        g_drawPool.popTransformMatrix();
        g_drawPool.scale(2.0f);
        g_drawPool.scale(2.0f);
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4), green);
        g_drawPool.scale(1.0f);
        g_drawPool.addFilledRect(Rect(40, 0, 4, 4), blue);
    });
    g_drawPool.draw();
    expectNear(pixelAt(22, 12), {255, 0, 0, 255});
    expectNear(pixelAt(7, 7), {0, 255, 0, 255});
    expectNear(pixelAt(9, 9), {0, 0, 0, 255});
    expectNear(pixelAt(42, 2), {0, 0, 255, 255});
}

// The painter's replace-colour program handed to a pool paints the texture's opaque texels in the
// draw colour and leaves the transparent ones out; while it is the pool's shader another program
// does not displace it, and after the reset the texture draws in its own colours again.
TEST_F(X11DrawPool, TheReplaceColourProgramPaintsTheSilhouetteInTheDrawColour)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 64; ++i)
        pixels.insert(pixels.end(), {10, 20, 30, uint8_t(i % 8 < 4 ? 255 : 0)});
    const auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(8, 8), 4, pixels.data()), false, false);
    const auto other = std::make_shared<PainterShaderProgram>(false);
    PainterShaderProgram* during = nullptr;
    PainterShaderProgram* after = nullptr;
    prepare(DrawPoolType::Foreground, [&] {
        g_drawPool.setShaderProgram(g_painter->getReplaceColorShader());
        g_drawPool.setShaderProgram(other);
        during = g_drawPool.current()->getShaderProgram();
        g_drawPool.addTexturedRect(Rect(0, 0, 8, 8), texture, Rect(0, 0, 8, 8), Color(255, 255, 0));
        g_drawPool.resetShaderProgram();
        after = g_drawPool.current()->getShaderProgram();
        g_drawPool.addTexturedRect(Rect(20, 0, 8, 8), texture, Rect(0, 0, 8, 8));
    });
    g_drawPool.draw();
    EXPECT_EQ(during, g_painter->getReplaceColorShader().get());
    EXPECT_EQ(after, nullptr);
    expectNear(pixelAt(1, 1), {255, 255, 0, 255});
    expectNear(pixelAt(6, 1), {0, 0, 0, 255});
    expectNear(pixelAt(21, 1), {10, 20, 30, 255});
    expectNear(pixelAt(26, 1), {0, 0, 0, 255});
}

// Several threads fill their own pools over and over while the main thread draws; meant for the
// sanitizer presets as much as for the final picture.
// The LIGHT pool has neither frame buffer nor refresh delay: only what a drawer feeds into its
// change hash makes it publish, a repeat of the last hash fed counts for nothing, and the pool
// keeps drawing the last list it published while nothing changes.
TEST_F(X11DrawPool, FedHashesDecideWhetherAPoolWithoutFrameBufferPublishes)
{
    setMillis(0);
    DrawPool* pool = g_drawPool.get(DrawPoolType::Light);
    struct Step
    {
        const char* name;
        std::vector<uint64_t> hashes;
        bool changed;
        uint64_t renders;
    };
    const Step steps[] = {
        {"first frame", {7, 9}, true, 1},
        {"the same hashes", {7, 9}, false, 1},
        {"a repeat folded away", {7, 7, 9, 9}, false, 1},
        {"one hash more", {7, 9, 11}, true, 2},
        {"the order changed", {9, 7, 11}, true, 3},
        {"nothing fed", {}, true, 4},
        {"nothing again", {}, false, 4},
    };
    int actions = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        bool changed = false;
        prepare(DrawPoolType::Light, [&] {
            for (size_t i = 0; i < step.hashes.size(); ++i)
                EXPECT_EQ(pool->feedHash(step.hashes[i]), i == 0 || step.hashes[i] != step.hashes[i - 1]);
            changed = pool->hasFrameChanged();
            g_drawPool.addAction([&] { ++actions; });
        });
        EXPECT_EQ(changed, step.changed);
        actions = 0;
        g_drawPool.draw();
        EXPECT_EQ(pool->getRenderCount(), step.renders);
        EXPECT_EQ(actions, 1);
    }

    // The point hash the pools give a rectangle's corner.
    EXPECT_EQ(DrawPool::pointHash(Point(0, 0)), uint64_t(2000183) * 54059u);
    EXPECT_EQ(DrawPool::pointHash(Point(-1, 2)), (uint64_t(int64_t(int32_t(-76963 ^ 2000183))) * 54059u) ^ 153926u);
}

TEST_F(X11DrawPool, PoolsFilledOnSeveralThreadsWhileTheMainThreadDraws)
{
    const TexturePtr shared = solidTexture(blue);
    shared->allowAtlasCache();
    constexpr int Rounds = 150;
    g_drawPool.get(DrawPoolType::Map)->getFrameBuffer()->resize(Size(64, 48));
    const DrawPoolType types[] = {DrawPoolType::Map, DrawPoolType::CreatureInformation, DrawPoolType::Light,
                                  DrawPoolType::ForegroundMap, DrawPoolType::Foreground};
    std::atomic<int> running{int(std::size(types))};
    std::vector<std::thread> threads;
    for (DrawPoolType type : types)
        threads.emplace_back([&, type] {
            for (int round = 0; round < Rounds; ++round) {
                prepare(type, [&] {
                    for (int i = 0; i < 20; ++i) {
                        g_drawPool.addFilledRect(Rect((round + i) % 40, i, 6, 6), i % 2 ? red : green);
                        g_drawPool.addTexturedPos(shared, i, (round + i) % 30);
                    }
                    g_drawPool.repaint(type);
                });
            }
            running.fetch_sub(1);
        });
    while (running.load() > 0) {
        g_mainDispatcher.poll();
        g_drawPool.draw();
    }
    for (std::thread& thread : threads)
        thread.join();

    prepare(DrawPoolType::Foreground, [&] { g_drawPool.addTexturedPos(shared, 50, 30); });
    clearTarget();
    g_drawPool.draw();
    const Rgba shown = pixelAt(53, 33);
    expectNear({shown[0], shown[1], shown[2], 255}, {0, 0, 255, 255});
}

} // namespace
