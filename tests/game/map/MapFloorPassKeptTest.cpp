#include "game/map/MapView.h"

#include "engine/graphics/DrawPool.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/game/map/MapSceneFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace mapscene;

constexpr int64_t FrameMillis = 16;

// A still scene: the floors, a torch and a creature standing; the MAP pool prepared as the game
// map widget prepares it, through keepsLastFloorPass.
class X11KeptFloorPass : public MapSceneTest
{
protected:
    void SetUp() override
    {
        MapSceneTest::SetUp();
        buildScene();
        creature = place(Position(Camera.x + 1, Camera.y, Camera.z), "Ann", 50, 1);
        creature->setSpeed(220);
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }

    static const DrawPool& mapPool() { return *g_drawPool.get(DrawPoolType::Map); }

    // One frame 16 ms after the last, with the logic loop's dispatchers first; answers whether the
    // frame kept the pool's last list, the floor pass not run.
    bool keptFrame(const Point& mouse = Point(-10, -10))
    {
        m_millis += FrameMillis;
        setMillis(m_millis);
        g_dispatcher.poll();
        g_textDispatcher.poll();
        const uint64_t before = mapPool().getPreparationCount();
        prepare(m_millis, mouse);
        const bool kept = view->keepsLastFloorPass();
        if (!kept)
            prepareMap();
        g_mainDispatcher.poll();
        g_drawPool.draw();
        // A kept frame prepares nothing, a run pass prepares the pool once.
        EXPECT_EQ(mapPool().getPreparationCount() - before, kept ? 0u : 1u);
        return kept;
    }

    // Frames until one keeps the last list; how many ran the pass (at most `limit`).
    int settle(int limit = 10)
    {
        int ran = 0;
        while (ran < limit && !keptFrame())
            ++ran;
        return ran;
    }

    // The logic loop's turn between frames: an event that does `work`, as the network and the
    // scripts change things.
    static void inEvent(const std::function<void()>& work)
    {
        g_dispatcher.addEvent(work);
        g_dispatcher.poll();
    }

    std::shared_ptr<Monster> creature;
    int64_t m_millis = 1000;
};

// Once the pass drew the same list twice, nothing runs it again: the window keeps the picture
// (and the pool renders nothing new).
TEST_F(X11KeptFloorPass, StillSceneRunsThePassUntilItRepeatsThenKeepsIt)
{
    // The atlas places the textures after the first frame, which changes the second's list.
    EXPECT_LE(settle(), 3);
    const uint64_t renders = mapPool().getRenderCount();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(keptFrame()) << i;
    EXPECT_EQ(mapPool().getRenderCount(), renders);
    EXPECT_TRUE(near(windowPixel(centreOf(Position(99, 99, 7))), {0, 255, 0}));
    EXPECT_TRUE(near(windowPixel(centreOf(RoofPosition)), {255, 0, 0}));
}

