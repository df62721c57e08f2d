#include "game/map/LightView.h"

#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "tests/engine/graphics/GraphicsFixture.h"

#include <array>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Rgb = std::array<int, 3>;

const Light White2(2, 215);

// A light view over the real draw pools, its texture read back from GL after each frame; the
// stand-in window is cleared to white before the pools draw.
class X11LightView : public GlDrawPoolTest
{
protected:
    void SetUp() override
    {
        GlDrawPoolTest::SetUp();
        pool = g_drawPool.get(DrawPoolType::Light);
    }

    void TearDown() override
    {
        view.reset();
        GlDrawPoolTest::TearDown();
    }

    // A dark view of `width` x `height` squares of 32 pixels with this ambient colour.
    void makeView(int width, int height, const Color& ambient = Color::black)
    {
        view = std::make_shared<LightView>(Size(-1, -1));
        view->resize(Size(width, height), 32);
        view->setDark(true);
        view->setGlobalLight(ambient);
    }

    // One frame: the LIGHT job resets the view, lets `fill` add sources and shades and draws the
    // view over `over` (the whole map by default), showing `shown` of the map (`over` by default);
    // then the main thread draws the pools.
    void frame(const std::function<void()>& fill, Rect over = Rect(), Rect shown = Rect())
    {
        if (!over.isValid())
            over = Rect(0, 0, view->getMapSize().width() * 32, view->getMapSize().height() * 32);
        if (!shown.isValid())
            shown = over;
        g_drawPool.preDraw(DrawPoolType::Light, [&] {
            view->reset();
            fill();
            view->draw(over, shown);
        });
        g_painter->setClipRect(Rect());
        g_painter->setAlphaWriting(true);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }

    // The colour of square (x, y) in the uploaded texture.
    Rgb texel(int x, int y = 0) const
    {
        const std::vector<uint8_t> pixels = readTexture(view->getTexture()->getId());
        const size_t at = (size_t(y) * size_t(view->getMapSize().width()) + size_t(x)) * 4;
        EXPECT_LT(at + 3, pixels.size());
        if (at + 3 >= pixels.size())
            return {-1, -1, -1};
        EXPECT_EQ(pixels[at + 3], 255);
        return {pixels[at], pixels[at + 1], pixels[at + 2]};
    }

    // The centre of square (x, y) in view pixels.
    static Point center(int x, int y = 0) { return Point(x * 32 + 16, y * 32 + 16); }

    DrawPool* pool = nullptr;
    LightViewPtr view;
};

TEST_F(X11LightView, IntensityTwoFallsOffOverTwoSquaresAndEachChannelKeepsTheLarger)
{
    makeView(5, 1, Color(60, 20, 30));
    frame([&] { view->addLightSource(center(2), White2, 1.0f); });
    EXPECT_EQ(texel(2), (Rgb{102, 102, 102}));
    // One square away 51, which the ambient red of 60 outweighs.
    EXPECT_EQ(texel(1), (Rgb{60, 51, 51}));
    EXPECT_EQ(texel(3), (Rgb{60, 51, 51}));
    // Two squares away the source is at the edge of its reach: the ambient colour alone.
    EXPECT_EQ(texel(0), (Rgb{60, 20, 30}));
    EXPECT_EQ(texel(4), (Rgb{60, 20, 30}));
}

TEST_F(X11LightView, ColourIndexesOutsideThePaletteAddNothing)
{
    struct Case
    {
        uint8_t color;
        Rgb lit;
    };
    const Case cases[] = {{0, {10, 10, 10}},  {216, {10, 10, 10}},  {255, {10, 10, 10}},
                          {5, {10, 10, 102}}, {180, {102, 10, 10}}, {215, {102, 102, 102}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.color));
        makeView(1, 1, Color(10, 10, 10));
        frame([&] { view->addLightSource(center(0), Light(2, c.color), 1.0f); });
        EXPECT_EQ(texel(0), c.lit);
    }
}

