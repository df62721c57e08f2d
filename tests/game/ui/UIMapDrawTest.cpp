#include "game/ui/UIMap.h"

#include "engine/core/EventDispatcher.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "tests/engine/graphics/DrawPoolManagerTestPeer.h"
#include "game/map/MapView.h"
#include "game/map/Map.h"
#include "tests/game/ui/GameWidgetFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace {

using Rgba = std::array<int, 4>;

// A game view of 40 x 32 pixels with a padding of 3 at (2, 2): its map area is the 32 x 24
// pixels from (6, 6), framed from (5, 5) to (38, 30).
class X11UIMap : public GameWidgetDrawTest
{
protected:
    void SetUp() override
    {
        GameWidgetDrawTest::SetUp();
        // The map's text clean-ups go to the text dispatcher.
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        g_map.init();
        openTarget(Size(64, 48));
        g_mainDispatcher.poll();
        map = make<UIMap>(Rect(2, 2, 40, 32));
        map->setPadding(3);
        map->setBackgroundColor(Color(255, 0, 0));
        // The map area follows the geometry at the next poll.
        g_dispatcher.poll();
        setGlobal("map", map);
    }
    void TearDown() override
    {
        map.reset();
        GameWidgetDrawTest::TearDown();
    }

    // What a pool drew last, one word per object: "action", or the colour of a batch of rectangles.
    static std::vector<std::string> drawnObjects(DrawPoolType pool)
    {
        std::vector<std::string> words;
        for (const DrawPool::DrawObject& object : g_drawPool.get(pool)->getDrawnObjects()) {
            if (object.isAction())
                words.push_back("action");
            else if (object.coords && object.coords->getVertexCount() > 0)
                words.push_back(fmt::format("#{:02x}{:02x}{:02x}{:02x}", object.state.color.r(),
                                             object.state.color.g(), object.state.color.b(),
                                             object.state.color.a()));
        }
        return words;
    }

    // The FOREGROUND pool prepared by `fill` and drawn over the grey window.
    void drawForeground(const std::function<void()>& fill)
    {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(DrawPoolType::Foreground, fill, nullptr, Rect(0, 0, 64, 48));
        g_painter->setClipRect(Rect());
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }

    std::shared_ptr<UIMap> map;
};

} // namespace

// The widget draws itself, frames the map area in black and clears it to transparency with blending
// off, so the window (the map pools, in the program) shows through; children draw over it.
TEST_F(X11UIMap, ForegroundFramesTheMapAndLeavesItTransparent)
{
    ASSERT_EQ(map->getMapRect(), Rect(6, 6, 32, 24));
    const auto child = make<UIWidget>(Rect(10, 10, 4, 4));
    child->setBackgroundColor(Color(0, 255, 0));
    map->addChild(child);
    drawn(map);

    const Rgba red{255, 0, 0, 255};
    const Rgba black{0, 0, 0, 255};
    const Rgba window = pixelAt(60, 40);
    EXPECT_EQ(pixelAt(3, 3), red);
    EXPECT_EQ(pixelAt(4, 17), red);
    for (const auto& [x, y] : {std::pair{5, 5}, {38, 30}, {5, 17}, {20, 30}, {38, 6}})
        EXPECT_EQ(pixelAt(x, y), black) << x << ", " << y;
    for (const auto& [x, y] : {std::pair{6, 6}, {37, 29}, {20, 17}})
        EXPECT_EQ(pixelAt(x, y), window) << x << ", " << y;
    EXPECT_EQ(pixelAt(11, 11), (Rgba{0, 255, 0, 255}));

    const std::vector<std::string> drawnSequence = drawnObjects(DrawPoolType::Foreground);
    const std::vector<std::string> expected{"#ff0000ff", "#000000ff", "action", "#00000000", "action", "#00ff00ff"};
    ASSERT_GE(drawnSequence.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(drawnSequence.begin(), drawnSequence.begin() + 6), expected);
}

