#include "game/session/Client.h"

#include "engine/core/Logger.h"
#include "engine/core/WorkerPool.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Painter.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UiLuaBindings.h"
#include "game/assets/SpriteManager.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "game/session/ProtocolGame.h"
#include "tests/engine/ui/ForegroundDrawTarget.h"
#include "tests/game/session/GameFixture.h"
#include "tests/game/session/RecordingMapWidget.h"
#include "tests/support/LogCapture.h"
#include "tools/assets/SprFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The game session over the real draw pools (drawn into a frame buffer standing in for the window)
// and the real UI manager, with g_client's draw hooks; widgets made by the test go under the root.
class X11Client : public GameFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the GL tests run under the X server of scripts/test";
        if (g_mainDispatcher.bufferCount() == 0)
            g_mainDispatcher.init();
        GameFixture::SetUp();
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        window.init();
        g_graphics.init();
        target = widgetdrawing::openForegroundTarget(Size(64, 48));
        // The interface's widgets are script objects.
        g_lua.registerClass<RecordingMapWidget, UIWidget>();
        g_ui.init();
    }

    void TearDown() override
    {
        g_client.releaseMapWidget();
        g_ui.terminate();
        g_dispatcher.poll();
        g_mainDispatcher.poll();
        g_asyncDispatcher.waitForIdle();
        widgetdrawing::closeForegroundTarget(target);
        g_graphics.terminate();
        g_graphics.setViewportSize(Size(-1, -1));
        window.terminate();
        g_graphics.setMaxTextureSize(-1);
        g_sprites.unload();
        GameFixture::TearDown();
    }

    // A map widget with the id under `parent` (the root when none).
    std::shared_ptr<RecordingMapWidget> addMapWidget(const UIWidgetPtr& parent = nullptr)
    {
        auto widget = std::make_shared<RecordingMapWidget>(requests);
        widget->setId(std::string(Client::MapPanelId));
        (parent ? parent : g_ui.getRootWidget())->addChild(widget);
        return widget;
    }

    void goOnline()
    {
        login();
        enterGame();
    }
    void goOffline()
    {
        m_server->hangUp();
        ASSERT_TRUE(nettest::runUntil([] { return !g_game.isOnline(); }));
    }

    // One iteration as the logic loop runs it, on this thread: preLoad, the job pools that canDraw
    // allows, then the map.
    void iteration()
    {
        g_client.preLoad();
        for (const DrawPoolType pool : {DrawPoolType::Light, DrawPoolType::Foreground, DrawPoolType::ForegroundMap})
            if (g_client.canDraw(pool))
                g_client.draw(pool);
        g_client.draw(DrawPoolType::Map);
    }

    // The requests that reached a test widget, dropping the pools' own preparations.
    std::vector<std::string> widgetRequests()
    {
        std::vector<std::string> found;
        for (std::string& entry : requests.take())
            if (entry.rfind("widget", 0) == 0)
                found.push_back(std::move(entry));
        return found;
    }

    PoolRequests requests;
    std::unique_ptr<FrameBuffer> target;
};

enum class Repaint
{
    Steady,  // two preparations with the same content, no time passed
    Changed, // the last preparation's content differs from the one before
    Elapsed, // steady, then the pools' refresh delays passed
};

void setRepaint(DrawPoolType pool, Repaint repaint, int64_t& millis)
{
    g_drawPool.preDraw(pool, nullptr);
    g_drawPool.preDraw(pool, nullptr);
    if (repaint == Repaint::Changed)
        g_drawPool.preDraw(pool, [] { g_drawPool.current()->feedHash(0x5eed); });
    if (repaint == Repaint::Elapsed)
        millis += 150;
    g_clock.setMicros(millis * 1000);
}

