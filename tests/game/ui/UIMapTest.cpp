#include "game/ui/UIMap.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/PlatformWindow.h"
#include "engine/graphics/Graphics.h"
#include "engine/ui/UILayout.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "tests/game/ui/GameWidgetFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Game view widgets over the real map view and g_map, without a window.
class UIMapWidget : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        // The map view sizes its frame buffer within the largest texture the device allows.
        g_graphics.setMaxTextureSize(4096);
        // The map's text clean-ups go to the text dispatcher.
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        g_map.init();
        map = make<UIMap>(Rect(0, 0, 482, 354));
        g_dispatcher.poll();
        setGlobal("map", map);
        run("events = {} "
            "function map:onZoomChange(zoom, old) table.insert(events, zoom .. ',' .. old) end");
        newWarnings();
    }
    void TearDown() override
    {
        map.reset();
        GameWidgetTest::TearDown();
        g_graphics.setMaxTextureSize(-1);
    }

    // Geometry changes reach the widget at the next poll of the logic dispatcher.
    void resize(const Rect& rect)
    {
        map->setRect(rect);
        g_dispatcher.poll();
    }

    std::string events()
    {
        const std::string list = eval("table.concat(events, ' ')");
        run("events = {}");
        return list;
    }

    static bool listed(const MapViewPtr& view)
    {
        const auto& views = g_map.getMapViews();
        return std::find(views.begin(), views.end(), view) != views.end();
    }

    // The first line of each error logged since the last call.
    std::vector<std::string> newErrors()
    {
        std::vector<std::string> errors;
        for (const std::string& line : newWarnings())
            errors.push_back(line.substr(0, line.find('\n')));
        return errors;
    }

    std::shared_ptr<UIMap> map;
};

} // namespace

TEST_F(UIMapWidget, NewWidgetShowsFifteenByElevenAndListsItsView)
{
    EXPECT_EQ(map->getZoom(), 11);
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));
    EXPECT_FLOAT_EQ(map->getAspectRatio(), 15.0f / 11.0f);
    EXPECT_TRUE(map->isKeepAspectRatioEnabled());
    EXPECT_FALSE(map->isLimitVisibleRangeEnabled());
    EXPECT_TRUE(map->isDraggable());
    EXPECT_EQ(map->getMaxZoomIn(), 3);
    EXPECT_EQ(map->getMaxZoomOut(), 513);
    EXPECT_TRUE(listed(map->getMapView()));
    EXPECT_EQ(UIMap().getMapRect(), Rect(0, 0, 1, 1));
}

// Destroying one widget takes only its own view out of the map's list.
TEST_F(UIMapWidget, DestroyingOneWidgetKeepsTheOthersView)
{
    auto first = std::make_shared<UIMap>();
    const MapViewPtr firstView = first->getMapView();
    const MapViewPtr secondView = map->getMapView();
    ASSERT_TRUE(listed(firstView));
    first->destroy();
    first.reset();
    g_dispatcher.poll();
    EXPECT_FALSE(listed(firstView));
    EXPECT_TRUE(listed(secondView));
}

