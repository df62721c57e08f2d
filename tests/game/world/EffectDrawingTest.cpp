#include "game/world/Effect.h"

#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/FrameBuffer.h"
#include "game/world/Missile.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tests/game/world/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// One drawn request: its first vertex and the opacity it was drawn with.
struct Drawn
{
    Point corner;
    float opacity;
};

// Effects and missiles drawn on the real pools under the X server.
class X11EffectDrawing : public EffectCatalogue<GlDrawPoolTest>
{
protected:
    void SetUp() override
    {
        EffectCatalogue::SetUp();
        load({effectRecord(5)}, {effectRecord(1, 3, 3)});
        g_drawPool.get(DrawPoolType::Map)->getFrameBuffer()->resize(Size(TargetWidth, TargetHeight));
    }

    // One frame of `pool` filled by `fill`, and what the pool drew, in drawing order.
    static std::vector<Drawn> frame(DrawPoolType pool, const std::function<void()>& fill)
    {
        g_drawPool.repaint(pool);
        g_drawPool.preDraw(pool, fill);
        g_drawPool.draw();
        std::vector<Drawn> drawn;
        for (const DrawPool::DrawObject& object : g_drawPool.get(pool)->getDrawnObjects())
            if (object.coords && object.coords->getVertexCount() > 0) {
                const float* v = object.coords->getVertexArray().vertices();
                drawn.push_back({Point(int(v[0]), int(v[1])), object.state.opacity});
            }
        return drawn;
    }

    static EffectPtr effect()
    {
        auto made = std::make_shared<Effect>();
        made->setId(1);
        return made;
    }
    static MissilePtr missile()
    {
        auto made = std::make_shared<Missile>();
        made->setId(1);
        return made;
    }
};

TEST_F(X11EffectDrawing, EffectWaitsForItsDrawDelay)
{
    const EffectPtr made = effect();
    made->setDrawDelay(200);
    made->onAppear();
    const auto draw = [&] { made->draw(Point(10, 10)); };
    at(199);
    EXPECT_TRUE(frame(DrawPoolType::ForegroundMap, draw).empty());
    at(200);
    EXPECT_EQ(frame(DrawPoolType::ForegroundMap, draw).size(), 1u);
}

// The effect alpha applies to drawings of things into the MAP pool only.
TEST_F(X11EffectDrawing, EffectAlphaAppliesInTheMapPool)
{
    g_map.setEffectAlpha(0.5f);
    const EffectPtr made = effect();
    made->onAppear();
    const std::vector<Drawn> map = frame(DrawPoolType::Map, [&] { made->draw(Point(10, 10)); });
    ASSERT_EQ(map.size(), 1u);
    EXPECT_FLOAT_EQ(map[0].opacity, 0.5f);
    const std::vector<Drawn> other = frame(DrawPoolType::ForegroundMap, [&] { made->draw(Point(10, 10)); });
    ASSERT_EQ(other.size(), 1u);
    EXPECT_FLOAT_EQ(other[0].opacity, 1.0f);
}

// Half-way through its flight the missile is drawn half its pixel delta away, after the things of
// order 0 that come after it, with the missile alpha.
TEST_F(X11EffectDrawing, MissileMovesAlongItsPathAtDrawOrderThree)
{
    g_map.setMissileAlpha(0.25f);
    const MissilePtr made = missile();
    made->setPath(Position(100, 100, 7), Position(103, 96, 7));
    const EffectPtr after = effect();
    after->onAppear();
    const auto draw = [&] {
        made->draw(Point(10, 20));
        after->draw(Point(0, 0));
    };

    const std::vector<Drawn> start = frame(DrawPoolType::Map, draw);
    ASSERT_EQ(start.size(), 2u);
    EXPECT_FLOAT_EQ(start[0].opacity, 1.0f);
    EXPECT_FLOAT_EQ(start[1].opacity, 0.25f);

    // 168 of 335.4 ms: trunc(96 x 0.5009) = 48 and trunc(-128 x 0.5009) = -64.
    at(168);
    const std::vector<Drawn> halfway = frame(DrawPoolType::Map, draw);
    ASSERT_EQ(halfway.size(), 2u);
    EXPECT_EQ(halfway[1].corner - start[1].corner, Point(48, -64));
    // The pool's scale factor scales the distance flown.
    g_drawPool.get(DrawPoolType::Map)->setScaleFactor(2.0f);
    const std::vector<Drawn> scaled = frame(DrawPoolType::Map, draw);
    g_drawPool.get(DrawPoolType::Map)->setScaleFactor(1.0f);
    ASSERT_EQ(scaled.size(), 2u);
    const std::vector<Drawn> scaledStart = frame(DrawPoolType::Map, [&] {
        g_drawPool.current()->setScaleFactor(2.0f);
        at(0);
        made->draw(Point(10, 20));
        g_drawPool.current()->setScaleFactor(1.0f);
    });
    ASSERT_EQ(scaledStart.size(), 1u);
    EXPECT_EQ(scaled[1].corner - scaledStart[0].corner, Point(96, -128));
}

} // namespace