// A script's drawSelf draws the same in the interface pool, and nothing for any other pool.
TEST_F(X11UIMap, ScriptDrawsOnlyIntoTheForegroundPool)
{
    drawForeground([&] { run("map:drawSelf(4)"); });
    const std::vector<std::string> fromScript = drawnObjects(DrawPoolType::Foreground);
    ASSERT_GE(fromScript.size(), 5u);
    EXPECT_EQ(fromScript[0], "#ff0000ff");
    EXPECT_EQ(fromScript[3], "#00000000");
    EXPECT_EQ(pixelAt(20, 17), pixelAt(60, 40));
    EXPECT_EQ(pixelAt(3, 3), (Rgba{255, 0, 0, 255}));

    // Asked for the other pools while the interface is prepared: nothing.
    drawForeground([&] {
        run("for pool = 0, 3 do map:drawSelf(pool) end");
        for (const DrawPoolType pool : {DrawPoolType::Map, DrawPoolType::Light, DrawPoolType::Last})
            map->drawSelf(pool);
    });
    for (const std::string& word : drawnObjects(DrawPoolType::Foreground))
        EXPECT_EQ(word, "action") << "a rectangle was drawn";
    EXPECT_EQ(pixelAt(3, 3), pixelAt(60, 40));
}

// Called while another pool is prepared on this thread, the interface drawing goes nowhere: it would
// otherwise land in that pool.
TEST_F(X11UIMap, ScriptDrawSelfOutsideTheForegroundPreparationDoesNothing)
{
    run("map:drawSelf(4)");
    for (const DrawPoolType pool : {DrawPoolType::Map, DrawPoolType::ForegroundMap}) {
        SCOPED_TRACE(int(pool));
        g_drawPool.repaint(pool);
        g_drawPool.preDraw(pool, [&] {
            run("map:drawSelf(4)");
            map->drawSelf(DrawPoolType::Foreground);
        });
        g_drawPool.draw();
        for (const std::string& word : drawnObjects(pool))
            EXPECT_EQ(word, "action") << "a rectangle was drawn";
    }
}

// Each map pool is prepared from the map view's passes with its own rectangles, clear colour and
// flag; the text pool first runs the queued map text work and prepares the creature information
// (once), and the interface pool is not the widget's business here.
TEST_F(X11UIMap, MapPoolsArePreparedFromTheMapViewWithTheirOwnArguments)
{
    const MapViewPtr& view = map->getMapView();
    view->preLoad(map->getScaledMapRect(), Point());
    ASSERT_TRUE(view->getRect().isValid());
    ASSERT_TRUE(view->getSrcRect().isValid());

    std::vector<std::string> trace;
    DrawPoolManagerTestPeer::setPreDrawTrace([&](const DrawPoolManagerTestPeer::Request& r) {
        trace.push_back(fmt::format("pool {} draw {} after {} dest {} {} {} {} src {} {} {} {} clear {:08x} always {}",
                                    int(r.type), r.hasDraw, r.hasAfterDraw, r.dest.left(), r.dest.top(), r.dest.width(),
                                    r.dest.height(), r.src.left(), r.src.top(), r.src.width(), r.src.height(),
                                    r.clearColor.rgba(), r.alwaysDraw));
    });
    const auto empty = [](int pool, bool always) {
        return fmt::format("pool {} draw true after false dest 0 0 0 0 src 0 0 0 0 clear {:08x} always {}", pool,
                           Color::alpha.rgba(), always);
    };
    const Rect dest = view->getRect(), src = view->getSrcRect();
    const std::string mapRequest =
        fmt::format("pool 0 draw true after true dest {} {} {} {} src {} {} {} {} clear {:08x} always false", dest.left(),
                    dest.top(), dest.width(), dest.height(), src.left(), src.top(), src.width(), src.height(),
                    Color::black.rgba());

    map->draw(DrawPoolType::Map);
    map->draw(DrawPoolType::CreatureInformation);
    map->draw(DrawPoolType::Light);
    EXPECT_EQ(trace, (std::vector<std::string>{mapRequest, empty(1, false), empty(2, true)}));
    trace.clear();

    g_textDispatcher.addEvent([&] { trace.push_back("text work"); });
    map->draw(DrawPoolType::ForegroundMap);
    EXPECT_EQ(trace, (std::vector<std::string>{"text work", empty(1, false), empty(3, false)}));
    trace.clear();

    map->draw(DrawPoolType::Foreground);
    map->draw(DrawPoolType::Last);
    DrawPoolManagerTestPeer::setPreDrawTrace(nullptr);
    EXPECT_TRUE(trace.empty());
}
