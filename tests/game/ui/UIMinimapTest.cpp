#include "game/ui/UIMinimap.h"

#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIAnchorLayout.h"
#include "game/ui/UIMapAnchorLayout.h"
#include "tests/game/ui/GameWidgetFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class UIMinimapWidget : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        minimap = make<UIMinimap>(Rect(0, 0, 200, 200));
        setGlobal("minimap", minimap);
        run(R"(
            events = {}
            function minimap:onZoomChange(zoom, old) table.insert(events, 'zoom ' .. zoom .. ' ' .. old) end
            function minimap:onCameraPositionChange(p, old)
              local function text(q) return q and (q.x .. ',' .. q.y .. ',' .. q.z) or 'nil' end
              table.insert(events, 'camera ' .. text(p) .. ' ' .. text(old))
            end
            function takeEvents() local t = table.concat(events, '; ') events = {} return t end
        )");
    }
    std::string takeEvents() { return eval("takeEvents()"); }

    // The layout the widget makes at its first drawing.
    void giveMapLayout() { minimap->setLayout(std::make_shared<UIMapAnchorLayout>(minimap)); }

    std::shared_ptr<UIMinimap> minimap;
};

} // namespace

TEST_F(UIMinimapWidget, ZoomStepsWithinItsLimitsAndReportsChanges)
{
    EXPECT_EQ(minimap->getZoom(), 0);
    EXPECT_EQ(minimap->getScale(), 1.0f);
    EXPECT_EQ(minimap->getMinZoom(), -5);
    EXPECT_EQ(minimap->getMaxZoom(), 5);
    EXPECT_EQ(minimap->getCameraPosition(), Position());
    // The invalid camera's floor 255 is no floor of a position.
    EXPECT_EQ(minimap->getTilePoint(Position(100, 100, 7)), Point(-1, -1));

    EXPECT_TRUE(minimap->zoomIn());
    EXPECT_EQ(minimap->getZoom(), 1);
    EXPECT_EQ(minimap->getScale(), 2.0f);
    EXPECT_EQ(takeEvents(), "zoom 1 0");

    EXPECT_TRUE(minimap->setZoom(5));
    EXPECT_EQ(minimap->getScale(), 32.0f);
    EXPECT_FALSE(minimap->zoomIn());
    // The current zoom answers true and raises nothing.
    EXPECT_TRUE(minimap->setZoom(5));
    EXPECT_FALSE(minimap->setZoom(9));
    EXPECT_EQ(minimap->getZoom(), 5);
    EXPECT_EQ(takeEvents(), "zoom 5 1");

    EXPECT_TRUE(minimap->setZoom(0));
    EXPECT_TRUE(minimap->zoomOut());
    EXPECT_EQ(minimap->getScale(), 0.5f);
    EXPECT_TRUE(minimap->setZoom(-5));
    EXPECT_EQ(minimap->getScale(), 1.0f / 32.0f);
    EXPECT_FALSE(minimap->zoomOut());
    EXPECT_EQ(takeEvents(), "zoom 0 5; zoom -1 0; zoom -5 -1");

    // Limits change neither the zoom nor the scale; scales far beyond the usual levels stay powers of two.
    minimap->setMinZoom(-100);
    minimap->setMaxZoom(100);
    EXPECT_EQ(minimap->getZoom(), -5);
    EXPECT_TRUE(minimap->setZoom(40));
    EXPECT_EQ(minimap->getScale(), 1099511627776.0f);
    EXPECT_TRUE(minimap->setZoom(-40));
    EXPECT_EQ(minimap->getScale(), 1.0f / 1099511627776.0f);
}

TEST_F(UIMinimapWidget, CameraAndFloorsStayOnTheMap)
{
    minimap->setCameraPosition(Position(1000, 1000, 7));
    minimap->setCameraPosition(Position(1000, 1000, 7));
    EXPECT_EQ(takeEvents(), "camera 1000,1000,7 nil");
    EXPECT_TRUE(minimap->floorUp());
    EXPECT_EQ(minimap->getCameraPosition(), Position(1000, 1000, 6));
    EXPECT_TRUE(minimap->floorDown());
    EXPECT_EQ(takeEvents(), "camera 1000,1000,6 1000,1000,7; camera 1000,1000,7 1000,1000,6");

    minimap->setCameraPosition(Position(5, 6, 0));
    takeEvents();
    EXPECT_FALSE(minimap->floorUp());
    minimap->setCameraPosition(Position(5, 6, 15));
    takeEvents();
    EXPECT_FALSE(minimap->floorDown());
    EXPECT_EQ(minimap->getCameraPosition(), Position(5, 6, 15));
    EXPECT_EQ(takeEvents(), "");
}