TEST_F(X11LightView, SourcesMergeOnlyWhenTheSamePointAndColourFollowEachOther)
{
    makeView(3, 1);
    const Point a = center(0), b = center(2);
    frame([&] {
        view->addLightSource(a, Light(2, 215), 1.0f);
        view->addLightSource(a, Light(4, 215), 1.0f);
        view->addLightSource(a, Light(3, 215), 1.0f);
        ASSERT_EQ(view->getLightSourcesCount(), 1u);
        EXPECT_EQ(view->getLightSources()[0].light.intensity, 4);

        view->addLightSource(a, Light(2, 180), 1.0f);
        view->addLightSource(b, Light(2, 215), 0.5f);
        view->addLightSource(a, Light(2, 215), 2.0f);
        ASSERT_EQ(view->getLightSourcesCount(), 4u);
        EXPECT_EQ(view->getLightSources()[1].light.color, 180);
        EXPECT_EQ(view->getLightSources()[2].brightness, 0.5f);
        // Brightness is capped at 1.
        EXPECT_EQ(view->getLightSources()[3].brightness, 1.0f);

        view->addLightSource(b, Light(0, 215), 1.0f);
        EXPECT_EQ(view->getLightSourcesCount(), 4u);
    });

    view->setDark(false);
    frame([&] { view->addLightSource(a, White2, 1.0f); });
    EXPECT_EQ(view->getLightSourcesCount(), 0u);
}

// A merge that raises the intensity changes the frame: the next frame with the weaker merged
// light must not keep the stronger texels.
TEST_F(X11LightView, AMergedSourceThatGrewRecomputesTheTexels)
{
    makeView(1, 1);
    frame([&] {
        view->addLightSource(center(0), Light(2, 215), 1.0f);
        view->addLightSource(center(0), Light(3, 215), 1.0f);
    });
    EXPECT_EQ(texel(0), (Rgb{153, 153, 153}));
    frame([&] {
        view->addLightSource(center(0), Light(2, 215), 1.0f);
        view->addLightSource(center(0), Light(1, 215), 1.0f);
    });
    EXPECT_EQ(texel(0), (Rgb{102, 102, 102}));
}

TEST_F(X11LightView, ShadedSquaresIgnoreTheSourcesBeforeTheirIndex)
{
    makeView(2, 1, Color(5, 5, 5));
    frame([&] {
        view->addLightSource(center(0), Light(3, 215), 1.0f);
        view->setShade(1, view->getLightSourcesCount());
        // Outside the map: not written.
        view->setShade(2, 0);
        view->setShade(size_t(-1), 0);
    });
    EXPECT_EQ(view->getShades(), (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(texel(0), (Rgb{153, 153, 153}));
    // Its index equals the number of sources: only the ambient colour.
    EXPECT_EQ(texel(1), (Rgb{5, 5, 5}));

    frame([&] { view->addLightSource(center(0), Light(3, 215), 1.0f); });
    EXPECT_EQ(texel(1), (Rgb{102, 102, 102}));

    // (1, 0) and (0, 15) hash alike: the second source still lights the square that only it may.
    makeView(1, 1);
    frame([&] {
        view->addLightSource(Point(16, 16), Light(1, 215), 1.0f);
        view->setShade(0, 1);
        view->addLightSource(Point(17, 1), Light(1, 215), 1.0f);
    });
    ASSERT_EQ(view->getLightSourcesCount(), 2u);
    // (1 - sqrt(226) / 32) x 0.2 x 255.
    EXPECT_EQ(texel(0), (Rgb{27, 27, 27}));
}

// The texels are computed and uploaded only when the pool's hash changed (or the size did); the
// drawn quad multiplies the picture under it.
TEST_F(X11LightView, TexelsAreRecomputedOnlyWhenTheFrameChanged)
{
    makeView(2, 1, Color(200, 100, 50));
    const auto fill = [&] { view->addLightSource(center(1), White2, 1.0f); };
    frame(fill);
    EXPECT_EQ(readTexture(view->getTexture()->getId()), (std::vector<uint8_t>{200, 100, 51, 255, 200, 102, 102, 255}));
    EXPECT_EQ(view->getTexture()->getSize(), Size(2, 1));
    // The white picture multiplied by the texel under each square's centre; the pixel centres lie
    // half a pixel off the texel centres, which linear filtering mixes in by under one step.
    const auto expectShown = [](int x, const Rgb& expected) {
        const std::array<int, 4> p = pixelAt(x, 16);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], expected[i], 1) << "x " << x << " channel " << i;
    };
    expectShown(16, {200, 100, 51});
    expectShown(48, {200, 102, 102});

    // Blank the texture behind the view's back: an unchanged frame uploads nothing.
    const std::vector<uint8_t> blank(2 * 4, 0);
    view->getTexture()->uploadRgba(Size(2, 1), blank.data());
    const uint64_t published = pool->getRenderCount();
    frame(fill);
    EXPECT_EQ(readTexture(view->getTexture()->getId()), blank);
    EXPECT_EQ(pool->getRenderCount(), published);

    view->setGlobalLight(Color(0, 0, 0));
    frame(fill);
    EXPECT_EQ(texel(0), (Rgb{51, 51, 51}));
    EXPECT_EQ(texel(1), (Rgb{102, 102, 102}));

    // A new size recomputes although the sources and rectangles hash as before.
    view->resize(Size(3, 1), 32);
    frame(fill, Rect(0, 0, 64, 32));
    EXPECT_EQ(view->getTexture()->getSize(), Size(3, 1));
    EXPECT_EQ(texel(1), (Rgb{102, 102, 102}));
    EXPECT_EQ(texel(2), (Rgb{51, 51, 51}));
}

