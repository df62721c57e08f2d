#include "game/map/MapView.h"

#include "bench/AllocationCounter.h"
#include "engine/graphics/DrawPool.h"
#include "game/world/StaticText.h"
#include "tests/game/map/MapSceneFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace mapscene;

class X11MapFrameAllocations : public MapSceneTest
{
};

// Once the scene has been drawn, a frame in which nothing changed runs the four passes and the
// main thread's draw without one allocation: the shader hooks and the light map add their actions
// only to lists that are published.
TEST_F(X11MapFrameAllocations, SteadyFrameOfAllFourPassesAllocatesNothing)
{
    buildScene();
    view->setDrawLights(true);
    ASSERT_TRUE(g_drawPool.get(DrawPoolType::Light)->isEnabled());
    place(Position(Camera.x + 1, Camera.y, Camera.z), "Ann", 50, 1);
    place(TorchPosition, "Bob", 100, 2);
    const auto me = place<LocalPlayer>(Camera, "Me", 80, 9);
    g_map.setLocalPlayer(me);
    me->setVocation(13);
    me->setManaShield(50, 100);
    me->setMana(30, 60);
    rising("25", Position(Camera.x - 2, Camera.y + 2, Camera.z), Color::red);
    auto bubble = std::make_shared<StaticText>();
    bubble->addMessage("Ann", Qmr::MessageMode::Say, "hello");
    g_map.addStaticText(bubble, Position(Camera.x + 1, Camera.y, Camera.z));
    g_textDispatcher.poll();
    const TilePtr timed = g_map.getTile(Position(Camera.x + 3, Camera.y + 3, Camera.z));
    timed->setTimer(2000, Color::white);
    timed->setText("Shop", Color::blue);
    pumpAt(1050);

    for (int i = 0; i < 8; ++i)
        fullFrame(1100);
    ASSERT_GT(g_drawPool.get(DrawPoolType::Map)->getDrawnObjects().size(), 0u);
    ASSERT_GT(g_drawPool.get(DrawPoolType::Light)->getDrawnObjects().size(), 0u);
    ASSERT_GT(g_drawPool.get(DrawPoolType::CreatureInformation)->getDrawnObjects().size(), 0u);
    ASSERT_GT(g_drawPool.get(DrawPoolType::ForegroundMap)->getDrawnObjects().size(), 0u);
    uint64_t allocations = 0, bytes = 0;
    {
        const AllocationCounter counter;
        fullFrame(1100);
        allocations = counter.allocations();
        bytes = counter.bytes();
    }
    EXPECT_EQ(allocations, 0u) << bytes << " bytes";
}

// The shader hooks' values travel with a published list, so a new camera publishes the MAP list
// even when nothing drawn into it changed; the same camera again does not.
TEST_F(X11MapFrameAllocations, ANewCameraPublishesTheMapListForItsHooks)
{
    const DrawPool& map = *g_drawPool.get(DrawPoolType::Map);
    const auto hooksOnly = [&](const Position& camera) {
        view->setCameraPosition(camera);
        prepare(1000);
        g_drawPool.preDraw(
            DrawPoolType::Map, nullptr, [this] { view->registerEvents(); }, view->getRect(), view->getSrcRect(),
            Color::black, false);
        g_mainDispatcher.poll();
        g_drawPool.draw();
        return map.getRenderCount();
    };
    hooksOnly(Camera);
    const uint64_t renders = hooksOnly(Camera);
    ASSERT_GT(renders, 0u);
    EXPECT_EQ(hooksOnly(Camera), renders);
    EXPECT_EQ(hooksOnly(Position(Camera.x + 1, Camera.y, Camera.z)), renders + 1);
    EXPECT_EQ(hooksOnly(Position(Camera.x + 1, Camera.y, Camera.z)), renders + 1);
}

} // namespace