// Which pools the loop prepares: the map whenever online, the information and text pools and the
// interface by their repaint test (the interface also offline), the light only with a lit, dark
// view of a cached widget, nothing above the interface pool.
TEST_F(X11Client, CanDrawFollowsTheOnlineFlagAndEachPoolsRepaintTest)
{
    int64_t millis = Start;
    const auto widget = addMapWidget();
    const auto check = [&](bool online) {
        for (int pool = 0; pool <= 6; ++pool)
            for (const Repaint repaint : {Repaint::Steady, Repaint::Changed, Repaint::Elapsed}) {
                SCOPED_TRACE(fmt::format("pool {} online {} repaint {}", pool, online, int(repaint)));
                const auto type = DrawPoolType(pool);
                if (type < DrawPoolType::Last)
                    setRepaint(type, repaint, millis);
                const bool repaints = repaint != Repaint::Steady;
                const std::array<bool, 7> expected{online, online && repaints, false, online && repaints, repaints,
                                                   false, false};
                EXPECT_EQ(g_client.canDraw(type), expected[size_t(pool)]);
            }
    };
    check(false);
    goOnline();
    g_client.draw(DrawPoolType::Map);
    ASSERT_EQ(g_client.getMapWidget(), widget);
    check(true);

    // The light pool: lights drawn and the light view dark, only while online.
    const MapViewPtr& view = widget->getMapView();
    view->setDrawLights(true);
    ASSERT_NE(view->getLightView(), nullptr);
    view->getLightView()->setDark(false);
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::Light));
    view->getLightView()->setDark(true);
    EXPECT_TRUE(g_client.canDraw(DrawPoolType::Light));
    view->setDrawLights(false);
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::Light));
    view->setDrawLights(true);
    view->getLightView()->setDark(true);
    goOffline();
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::Light));
}

// Only a map request looks the widget up (the first "gameMapPanel" under the root that can prepare
// the map pools); the job pools of an iteration draw with what preLoad found before them, and the
// interface pool is the UI manager's, never the widget's.
TEST_F(X11Client, MapRequestFindsTheWidgetAndEachMapPoolReachesIt)
{
    goOnline();
    // No panel at all, then one that is not a map widget: nothing drawn, nothing cached, no error.
    iteration();
    const auto plain = UIWidget::create();
    plain->setId(std::string(Client::MapPanelId));
    g_ui.getRootWidget()->addChild(plain);
    iteration();
    EXPECT_EQ(g_client.getMapWidget(), nullptr);
    EXPECT_TRUE(widgetRequests().empty());
    plain->destroy();

    const auto holder = UIWidget::create();
    g_ui.getRootWidget()->addChild(holder);
    const auto widget = addMapWidget(holder);
    // The first iteration prepares the job pools before the map request has found the widget.
    g_client.preLoad();
    for (const DrawPoolType pool : {DrawPoolType::Light, DrawPoolType::CreatureInformation, DrawPoolType::ForegroundMap})
        g_client.draw(pool);
    g_client.draw(DrawPoolType::Map);
    EXPECT_EQ(widgetRequests(), (std::vector<std::string>{"widget 0"}));
    EXPECT_EQ(g_client.getMapWidget(), widget);
    EXPECT_EQ(g_client.getMapView(), widget->getMapView());
    EXPECT_EQ(g_map.getGameMapWidget(), widget);
    EXPECT_EQ(g_map.getGameMapView(), widget->getMapView());

    g_client.preLoad();
    for (int pool = 0; pool <= 5; ++pool)
        g_client.draw(DrawPoolType(pool));
    // The interface pool is not the widget's; a value past the pools is its to ignore.
    EXPECT_EQ(widgetRequests(), (std::vector<std::string>{"widget 0", "widget 1", "widget 2", "widget 3", "widget 5"}));

    // The interface pool renders the UI tree into its own pool over the viewport.
    std::vector<DrawPoolManagerTestPeer::Request> seen;
    DrawPoolManagerTestPeer::setPreDrawTrace(
        [&](const DrawPoolManagerTestPeer::Request& request) { seen.push_back(request); });
    g_client.draw(DrawPoolType::Foreground);
    DrawPoolManagerTestPeer::setPreDrawTrace(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, DrawPoolType::Foreground);
    EXPECT_EQ(seen[0].dest, Rect(0, 0, 64, 48));
    EXPECT_EQ(g_client.getMapWidget(), widget);
}