// Two views in the one LIGHT pool, one of them resized while everything hashes as before (the
// pool keeps its last list, whose actions upload): the resized view's texels reach its own
// texture, whether its action runs first or second. The pool's change answer covers the frame
// fed so far, so a view drawn first recomputes whenever the last frame held more: the other view
// uploads nothing only when it is drawn second, and otherwise uploads its own texels again.
TEST_F(X11LightView, EachViewUploadsItsOwnTexels)
{
    // The changed view and the other one differ in their ambient colour.
    const Color changedAmbient(200, 100, 50), otherAmbient(40, 80, 120);
    const std::vector<uint8_t> changedLit{200, 100, 51, 255, 200, 102, 102, 255},
        otherLit{51, 80, 120, 255, 102, 102, 120, 255},
        changedResized{200, 100, 51, 255, 200, 102, 102, 255, 200, 100, 51, 255};
    for (const size_t changed : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(changed);
        std::array<LightViewPtr, 2> views;
        for (size_t i = 0; i < views.size(); ++i) {
            views[i] = std::make_shared<LightView>(Size(-1, -1));
            views[i]->resize(Size(2, 1), 32);
            views[i]->setDark(true);
            views[i]->setGlobalLight(i == changed ? changedAmbient : otherAmbient);
        }
        const auto drawBoth = [&] {
            g_drawPool.preDraw(DrawPoolType::Light, [&] {
                for (const LightViewPtr& each : views) {
                    each->reset();
                    each->addLightSource(center(1), White2, 1.0f);
                    each->draw(Rect(0, 0, 64, 32), Rect(0, 0, 64, 32));
                }
            });
            g_drawPool.draw();
        };
        const LightView &changedView = *views[changed], &otherView = *views[1 - changed];
        drawBoth();
        EXPECT_EQ(readTexture(changedView.getTexture()->getId()), changedLit);
        EXPECT_EQ(readTexture(otherView.getTexture()->getId()), otherLit);

        // Blank both textures behind the views' backs.
        const std::vector<uint8_t> blank(2 * 4, 0);
        for (const LightViewPtr& each : views)
            each->getTexture()->uploadRgba(Size(2, 1), blank.data());
        views[changed]->resize(Size(3, 1), 32);
        const uint64_t published = pool->getRenderCount();
        drawBoth();
        EXPECT_EQ(pool->getRenderCount(), published);
        EXPECT_EQ(changedView.getTexture()->getSize(), Size(3, 1));
        EXPECT_EQ(readTexture(changedView.getTexture()->getId()), changedResized);
        EXPECT_EQ(readTexture(otherView.getTexture()->getId()), changed == 0 ? blank : otherLit);
    }
}

