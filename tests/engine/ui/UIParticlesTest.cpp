/*
 * Checks particle widgets in two ways: by comparing the effects a widget holds with those in the
 * global particle manager, and by drawing a widget and reading back its red pixels. The fixture
 * writes and imports the effect types and opens a drawing target; the tests then add effects from
 * C++, from styles and from a script. For a pixel check the clock moves first, the manager is
 * polled next, and only then is the widget drawn. Clock, manager and draw pool are shared globals,
 * so a test relies on the fixture's set-up and tear-down around it.
 */
#include "engine/core/Clock.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/ParticleEffect.h"
#include "engine/graphics/ParticleManager.h"
#include "engine/ui/UIParticles.h"
#include "tests/engine/ui/ForegroundDrawTarget.h"
#include "tests/engine/ui/WidgetTextFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Leaves a margin around the widget at (10, 6) sized 40 x 30, whose last pixel is (49, 35), so a
// particle drawn past its right or bottom edge would show.
constexpr int TargetWidth = 64, TargetHeight = 48;

// Particle widgets over effect types read from a generated particle file: "dot" holds one red
// 4 x 4 particle at the origin for a second, "wide" one red 40 x 40 particle, "loop" bursts
// without end.
class X11Particles : public WidgetTextTest
{
protected:
    void SetUp() override
    {
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        WidgetTextTest::SetUp();
        uibindings::registerParticleWidgetClass();
        target = widgetdrawing::openForegroundTarget(Size(TargetWidth, TargetHeight));
        // Zero radius, velocity and acceleration keep the particle where it was emitted, so its
        // pixels can be worked out exactly.
        const auto particle = [](const char* name, int side) {
            return fmt::format("Particle\n  name: {}\n  position-radius: 0\n  velocity: 0\n  acceleration: 0\n"
                               "  duration: 1000\n  size: {} {}\n  colors: red\n",
                               name, side, side);
        };
        const auto effect = [](const char* name, const char* particleType, const char* rate) {
            return fmt::format("Effect\n  name: {}\n  System\n    Emitter\n      position: 0 0\n      burst-count: 1\n"
                               "      burst-rate: {}\n      particle-type: {}\n",
                               name, rate, particleType);
        };
        m_dir.write("effects.qmps", particle("small", 4) + particle("big", 40) + effect("dot", "small", "0.001") +
                                        effect("wide", "big", "0.001") + effect("loop", "small", "10"));
        // A failure ends the set-up here; the test body is then skipped, but TearDown still runs.
        ASSERT_TRUE(g_particles.importParticle("/effects"));
        g_clock.setMicros(0);
    }

    void TearDown() override
    {
        widgetdrawing::closeForegroundTarget(target);
        // The widgets go first: they take their effects out of the running list.
        WidgetTextTest::TearDown();
        g_particles.terminate();
        // The setting lives in a global, so the size chosen in SetUp would otherwise carry over to
        // later tests.
        g_graphics.setMaxTextureSize(-1);
    }

    // The extra share in `widgets` keeps the widget alive until tear-down, even after the test's
    // own pointer is gone.
    std::shared_ptr<UIParticles> makeParticles(const Rect& rect)
    {
        auto widget = std::make_shared<UIParticles>();
        widget->setRect(rect);
        widgets.push_back(widget);
        return widget;
    }

    // Compares pointers, not effect names: two "dot" effects count separately, and a stopped
    // effect gives 0.
    size_t running(const ParticleEffectPtr& effect) const
    {
        const auto& effects = g_particles.getEffects();
        return size_t(std::count(effects.begin(), effects.end(), effect));
    }

    // One particle step, then the widget drawn onto the black window; the red pixels.
    std::vector<Point> drawnRed(const UIWidgetPtr& widget)
    {
        // 16.7 ms is far below the particle's 1000 ms life, so it is still there to be drawn.
        g_clock.setMicros(g_clock.micros() + 16700);
        g_particles.poll();
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(DrawPoolType::Foreground, [&] { widget->drawSelf(DrawPoolType::Foreground); }, nullptr,
                           Rect(0, 0, TargetWidth, TargetHeight));
        // glClear obeys the scissor box and the colour mask, so clip and alpha writing are set
        // before it.
        g_painter->setClipRect(Rect());
        g_painter->setAlphaWriting(true);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
        std::vector<Point> red;
        for (int y = 0; y < TargetHeight; ++y)
            for (int x = 0; x < TargetWidth; ++x)
                if (readPixel(x, y, TargetHeight)[0] > 128)
                    red.emplace_back(x, y);
        return red;
    }
    // Without points the result is the default rectangle, which is what a particle wholly outside
    // the widget yields.
    static Rect bounds(const std::vector<Point>& points)
    {
        Rect box;
        for (const Point& p : points)
            box = box.united(Rect(p, Size(1, 1)));
        return box;
    }

    std::unique_ptr<FrameBuffer> target;
};