// A destroyed widget goes at the next preLoad or preparation; a new one under the same id is
// found by the next map request, and until then the other pools draw nothing.
TEST_F(X11Client, DestroyedWidgetIsDroppedAndItsSuccessorFoundByTheNextMapRequest)
{
    goOnline();
    auto first = addMapWidget();
    iteration();
    iteration();
    widgetRequests();

    // Destroyed between iterations: preLoad lets it go.
    first->destroy();
    g_client.preLoad();
    EXPECT_EQ(g_client.getMapWidget(), nullptr);
    const auto second = addMapWidget();
    g_client.draw(DrawPoolType::Light);
    g_client.draw(DrawPoolType::ForegroundMap);
    EXPECT_TRUE(widgetRequests().empty());
    g_client.draw(DrawPoolType::Map);
    EXPECT_EQ(g_client.getMapWidget(), second);
    g_client.preLoad();
    g_client.draw(DrawPoolType::Light);
    EXPECT_EQ(widgetRequests(), (std::vector<std::string>{"widget 0", "widget 2"}));

    // Destroyed after preLoad took its copy: the job pools draw nothing and drop it.
    second->destroy();
    g_client.draw(DrawPoolType::ForegroundMap);
    EXPECT_TRUE(widgetRequests().empty());
    EXPECT_EQ(g_client.getMapWidget(), nullptr);
    const auto third = addMapWidget();
    g_client.draw(DrawPoolType::Map);
    EXPECT_EQ(widgetRequests(), (std::vector<std::string>{"widget 0"}));
    EXPECT_EQ(g_client.getMapWidget(), third);
    first.reset();
}

// Offline every preparation (the interface one too) and preLoad forget the widget and draw nothing
// of the map; online again, the next map request finds the same widget.
TEST_F(X11Client, OfflinePreparationsDropTheWidgetUntilTheNextOnlineMapRequest)
{
    const auto widget = addMapWidget();
    for (const DrawPoolType pool : {DrawPoolType::Light, DrawPoolType::CreatureInformation, DrawPoolType::ForegroundMap,
                                    DrawPoolType::Foreground, DrawPoolType::Map}) {
        SCOPED_TRACE(int(pool));
        goOnline();
        iteration();
        ASSERT_EQ(g_client.getMapWidget(), widget);
        goOffline();
        widgetRequests();
        g_client.draw(pool);
        EXPECT_TRUE(widgetRequests().empty());
        EXPECT_EQ(g_client.getMapWidget(), nullptr);
        m_server.reset();
        nettest::drain();
    }
    goOnline();
    iteration();
    goOffline();
    g_client.preLoad();
    EXPECT_EQ(g_client.getMapWidget(), nullptr);
    EXPECT_EQ(g_map.getGameMapView(), nullptr);
    m_server.reset();
    nettest::drain();

    goOnline();
    g_client.draw(DrawPoolType::Map);
    EXPECT_EQ(g_client.getMapWidget(), widget);
}