// The worked example of the screen mapping: a 200 x 200 padding rectangle at (0, 0) around (1000, 1000, 7).
TEST_F(UIMinimapWidget, MapsPositionsAndPointsAtEachScale)
{
    minimap->setCameraPosition(Position(1000, 1000, 7));
    struct Case
    {
        int zoom;
        Position position;
        Point point;
        Point corner;
        Position atOrigin;
    };
    const Case cases[] = {
        {0, Position(1000, 1000, 7), Point(99, 99), Point(99, 99), Position(901, 901, 7)},
        {0, Position(901, 901, 7), Point(0, 0), Point(0, 0), Position(901, 901, 7)},
        {1, Position(1000, 1000, 7), Point(99, 99), Point(98, 98), Position(951, 951, 7)},
        {1, Position(951, 960, 7), Point(1, 19), Point(0, 18), Position(951, 951, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.position.toString());
        ASSERT_TRUE(minimap->setZoom(int8_t(c.zoom)));
        EXPECT_EQ(minimap->getTilePoint(c.position), c.point);
        EXPECT_EQ(minimap->getTilePosition(c.corner), c.position);
        EXPECT_EQ(minimap->getTilePosition(Point(0, 0)), c.atOrigin);
    }

    // At scale 2 with 32-pixel sprites a square covers 64 x 64 pixels, 31 before its tile point.
    EXPECT_EQ(minimap->getTileRect(Position(1000, 1000, 7)), Rect(68, 68, 64, 64));
    EXPECT_EQ(minimap->getTileRect(Position(1000, 1000, 6)), Rect());
    EXPECT_EQ(minimap->getTilePoint(Position(1000, 1000, 6)), Point(-1, -1));

    // A widget without a padding area converts nothing.
    minimap->setRect(Rect(0, 0, 0, 0));
    EXPECT_EQ(minimap->getTilePoint(Position(1000, 1000, 7)), Point(-1, -1));
    EXPECT_EQ(minimap->getTilePosition(Point(0, 0)), Position());
    EXPECT_EQ(minimap->getTileRect(Position(1000, 1000, 7)), Rect());
}

TEST_F(UIMinimapWidget, PositionAnchorsPinChildrenToSquares)
{
    minimap->setCameraPosition(Position(1000, 1000, 7));
    const auto marker = make<UIWidget>(Rect(0, 0, 10, 10));

    // Before the first drawing the widget has no layout: nothing is anchored.
    minimap->fillPosition(marker, Position(1000, 1000, 7));
    EXPECT_EQ(minimap->getLayout(), nullptr);
    EXPECT_EQ(marker->getRect(), Rect(0, 0, 10, 10));

    giveMapLayout();
    minimap->addChild(marker);
    minimap->fillPosition(marker, Position(1000, 1000, 7));
    EXPECT_EQ(marker->getRect(), minimap->getTileRect(Position(1000, 1000, 7)));
    EXPECT_EQ(marker->getRect(), Rect(84, 84, 32, 32));
    // The square doubles with the map, and moves with the camera by a square's 2 pixels.
    ASSERT_TRUE(minimap->zoomIn());
    EXPECT_EQ(marker->getRect(), Rect(68, 68, 64, 64));
    minimap->setCameraPosition(Position(999, 1000, 7));
    EXPECT_EQ(marker->getRect(), Rect(70, 68, 64, 64));

    // Centred on a square; on another floor than the camera its centre hooks to 0.
    const auto cross = make<UIWidget>(Rect(0, 0, 11, 11));
    minimap->addChild(cross);
    minimap->centerInPosition(cross, Position(1000, 1000, 7));
    EXPECT_EQ(cross->getCenter(), Point(101, 99));
    minimap->centerInPosition(cross, Position(1000, 1000, 6));
    EXPECT_EQ(cross->getCenter(), Point(0, 0));
    // A re-anchored edge replaces its anchor: one anchor per edge.
    EXPECT_EQ(std::dynamic_pointer_cast<UIAnchorLayout>(minimap->getLayout())->getAnchorGroup(cross)->getAnchors().size(),
              2u);

    // A null widget changes nothing.
    minimap->anchorPosition(nullptr, Fw::AnchorEdge::Left, Position(1000, 1000, 7), Fw::AnchorEdge::Left);
}

// The anchor operations assume the map anchor layout: under a layout of another kind (here the
// plain anchor layout the widget core gives a widget with children, which the first drawing
// replaces) they do nothing.
TEST_F(UIMinimapWidget, AnchorsNeedTheMapAnchorLayout)
{
    minimap->setCameraPosition(Position(1000, 1000, 7));
    const auto marker = make<UIWidget>(Rect(3, 4, 10, 10));
    minimap->addChild(marker);
    ASSERT_NE(minimap->getLayout(), nullptr);
    ASSERT_EQ(std::dynamic_pointer_cast<UIMapAnchorLayout>(minimap->getLayout()), nullptr);
    minimap->fillPosition(marker, Position(1000, 1000, 7));
    minimap->centerInPosition(marker, Position(1000, 1000, 7));
    EXPECT_EQ(marker->getRect(), Rect(3, 4, 10, 10));
}

// Style keys in the order of the nodes: a zoom before the larger maximum is checked against the old one.
TEST_F(GameWidgetTest, MinimapIsMadeFromItsClassWithItsStyleKeys)
{
    const UIWidgetPtr early = g_ui.loadUIFromString("UIMinimap\n  id: early\n  zoom: 7\n  max-zoom: 8\n", nullptr);
    ASSERT_NE(early, nullptr);
    m_made.push_back(early);
    const auto earlyMinimap = std::dynamic_pointer_cast<UIMinimap>(early);
    ASSERT_NE(earlyMinimap, nullptr);
    EXPECT_EQ(earlyMinimap->getZoom(), 0);
    EXPECT_EQ(earlyMinimap->getMaxZoom(), 8);

    const UIWidgetPtr late =
        g_ui.loadUIFromString("UIMinimap\n  id: late\n  max-zoom: 8\n  min-zoom: -2\n  zoom: 7\n", nullptr);
    ASSERT_NE(late, nullptr);
    m_made.push_back(late);
    const auto lateMinimap = std::dynamic_pointer_cast<UIMinimap>(late);
    ASSERT_NE(lateMinimap, nullptr);
    EXPECT_EQ(lateMinimap->getId(), "late");
    EXPECT_EQ(lateMinimap->getZoom(), 7);
    EXPECT_EQ(lateMinimap->getScale(), 128.0f);
    EXPECT_EQ(lateMinimap->getMinZoom(), -2);
}