// Each change makes the very next frame run the pass; a change that lasts (a walk, an effect)
// keeps it running, and once the scene is still again the pass stops.
TEST_F(X11KeptFloorPass, EveryChangeRunsThePassOnTheNextFrame)
{
    const Position square(99, 99, 7);
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
    };
    const AttachedEffectPtr glow = AttachedEffect::create(GlowEffect, ThingCategory::Effect);
    const std::vector<Case> cases{
        {"a tile changes", [&] { put(Plain, square); }, nullptr},
        {"the camera moves", [&] { view->setCameraPosition(Position(Camera.x + 1, Camera.y, Camera.z)); },
         [&] { view->setCameraPosition(Camera); }},
        {"an event turns the creature", [&] { inEvent([&] { creature->setDirection(Qmr::Direction::North); }); },
         nullptr},
        {"an event attaches an effect", [&] { inEvent([&] { creature->attachEffect(glow); }); },
         [&] { inEvent([&] { creature->detachEffect(glow); }); }},
        {"the creature steps east",
         [&] {
             const Position from = creature->getPosition();
             g_map.removeThing(creature);
             creature->allowAppearWalk();
             g_map.addThing(creature, Position(from.x + 1, from.y, from.z), -1);
         },
         nullptr},
        {"another drawer prepares the pool", [&] { g_drawPool.preDraw(DrawPoolType::Map, [] {}); }, nullptr},
        {"an effect lands",
         [&] {
             auto effect = std::make_shared<Effect>();
             effect->setId(GlowEffect);
             g_map.addThing(effect, square);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(settle(400), 400);
        ASSERT_TRUE(keptFrame());
        c.change();
        EXPECT_FALSE(keptFrame());
        if (c.undo)
            c.undo();
    }
}

// While a creature walks or an effect plays the pass runs every frame; it stops once both are over.
TEST_F(X11KeptFloorPass, WalkAndAttachedEffectKeepThePassRunningUntilOver)
{
    settle();
    const Position from = creature->getPosition();
    g_map.removeThing(creature);
    creature->allowAppearWalk();
    g_map.addThing(creature, Position(from.x + 1, from.y, from.z), -1);
    ASSERT_TRUE(creature->isWalking());
    int walkFrames = 0;
    while (creature->isWalking() && walkFrames < 200) {
        EXPECT_FALSE(keptFrame()) << walkFrames;
        ++walkFrames;
    }
    EXPECT_FALSE(creature->isWalking());
    EXPECT_GT(walkFrames, 1);

    const AttachedEffectPtr effect = AttachedEffect::create(GlowEffect, ThingCategory::Effect);
    inEvent([&] { creature->attachEffect(effect); });
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(keptFrame()) << i;
    inEvent([&] { creature->detachEffect(effect); });
    EXPECT_LE(settle(), 3);
    EXPECT_TRUE(keptFrame());
}

// The user's character steps from the view's right edge, a column the pass does not draw, onto the
// last drawn one ahead of the server: the square it left still holds it, the square it is drawn on
// does not, and yet its bounce keeps the pass running.
TEST_F(X11KeptFloorPass, BounceOfAPreWalkedPlayerKeepsThePassRunning)
{
    const auto player = place<LocalPlayer>(Position(Camera.x + 8, Camera.y, Camera.z), "Me", 100, 2);
    player->setSpeed(1000);
    // The step stays unconfirmed for the longest the player waits for the server.
    player->setPing(5000);
    g_map.setLocalPlayer(player);
    settle();
    player->preWalk(Qmr::Direction::West);
    for (int i = 0; i < 100 && player->isWalking(); ++i)
        keptFrame();
    ASSERT_FALSE(player->isWalking());
    ASSERT_EQ(player->getPosition(), Position(Camera.x + 7, Camera.y, Camera.z));
    EXPECT_LE(settle(), 3);

    // Two frames in a row may lift it alike (the wave turns), which must not freeze it there: a
    // whole period runs the pass in every frame.
    inEvent([&] { player->setBounce(0, 40, 400); });
    for (int i = 0; i < 400 / FrameMillis + 1; ++i)
        EXPECT_FALSE(keptFrame()) << i;
    inEvent([&] { player->setBounce(0, 0, 0); });
    EXPECT_LE(settle(), 3);
    EXPECT_TRUE(keptFrame());
    ASSERT_EQ(player->getPosition(), Position(Camera.x + 7, Camera.y, Camera.z));
}

// The mouse leaving the map takes the crosshair away on the next frame, with no event between.
TEST_F(X11KeptFloorPass, MouseLeavingTheMapTakesTheCrosshairAwayOnTheNextFrame)
{
    view->setCrosshairTexture("/images/crosshair.png");
    const Position target(98, 99, 7);
    settle();
    // A camera move makes the next preparation place the mouse again.
    view->onCameraMove(Point());
    ASSERT_FALSE(keptFrame(centreOf(target)));
    ASSERT_EQ(view->getMousePosition(), target);
    int ran = 0;
    while (ran < 10 && !keptFrame(centreOf(target)))
        ++ran;
    ASSERT_LT(ran, 10);
    ASSERT_TRUE(near(windowPixel(centreOf(target)), {255, 0, 255}));
    EXPECT_FALSE(keptFrame(Point(-10, -10)));
    EXPECT_TRUE(near(windowPixel(centreOf(target)), {0, 255, 0}));
}

// A kept frame counts as a use of what it shows: a minute of kept frames leaves the drawn types'
// textures in place, where a sweep would have dropped them.
TEST_F(X11KeptFloorPass, KeptFramesKeepTheDrawnTypesTexturesInUse)
{
    settle();
    const ThingTypePtr& ground = g_things.getThingType(Ground7, ThingCategory::Item);
    ASSERT_TRUE(ground->getTexture(0));
    for (int i = 0; i < 61'000 / 500; ++i) {
        m_millis += 500 - FrameMillis;
        ASSERT_TRUE(keptFrame()) << i;
    }
    EXPECT_FALSE(ground->releaseTexturesIfIdle(60'000));
    EXPECT_TRUE(near(windowPixel(centreOf(Position(99, 99, 7))), {0, 255, 0}));
}

// A tile change seen through the kept pass draws the new picture on the next frame.
TEST_F(X11KeptFloorPass, TileChangeIsDrawnOnTheNextFrame)
{
    settle();
    const Position square(99, 99, 7);
    ASSERT_TRUE(near(windowPixel(centreOf(square)), {0, 255, 0}));
    g_map.cleanTile(square);
    put(Roof, square);
    EXPECT_FALSE(keptFrame());
    EXPECT_TRUE(near(windowPixel(centreOf(square)), {255, 0, 0}));
}

} // namespace