// The rectangles enter the change hash: a view moved or resized over unchanged lights publishes a
// new action, which multiplies the picture at its new place.
TEST_F(X11LightView, AMovedOrResizedViewRepublishesWithUnchangedLights)
{
    struct Probe
    {
        Point at;
        Rgb before, after;
    };
    struct Case
    {
        const char* name;
        Rect dest, src;
        std::vector<Probe> probes;
    };
    // The map of four squares (128 pixels) shown on 64: squares 0 and 1 are shaded from the one
    // source and keep the ambient colour, squares 2 and 3 are lit to white. Outside the view the
    // white picture stays as it was.
    const Rgb ambient{200, 100, 50}, white{255, 255, 255};
    const Rect dest(0, 0, 64, 32), src(0, 0, 128, 32);
    const Case cases[] = {
        {"moved down", Rect(0, 16, 64, 32), src, {{Point(8, 8), ambient, white}, {Point(8, 40), white, ambient}}},
        {"narrowed", Rect(0, 0, 32, 32), src, {{Point(20, 16), ambient, white}}},
        {"showing two squares", dest, Rect(0, 0, 64, 32), {{Point(40, 16), white, ambient}}},
    };
    const auto fill = [&] {
        view->addLightSource(center(3), Light(10, 215), 1.0f);
        view->setShade(0, 1);
        view->setShade(1, 1);
    };
    const auto expectShown = [](const Point& at, const Rgb& expected) {
        const std::array<int, 4> p = pixelAt(at.x, at.y);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], expected[i], 1) << "at " << at.x << "x" << at.y << " channel " << i;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeView(4, 1, Color(200, 100, 50));
        frame(fill, dest, src);
        for (const Probe& probe : c.probes)
            expectShown(probe.at, probe.before);

        const uint64_t published = pool->getRenderCount();
        frame(fill, c.dest, c.src);
        EXPECT_EQ(pool->getRenderCount(), published + 1);
        for (const Probe& probe : c.probes)
            expectShown(probe.at, probe.after);
    }
}

TEST_F(X11LightView, ResizeSizesTheBuffersAndSetsTheScaleInFloatingPoint)
{
    makeView(2, 2);
    frame([&] { view->addLightSource(center(0), White2, 1.0f); });
    view->resize(Size(2, 2), 32);
    EXPECT_EQ(view->getLightSourcesCount(), 1u);

    struct Case
    {
        Size size;
        uint16_t tileSize;
        float scale;
    };
    const Case cases[] = {{{3, 2}, 16, 0.5f}, {{5, 4}, 48, 1.5f}, {{1, 1}, 32, 1.0f}, {{4, 3}, 24, 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tileSize);
        view->resize(c.size, c.tileSize);
        EXPECT_EQ(view->getMapSize(), c.size);
        EXPECT_EQ(view->getTileSize(), c.tileSize);
        EXPECT_EQ(view->getLightSourcesCount(), 0u);
        EXPECT_EQ(view->getShades().size(), size_t(c.size.area()));
        EXPECT_EQ(pool->getScaleFactor(), c.scale);
        EXPECT_EQ(view->getTexture()->getSize(), c.size);
    }
}

// The constructor's texture job and the draw action outlive the caller's reference.
TEST_F(X11LightView, PostedJobsRunAfterTheViewsOwnerLetGo)
{
    std::thread([] { std::make_shared<LightView>(Size(2, 2))->resize(Size(3, 3), 32); }).join();
    g_mainDispatcher.poll();

    makeView(1, 1);
    g_drawPool.preDraw(DrawPoolType::Light, [&] {
        view->reset();
        view->addLightSource(center(0), White2, 1.0f);
        view->draw(Rect(0, 0, 32, 32), Rect(0, 0, 32, 32));
    });
    const TexturePtr texture = view->getTexture();
    const std::weak_ptr<LightView> held = view;
    view.reset();
    EXPECT_FALSE(held.expired());
    g_drawPool.draw();
    EXPECT_EQ(readTexture(texture->getId()), (std::vector<uint8_t>{102, 102, 102, 255}));
}

} // namespace