// The map screenshot is the map pool's frame buffer without a margin of one sprite size at the
// top and left and of two at the bottom and right, top row first; nothing without a widget, and
// only plain names of the write directory.
TEST_F(X11Client, MapScreenshotHoldsTheFrameBufferWithoutItsMargins)
{
    goOnline();
    // Without a widget: nothing, not even an error.
    g_client.doMapScreenshot("");
    g_mainDispatcher.poll();
    g_asyncDispatcher.waitForIdle();
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "screenshot_map.png"));

    const auto widget = addMapWidget();
    g_drawPool.get(DrawPoolType::Map)->getFrameBuffer()->resize(Size(576, 448));
    widget->fillMap = [] {
        g_drawPool.addFilledRect(Rect(0, 0, 576, 448), Color(0, 0, 255));
        g_drawPool.addFilledRect(Rect(32, 32, 1, 1), Color(255, 0, 0));
        g_drawPool.addFilledRect(Rect(511, 383, 1, 1), Color(0, 255, 0));
        g_drawPool.addFilledRect(Rect(31, 31, 1, 1), Color(255, 255, 255));
        g_drawPool.addFilledRect(Rect(512, 384, 1, 1), Color(255, 255, 255));
    };
    g_drawPool.repaint(DrawPoolType::Map);
    g_client.draw(DrawPoolType::Map);
    g_drawPool.draw();

    for (const std::string name : {"../up.png", "sub/shot.png", "/abs.png", ".."}) {
        SCOPED_TRACE(name);
        g_client.doMapScreenshot(name);
        const auto logged = testing_support::loggedTexts(g_logger);
        ASSERT_FALSE(logged.empty());
        EXPECT_NE(logged.back().find(fmt::format(fmt::runtime(Client::NotPlainFileName), name)), std::string::npos)
            << logged.back();
    }
    g_client.doMapScreenshot("");
    g_mainDispatcher.poll();
    g_mainDispatcher.poll();
    g_asyncDispatcher.waitForIdle();
    EXPECT_FALSE(std::filesystem::exists(m_dir.path().parent_path() / "up.png"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "abs.png"));

    const std::vector<uint8_t> pixels = png_files::readWithLibpng(m_dir.read("screenshot_map.png"));
    ASSERT_EQ(pixels.size(), size_t(480) * 352 * 4);
    const auto at = [&](int x, int y) {
        const uint8_t* p = pixels.data() + (size_t(y) * 480 + size_t(x)) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(479, 351), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(at(1, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(at(478, 351), (std::array<int, 4>{0, 0, 255, 255}));
}

// The asset format the application asks about: the sheets from protocol 1281 on, unless the game
// runs hybrid assets.
TEST_F(X11Client, ProtobufAssetsFromProtocol1281WithoutHybridAssets)
{
    struct Case
    {
        uint16_t protocol;
        bool hybrid;
        bool expected;
    };
    for (const Case& c : {Case{1280, false, false}, Case{1281, false, true}, Case{1281, true, false}}) {
        SCOPED_TRACE(fmt::format("{} hybrid {}", c.protocol, c.hybrid));
        g_game.setProtocolVersion(c.protocol);
        g_game.setClientVersion(c.protocol);
        if (c.hybrid)
            g_game.enableFeature(Qmr::GameFeature::HybridAssets);
        EXPECT_EQ(g_client.isUsingProtobuf(), c.expected);
        EXPECT_EQ(g_client.isLoadingAsyncTexture(), c.expected);
        g_game.setClientVersion(0);
    }
}

// Switching asynchronous texture loading opens the sprite file again in the new mode; once the
// sprites were unloaded there is no open file and nothing is opened.
TEST_F(X11Client, AsyncTextureSwitchReopensOnlyAnOpenSpriteFile)
{
    m_dir.write("things/sprites.spr", sprfixtures::spr(0x1234, {sprfixtures::opaqueSprite(32)}));
    ASSERT_TRUE(g_sprites.loadSpr("/things/sprites"));
    ASSERT_FALSE(g_sprites.isAsync());
    ASSERT_EQ(g_sprites.getSlotCount(), std::max(1u, g_asyncDispatcher.threadCount()));

    g_app.setLoadingAsyncTexture(true);
    g_client.onLoadingAsyncTextureChanged(true);
    EXPECT_TRUE(g_sprites.isAsync());
    g_app.setLoadingAsyncTexture(false);
    g_client.onLoadingAsyncTextureChanged(false);
    EXPECT_FALSE(g_sprites.isAsync());

    g_sprites.unload();
    g_app.setLoadingAsyncTexture(true);
    g_client.onLoadingAsyncTextureChanged(true);
    g_app.setLoadingAsyncTexture(false);
    EXPECT_EQ(g_sprites.getSlotCount(), 0u);
    EXPECT_FALSE(g_sprites.isAsync());
}

// "g_client" sets the opacities the world objects read through the map; a left-out value
// is 0.
TEST_F(X11Client, ScriptsSetTheEffectAndMissileAlpha)
{
    EXPECT_EQ(g_map.getEffectAlpha(), 1.0f);
    EXPECT_EQ(g_map.getMissileAlpha(), 1.0f);
    run("g_client.setEffectAlpha(0.25) g_client.setMissileAlpha(0.5)");
    EXPECT_EQ(g_map.getEffectAlpha(), 0.25f);
    EXPECT_EQ(g_map.getMissileAlpha(), 0.5f);
    run("g_client.setEffectAlpha()");
    EXPECT_EQ(g_client.getEffectAlpha(), 0.0f);
    g_client.setEffectAlpha(1.0f);
    g_client.setMissileAlpha(1.0f);
}

} // namespace