TEST_F(X11Particles, EffectsAreAddedSetAndCleared)
{
    const auto widget = makeParticles(Rect(0, 0, 20, 20));
    for (int i = 0; i < 3; ++i)
        widget->addEffect("dot");
    ASSERT_EQ(widget->getEffects().size(), 3u);
    // Held here so the same effect can still be looked up after the widget has dropped it.
    const ParticleEffectPtr first = widget->getEffects().front();
    EXPECT_EQ(running(first), 1u);

    widget->setEffect("dot");
    ASSERT_EQ(widget->getEffects().size(), 1u);
    EXPECT_EQ(running(first), 0u);
    EXPECT_EQ(g_particles.getEffects().size(), 1u);
    {
        StyleLog log;
        widget->setEffect("missing");
        EXPECT_EQ(log.errors(), std::vector<std::string>{"failed to create effect 'missing': effect type not found"});
    }
    // The old effect goes even when its replacement cannot be created.
    EXPECT_TRUE(widget->getEffects().empty());
    EXPECT_TRUE(g_particles.getEffects().empty());

    // Every style with "effect" adds one more.
    widget->applyStyle(parseStyle("Particles\n  effect: dot\n  reference-pos: 0.5 1\n"));
    widget->applyStyle(parseStyle("Particles\n  effect: dot\n"));
    EXPECT_EQ(widget->getEffects().size(), 2u);
    // The second style names no reference point, so the one from the first stays.
    EXPECT_EQ(widget->getReferencePos(), PointF(0.5f, 1.0f));

    g_lua.pushObject(widget);
    g_lua.setGlobal("particles");
    // The widget enters with two effects; were the clearing to do nothing, the two additions would
    // make four.
    g_lua.loadBuffer("particles:clearEffects() particles:addEffect('dot') particles:addEffect('dot')\n"
                     "made = UIParticles.create()",
                     "@/test.lua");
    ASSERT_EQ(g_lua.safeCall(0, 0), 0);
    EXPECT_EQ(widget->getEffects().size(), 2u);
}

TEST_F(X11Particles, DestroyingTheWidgetStopsItsEffects)
{
    const auto widget = makeParticles(Rect(0, 0, 20, 20));
    // "loop" never runs out by itself, so its absence afterwards is the widget's doing.
    widget->addEffect("loop");
    const ParticleEffectPtr effect = widget->getEffects().front();
    widget->destroy();
    EXPECT_EQ(running(effect), 0u);

    // A widget freed without being destroyed lets go of its effects too.
    auto freed = std::make_shared<UIParticles>();
    // Not made by makeParticles, whose share in `widgets` would keep the widget alive past the
    // reset.
    freed->addEffect("loop");
    const ParticleEffectPtr second = freed->getEffects().front();
    freed.reset();
    EXPECT_EQ(running(second), 0u);
    EXPECT_TRUE(g_particles.getEffects().empty());
}

TEST_F(X11Particles, TheOriginFollowsTheReferencePointAndEffectsStayInThePaddingRectangle)
{
    // The 4 x 4 particle is centred on the origin: its pixels are origin - 2 .. origin + 1.
    struct Case
    {
        const char* name;
        PointF reference;
        Point origin;
    };
    // The origin is the top left corner plus the reference times the size: (0.5, 1) gives 10 + 20
    // = 30 and 6 + 30 = 36. Only the pair (-1, -1) means the centre, here (29, 20) after integer
    // division; a single -1 is an ordinary factor.
    const Case cases[] = {
        {"centre", {-1.0f, -1.0f}, {(10 + 49) / 2, (6 + 35) / 2}},
        {"the line below, in the middle", {0.5f, 1.0f}, {10 + 20, 6 + 30}},
        {"(-1, 0.5) is one width to the left", {-1.0f, 0.5f}, {10 - 40, 6 + 15}},
        {"top left", {0.0f, 0.0f}, {10, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widget = makeParticles(Rect(10, 6, 40, 30));
        widget->setReferencePos(c.reference);
        widget->addEffect("dot");
        // For origin (30, 36) the particle spans rows 34 to 37, but the widget ends at row 35, so
        // a 4 x 2 strip remains.
        const Rect expected = Rect(c.origin - Point(2, 2), Size(4, 4)).intersection(widget->getPaddingRect());
        EXPECT_EQ(bounds(drawnRed(widget)), expected);
        // The widget itself lives on in `widgets`, so its effect would keep running during the
        // next cases.
        widget->clearEffects();
    }

    // A particle larger than the widget is cut to the padding rectangle, clipping switched off.
    const auto widget = makeParticles(Rect(10, 6, 40, 30));
    widget->setPadding(3);
    ASSERT_FALSE(widget->isClipping());
    widget->addEffect("wide");
    const std::vector<Point> red = drawnRed(widget);
    EXPECT_EQ(bounds(red), widget->getPaddingRect());
    // Padding of 3 on each side leaves 40 - 6 = 34 by 30 - 6 = 24; the count shows the area is
    // filled, which the bounds alone would not.
    EXPECT_EQ(red.size(), size_t(34 * 24));
}

} // namespace
