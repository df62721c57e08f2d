// A creature of a live session shown on the game view and in a creature widget at once, prepared as
// the logic loop prepares a frame while a game is online: the logic thread's update, then the
// LIGHT, FOREGROUND and FOREGROUND_MAP jobs on threads of their own while the logic thread prepares
// MAP. Run under the thread sanitizer, it shows that the interface job only reads what the map
// draws (with LP_NUM_THREADS=0, so that the software renderer's own threads stay out of the report).
#include "game/ui/UICreature.h"

#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/net/NetworkContext.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/session/Client.h"
#include "game/session/Game.h"
#include "game/ui/UIMap.h"
#include "game/world/Creature.h"
#include "game/world/LocalPlayer.h"
#include "tests/engine/net/LoopbackPeer.h"
#include "tests/game/ui/GameWidgetFixture.h"
#include "tools/assets/SprFixtures.h"
#include "tools/gameserver/FakeGameServer.h"
#include "tools/gameserver/WorldScene.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using gameserver::WorldScene;

namespace {

class X11UICreatureOnline : public GameWidgetDrawTest
{
protected:
    void SetUp() override
    {
        GameWidgetDrawTest::SetUp();
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        // Every creature loads the typing icon.
        m_dir.write("images/game/console/typing.png", sprfixtures::png(1, 1, {255, 255, 255, 255}));
        m_dir.write("things/scene.dat", scene.dat());
        m_dir.write("things/scene.spr", scene.spr());
        g_things.init();
        g_map.init();
        g_game.init();
        g_game.setProtocolVersion(WorldScene::ClientVersion);
        g_game.setClientVersion(WorldScene::ClientVersion);
        ASSERT_TRUE(g_things.loadDat("/things/scene"));
        ASSERT_TRUE(g_sprites.loadSpr("/things/scene"));
        openTarget(Size(640, 480));
        g_mainDispatcher.poll();
        g_ui.getRootWidget()->setRect(Rect(0, 0, 640, 480));
    }

    void TearDown() override
    {
        g_eventThreadId = -1;
        g_luaThreadId = -1;
        g_client.releaseMapWidget();
        g_game.cancelLogin();
        server.reset();
        nettest::drain();
        g_dispatcher.poll();
        g_textDispatcher.poll();
        g_game.terminate();
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(0);
        g_map.clean();
        g_textDispatcher.poll();
        GameWidgetDrawTest::TearDown();
        g_sprites.unload();
        g_things.terminate();
        g_things.setDatLoaded(false);
    }

    // One iteration of the logic loop while the game is online, then the main thread's frame. With
    // `interfaceLast` the interface job starts its drawing only once the map's preparation is done:
    // the relaxed flag orders them in time but not for the sanitizer, which so sees the map touch
    // the creature before the interface job as well as after it.
    void iterate(bool interfaceLast)
    {
        nettest::drain();
        g_dispatcher.poll();
        g_textDispatcher.poll();
        ASSERT_TRUE(g_client.canDraw(DrawPoolType::Map));
        g_client.preLoad();
        std::atomic<bool> mapDone{false};
        std::vector<std::thread> jobs;
        for (const DrawPoolType type : {DrawPoolType::Light, DrawPoolType::Foreground, DrawPoolType::ForegroundMap})
            if (g_client.canDraw(type)) {
                const bool wait = interfaceLast && type == DrawPoolType::Foreground;
                jobs.emplace_back([type, wait, &mapDone] {
                    while (wait && !mapDone.load(std::memory_order_relaxed))
                        std::this_thread::yield();
                    g_client.draw(type);
                });
                foregroundJobs += type == DrawPoolType::Foreground ? 1 : 0;
            }
        g_client.draw(DrawPoolType::Map);
        mapDone.store(true, std::memory_order_relaxed);
        for (std::thread& job : jobs)
            job.join();
        g_mainDispatcher.poll();
        g_painter->setClipRect(Rect());
        g_drawPool.draw();
    }