TEST_F(UIMapWidget, ZoomStepsClampAndReportChanges)
{
    struct Case
    {
        const char* what;
        int startZoom;
        bool (UIMap::*step)();
        bool stepped;
        int zoom;
        std::string events;
    };
    const Case cases[] = {
        {"in by two", 11, &UIMap::zoomIn, true, 9, "9,11"},
        {"in by one to the limit", 4, &UIMap::zoomIn, true, 3, "3,4"},
        {"in at the limit", 3, &UIMap::zoomIn, false, 3, ""},
        {"out by one to the limit", 512, &UIMap::zoomOut, true, 513, "513,512"},
        {"out at the limit", 513, &UIMap::zoomOut, false, 513, ""},
        {"out by two", 11, &UIMap::zoomOut, true, 13, "13,11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(map->setZoom(c.startZoom));
        events();
        EXPECT_EQ((map.get()->*c.step)(), c.stepped);
        EXPECT_EQ(map->getZoom(), c.zoom);
        EXPECT_EQ(events(), c.events);
    }

    // 9 rows at 15/11: 12.27 columns, made odd.
    map->setZoom(11);
    ASSERT_TRUE(map->zoomIn());
    EXPECT_EQ(map->getVisibleDimension(), Size(13, 9));
    EXPECT_EQ(events(), "9,11");

    EXPECT_FALSE(map->setZoom(1000));
    EXPECT_EQ(map->getZoom(), 513);
    EXPECT_FALSE(map->setZoom(-5));
    EXPECT_EQ(map->getZoom(), 3);
    EXPECT_EQ(events(), "");
    // An even zoom shows one row more.
    map->setZoom(10);
    EXPECT_EQ(map->getVisibleDimension(), Size(13, 11));
    EXPECT_EQ(newErrors(), std::vector<std::string>{});

    // The limits are plain values: the zoom in force stays.
    map->setMaxZoomIn(12);
    map->setMaxZoomOut(70000);
    EXPECT_EQ(map->getZoom(), 10);
    EXPECT_EQ(map->getMaxZoomIn(), 12);
    EXPECT_EQ(map->getMaxZoomOut(), 70000 & 0xFFFF);
}

// A refused dimension keeps the view but still sets the aspect the widget aims for.
TEST_F(UIMapWidget, RefusedDimensionsLogAndStillSetTheAspect)
{
    map->setVisibleDimension(Size(14, 11));
    EXPECT_EQ(newErrors(), std::vector<std::string>{"ERROR: visible dimension must be odd"});
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));
    EXPECT_FLOAT_EQ(map->getAspectRatio(), 14.0f / 11.0f);
    EXPECT_EQ(map->getZoom(), 11);

    map->setVisibleDimension(Size(1, 1));
    EXPECT_EQ(newErrors(), std::vector<std::string>{"ERROR: reach max zoom in"});
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));

    map->setVisibleDimension(Size(13, 9));
    EXPECT_EQ(newErrors(), std::vector<std::string>{});
    EXPECT_EQ(map->getVisibleDimension(), Size(13, 9));
}

// The map area keeps 15/11 inside the padding shrunk by a pixel a side, centred.
TEST_F(UIMapWidget, MapAreaFitsThePaddingAtTheAspect)
{
    struct Case
    {
        Rect widget;
        int padding;
        Rect mapRect;
    };
    const Case cases[] = {
        {Rect(0, 0, 482, 354), 0, Rect(1, 1, 480, 352)},
        {Rect(10, 20, 492, 364), 5, Rect(16, 26, 480, 352)},
        // Wider than the aspect: full height, centred across.
        {Rect(0, 0, 682, 354), 0, Rect(101, 1, 480, 352)},
        // Taller: full width, 11 * 480 / 15 rows of pixels.
        {Rect(0, 0, 482, 500), 0, Rect(1, 74, 480, 352)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("widget {}x{} at {},{}, padding {}", c.widget.width(), c.widget.height(), c.widget.left(),
                                 c.widget.top(), c.padding));
        map->setPadding(c.padding);
        resize(c.widget);
        EXPECT_EQ(map->getMapRect(), c.mapRect);
        EXPECT_EQ(map->getScaledMapRect(), c.mapRect);
        EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));
    }
}

TEST_F(UIMapWidget, ScaledMapRectFollowsTheHudScale)
{
    g_graphics.setViewportSize(Size(964, 708));
    const UIWidgetPtr root = g_ui.getRootWidget();
    root->setRect(Rect(0, 0, 964, 708));
    root->addChild(map);
    map->fill("parent");
    root->getLayout()->update();
    g_dispatcher.poll();
    ASSERT_EQ(map->getMapRect(), Rect(1, 1, 962, 706));

    g_app.setHUDScale(2);
    // Two turns: the root's layout update, then the map's geometry change it causes.
    g_dispatcher.poll();
    g_dispatcher.poll();
    const Rect mapRect = map->getMapRect();
    const Rect scaled = map->getScaledMapRect();
    const Rect mapGeometry = map->getRect();
    g_app.setHUDScale(1);
    g_dispatcher.poll();
    // The root is half the viewport now, and the map inside it is drawn at twice its size.
    EXPECT_EQ(mapGeometry, Rect(0, 0, 482, 354));
    EXPECT_EQ(mapRect, Rect(1, 1, 480, 352));
    EXPECT_EQ(scaled, Rect(2, 2, 960, 704));
}