    // Whether the interface pool drew the creature's mark: a shaded textured batch in `colour`.
    static bool drewMark(const Color& colour)
    {
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects())
            if (!object.isAction() && object.coords && object.coords->getVertexCount() > 0 &&
                object.state.shaderProgram && object.state.color == colour)
                return true;
        return false;
    }

    WorldScene scene;
    std::unique_ptr<gameserver::FakeGameServer> server;
    int foregroundJobs = 0;
};

} // namespace

TEST_F(X11UICreatureOnline, CreatureOnTheMapAndInTheWidgetAtOnce)
{
    const UIWidgetPtr& root = g_ui.getRootWidget();
    const auto map = std::dynamic_pointer_cast<UIMap>(
        g_ui.loadUIFromString("UIMap\n  id: gameMapPanel\n  size: 482 354\n  draw-lights: true\n", root));
    ASSERT_NE(map, nullptr);
    map->setRect(Rect(0, 0, 482, 354));
    const auto portrait = std::dynamic_pointer_cast<UICreature>(g_ui.loadUIFromString("UICreature\n  id: portrait\n", root));
    ASSERT_NE(portrait, nullptr);
    portrait->setRect(Rect(500, 10, 64, 64));

    gameserver::ServerSetup setup;
    setup.clientVersion = WorldScene::ClientVersion;
    server = std::make_unique<gameserver::FakeGameServer>(g_ioService, setup);
    g_game.loginWorld("1", "secret", "World", "127.0.0.1", server->port(), "Hero", "", "", "");
    ASSERT_TRUE(nettest::runUntil([this] { return !server->messages().empty(); }));
    server->send(scene.loginAnswer());
    server->send(scene.enterGame());
    server->send(scene.mapDescription());
    ASSERT_TRUE(nettest::runUntil([] { return g_game.isOnline() && g_map.getCreatureById(WorldScene::MonsterId); }));
    g_dispatcher.poll();
    // The plain login of the test's server warns; the frames must not.
    newWarnings();
    map->followCreature(g_game.getLocalPlayer());
    const CreaturePtr monster = g_map.getCreatureById(WorldScene::MonsterId);
    ASSERT_NE(monster, nullptr);

    // The widget shows the world's monster, marks it red and turns it.
    portrait->setCreature(monster);
    portrait->setImageColor(Color(255, 0, 0));
    portrait->setDirection(Qmr::Direction::East);
    Outfit outfit = portrait->getOutfit();
    outfit.setHead(12);
    portrait->setOutfit(outfit);

    g_eventThreadId = int16_t(stdext::getThreadId());
    g_luaThreadId = int16_t(stdext::getThreadId());
    int64_t millis = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        millis += 70;
        setMillis(millis);
        if (i == 3)
            server->send(scene.monsterMove());
        iterate(i % 2 == 1);
    }
    g_eventThreadId = -1;
    g_luaThreadId = -1;

    // The monster walked on the map and kept the widget's look and mark, pulsed at the last update.
    EXPECT_EQ(monster->getPosition(), Position(WorldScene::MonsterEnd.x, WorldScene::MonsterEnd.y, 7));
    EXPECT_EQ(monster->getOutfit().getHead(), 12);
    EXPECT_EQ(monster->getDirection(), Qmr::Direction::South);
    Color pulsed(255, 0, 0);
    pulsed.setAlpha(float(std::abs(int(millis % 1000) - 500)) / 1000.0f + 0.1f);
    EXPECT_EQ(monster->getMarkedColor(), pulsed);
    EXPECT_GT(foregroundJobs, 0);
    EXPECT_GT(g_drawPool.get(DrawPoolType::Map)->getRenderCount(), 0u);
    EXPECT_TRUE(drewMark(pulsed));
    EXPECT_TRUE(newWarnings().empty());
}