// Without the aspect kept the map fills the padding and the columns follow its shape.
TEST_F(UIMapWidget, WideningWithoutKeptAspectAddsColumns)
{
    map->setKeepAspectRatio(false);
    resize(Rect(0, 0, 354, 354));
    EXPECT_EQ(map->getMapRect(), Rect(1, 1, 352, 352));
    EXPECT_EQ(map->getVisibleDimension(), Size(11, 11));
    resize(Rect(0, 0, 482, 354));
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));
    resize(Rect(0, 0, 700, 354));
    EXPECT_EQ(map->getMapRect(), Rect(1, 1, 698, 352));
    // 21 columns are beyond twice the aware range: the view takes them only when unlimited.
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));
    map->setLimitVisibleDimension(false);
    EXPECT_FALSE(map->isLimitedVisibleDimension());
    EXPECT_EQ(map->getVisibleDimension(), Size(21, 11));

    // A limited range keeps the aim of the aspect whatever the shape.
    map->setLimitVisibleRange(true);
    EXPECT_EQ(map->getVisibleDimension(), Size(15, 11));

    // Keeping the aspect again takes the view's own, 21 / 11, and fits the map to it.
    map->setLimitVisibleRange(false);
    EXPECT_EQ(map->getVisibleDimension(), Size(21, 11));
    map->setKeepAspectRatio(true);
    EXPECT_FLOAT_EQ(map->getAspectRatio(), 21.0f / 11.0f);
    EXPECT_EQ(map->getMapRect(), Rect(14, 1, 672, 352));
}

// Points map to positions only over the map area; elsewhere the mouse raises nothing.
TEST_F(UIMapWidget, PositionsUnderPointsAndTheMouse)
{
    map->setCameraPosition(Position(100, 100, 7));
    // The game's pre-load hook gives the view the scaled map rectangle.
    map->getMapView()->preLoad(map->getScaledMapRect(), Point(-1, -1));
    run("moves = 0 function map:onMouseMove(point, moved) moves = moves + 1 return point.x > 240 end");

    // The tile in the middle of 15 x 11 is the camera; each 32 pixels is one tile further.
    EXPECT_EQ(map->getPosition(Point(241, 177)), Position(100, 100, 7));
    EXPECT_EQ(map->getPosition(Point(241 + 32, 177 - 32)), Position(101, 99, 7));
    EXPECT_EQ(map->getPosition(Point(1, 1)), Position(93, 95, 7));
    EXPECT_EQ(map->getPosition(Point(0, 100)), Position());
    EXPECT_EQ(map->getTile(Point(0, 100)), nullptr);
    EXPECT_EQ(eval("map:getPosition({ x = 0, y = 100 })"), "nil");

    EXPECT_FALSE(map->onMouseMove(Point(0, 100), Point(1, 0)));
    EXPECT_EQ(eval("moves"), "0");
    EXPECT_TRUE(map->onMouseMove(Point(241, 177), Point(1, 0)));
    EXPECT_EQ(map->getMapView()->getMousePosition(), Position(100, 100, 7));
    EXPECT_FALSE(map->onMouseMove(Point(200, 177), Point(1, 0)));
    EXPECT_EQ(map->getMapView()->getMousePosition(), Position(99, 100, 7));
    EXPECT_EQ(eval("moves"), "2");

    // Without a camera there is no position anywhere.
    map->setCameraPosition(Position());
    EXPECT_EQ(map->getPosition(Point(241, 177)), Position());
}

// A UI file makes the widget through its script class; its own style key follows the widget's.
TEST_F(UIMapWidget, UiFileCreatesTheWidgetWithItsStyle)
{
    const UIWidgetPtr made =
        g_ui.loadUIFromString("UIMap\n  id: gameMapPanel\n  size: 482 354\n  draw-lights: false\n", nullptr);
    ASSERT_NE(made, nullptr);
    m_made.push_back(made);
    g_dispatcher.poll();
    const auto loaded = std::dynamic_pointer_cast<UIMap>(made);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getId(), "gameMapPanel");
    EXPECT_FALSE(loaded->getMapView()->isDrawingLights());
    EXPECT_EQ(loaded->getMapRect(), Rect(1, 1, 480, 352));
    EXPECT_TRUE(listed(loaded->getMapView()));
}
