#include "game/map/MapView.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/InputEvent.h"
#include "engine/core/PlatformWindow.h"
#include "engine/graphics/Graphics.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"
#include "tests/game/map/MapViewTestPeer.h"
#include "tests/game/map/TileFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tilefixture;

// A map view over g_map and the tile fixture's items, on a driven clock; the view is one of the
// map's views, as its widget would make it.
class MapViewTest : public TileTest
{
protected:
    void SetUp() override
    {
        TileTest::SetUp();
        for (EventDispatcher* dispatcher : {&g_dispatcher, &g_textDispatcher, &g_mainDispatcher}) {
            if (dispatcher->bufferCount() == 0)
                dispatcher->init();
        }
        g_clock.setMicros(1000000);
        g_map.init();
        view = std::make_shared<MapView>();
        g_map.addMapView(view);
        g_mainDispatcher.poll();
    }
    void TearDown() override
    {
        g_map.removeMapView(view);
        view.reset();
        g_map.setGameMap(nullptr, nullptr);
        g_map.clean();
        g_map.setLight(Light());
        g_dispatcher.poll();
        g_textDispatcher.poll();
        g_mainDispatcher.poll();
        TileTest::TearDown();
    }

    static void at(int64_t millis) { g_clock.setMicros(millis * 1000); }

    static TilePtr place(const Position& position, const std::vector<uint16_t>& items)
    {
        TilePtr tile = g_map.createTile(position);
        for (uint16_t id : items)
            tile->addThing(Item::create(id), 255);
        return tile;
    }

    // One frame of the game's draw hook with the map rectangle of a 15 x 11 view at scale 1.
    void frame(const Point& mouse = Point(-1, -1)) { view->preLoad(MapRect, mouse); }

    static std::vector<Position> positions(const std::vector<TilePtr>& tiles)
    {
        std::vector<Position> result;
        for (const TilePtr& tile : tiles)
            result.push_back(tile->getPosition());
        return result;
    }

    static constexpr Rect MapRect{0, 0, 480, 352};
    MapViewPtr view;
};

// Refused dimensions leave everything as it was; only the odd and the too small ones say why.
TEST_F(MapViewTest, RefusedDimensionsLogTheirErrorAndChangeNothing)
{
    struct Case
    {
        Size dimension;
        std::string error;
    };
    const Case cases[] = {
        {Size(16, 11), "ERROR: visible dimension must be odd"},
        {Size(15, -3), "ERROR: visible dimension must be odd"},
        {Size(1, 11), "ERROR: reach max zoom in"},
        {Size(17, 13), ""}, // beyond twice the aware range 8 / 6 while limited
        {Size(15, 11), ""}, // the dimension it has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{}", c.dimension.width(), c.dimension.height()));
        LogCapture log;
        view->setVisibleDimension(c.dimension);
        const std::string text = log.take();
        if (c.error.empty())
            EXPECT_EQ(text, "");
        else
            EXPECT_EQ(text.substr(0, c.error.size()), c.error);
        EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));
        EXPECT_EQ(MapViewTestPeer(*view).getDrawDimension(), Size(18, 14));
        EXPECT_EQ(MapViewTestPeer(*view).getTileSize(), 32);
        EXPECT_FALSE(MapViewTestPeer(*view).isViewportEdgeActive());
    }

    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(17, 13));
    EXPECT_EQ(view->getVisibleDimension(), Size(17, 13));
    EXPECT_TRUE(MapViewTestPeer(*view).isViewportEdgeActive());
}

// The tile size halves once per doubling above 100 tiles; SmoothDoubleScale doubles it; the frame
// buffer is the draw dimension in tiles.
TEST_F(MapViewTest, GeometryOfTheDimension)
{
    view->setLimitVisibleDimension(false);
    struct Case
    {
        Size dimension;
        Qmr::AntialiasingMode mode;
        uint16_t tileSize;
        bool largeView;
        Size pixels;
    };
    const Case cases[] = {
        {Size(15, 11), Qmr::AntialiasingMode::Off, 32, false, Size(576, 448)},
        {Size(15, 11), Qmr::AntialiasingMode::SmoothDoubleScale, 64, false, Size(1152, 896)},
        {Size(101, 3), Qmr::AntialiasingMode::Off, 16, false, Size(1664, 96)},
        {Size(117, 3), Qmr::AntialiasingMode::Off, 16, true, Size(1920, 96)},
        {Size(199, 151), Qmr::AntialiasingMode::Off, 16, true, Size(3232, 2464)},
        {Size(255, 201), Qmr::AntialiasingMode::Off, 8, true, Size(2064, 1632)},
        {Size(15, 11), Qmr::AntialiasingMode::Smooth, 32, false, Size(576, 448)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{}, antialiasing mode {}", c.dimension.width(), c.dimension.height(),
                                 static_cast<int>(c.mode)));
        view->setAntiAliasingMode(c.mode);
        view->setVisibleDimension(c.dimension);
        EXPECT_EQ(view->getVisibleDimension(), c.dimension);
        EXPECT_EQ(MapViewTestPeer(*view).getTileSize(), c.tileSize);
        EXPECT_EQ(MapViewTestPeer(*view).isLargeView(), c.largeView);
        EXPECT_EQ(MapViewTestPeer(*view).getRectDimension().size(), c.pixels);
        EXPECT_EQ(MapViewTestPeer(*view).getDrawDimension(), Size(c.dimension.width() + 3, c.dimension.height() + 3));
    }
    EXPECT_EQ(MapViewTestPeer(*view).getVirtualCenterOffset(), Point(8, 6));
}

// A frame buffer beyond the largest texture is refused before anything is stored: the scale and the
// large-view flag keep the values of the dimension shown.
TEST_F(MapViewTest, MaxZoomOutChangesNothing)
{
    view->setLimitVisibleDimension(false);
    g_graphics.setMaxTextureSize(2048);
    LogCapture log;
    view->setVisibleDimension(Size(255, 201));
    EXPECT_EQ(log.take().substr(0, 27), "ERROR: reached max zoom out");
    EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));
    EXPECT_EQ(MapViewTestPeer(*view).getTileSize(), 32);
    EXPECT_EQ(MapViewTestPeer(*view).getScaleFactor(), 1.0f);
    EXPECT_FALSE(MapViewTestPeer(*view).isLargeView());
}

// The viewports by walking direction come from the half draw dimension and the aware range.
TEST_F(MapViewTest, ViewportsByWalkingDirection)
{
    const auto range = [](int left, int top, int right, int bottom) {
        return AwareRange{uint8_t(left), uint8_t(top), uint8_t(right), uint8_t(bottom)};
    };
    EXPECT_EQ(MapViewTestPeer(*view).getViewportByDirection(size_t(Qmr::Direction::North)), range(9, 7, 9, 7));
    EXPECT_EQ(MapViewTestPeer(*view).getViewportByDirection(size_t(Qmr::Direction::South)), range(9, 7, 9, 7));
    EXPECT_EQ(MapViewTestPeer(*view).getViewportByDirection(size_t(Qmr::Direction::East)), range(10, 6, 10, 6));
    EXPECT_EQ(MapViewTestPeer(*view).getViewportByDirection(size_t(Qmr::Direction::NorthWest)), range(10, 7, 10, 7));
    EXPECT_EQ(MapViewTestPeer(*view).getViewportByDirection(MapView::NotWalking), range(8, 6, 8, 6));
    EXPECT_EQ(view->getViewport(), range(8, 6, 8, 6));
    EXPECT_EQ(MapViewTestPeer(*view).getViewRange(), range(8, 6, 9, 7));

    view->setCameraPosition(Position(100, 100, 7));
    EXPECT_TRUE(view->isInRange(Position(93, 95, 7)));
    EXPECT_TRUE(view->isInRange(Position(107, 105, 7)));
    EXPECT_FALSE(view->isInRange(Position(92, 100, 7)));
    EXPECT_FALSE(view->isInRange(Position(100, 106, 7)));
    EXPECT_FALSE(view->isInRange(Position(100, 100, 6)));
}

// The position under a point is the tile the rebuild puts at that pixel of the frame buffer: column
// c of the draw dimension shows camera.x + c - the centre offset.
TEST_F(MapViewTest, PositionUnderAPointAgreesWithTheFramebufferSource)
{
    view->setCameraPosition(Position(100, 100, 7));
    for (const Rect& rect : {MapRect, Rect(10, 20, 600, 352), Rect(0, 0, 240, 352)}) {
        view->preLoad(rect, Point(-1, -1));
        const Rect source = view->calcFramebufferSource(rect.size());
        EXPECT_EQ(source, view->getSrcRect());
        for (int px = rect.x1; px <= rect.x2; px += 37) {
            for (int py = rect.y1; py <= rect.y2; py += 29) {
                SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
                const int fbX = source.x1 + int(float(source.width()) / float(rect.width()) * float(px - rect.x1));
                const int fbY = source.y1 + int(float(source.height()) / float(rect.height()) * float(py - rect.y1));
                const Position expected(100 + fbX / 32 - MapViewTestPeer(*view).getVirtualCenterOffset().x,
                                        100 + fbY / 32 - MapViewTestPeer(*view).getVirtualCenterOffset().y, 7);
                EXPECT_EQ(view->getPosition(Point(px, py)), expected);
            }
        }
        EXPECT_EQ(view->getPosition(Point(rect.x2 + 1, rect.y1)), Position());
    }
    // Unscaled, the corners are the corners of the 15 x 11 tiles around the camera.
    EXPECT_EQ(view->calcFramebufferSource(MapRect.size()), Rect(32, 32, 480, 352));
    view->preLoad(MapRect, Point(-1, -1));
    EXPECT_EQ(view->getPosition(Point(0, 0)), Position(93, 95, 7));
    EXPECT_EQ(view->getPosition(Point(479, 351)), Position(107, 105, 7));
    EXPECT_EQ(view->getPosition(Point(240, 176)), Position(100, 100, 7));
}

// Whole tiles of a move shift the fixed camera; the rest stays as a pixel offset of the source.
TEST_F(MapViewTest, MoveShiftsTheCameraByWholeTiles)
{
    view->setCameraPosition(Position(100, 100, 7));
    frame();
    view->move(40, -5);
    EXPECT_EQ(view->getCameraPosition(), Position(101, 100, 7));
    EXPECT_EQ(MapViewTestPeer(*view).getMoveOffset(), Point(8, -5));
    EXPECT_TRUE(MapViewTestPeer(*view).needsVisibleTilesUpdate());
    EXPECT_TRUE(MapViewTestPeer(*view).needsSourceRectUpdate());
    EXPECT_EQ(view->calcFramebufferSource(Size(0, 0)), Rect(40, 27, 480, 352));
}

// Underground the first floor is the aware range above, not above the underground floor; roofs
// above the camera and above-south-east hide their floor upwards; a window beside the camera lets
// the test look past it.
TEST_F(MapViewTest, FirstVisibleFloor)
{
    view->setCameraPosition(Position(100, 100, 10));
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 8);
    EXPECT_EQ(view->calcFirstVisibleFloor(true), 8);

    view->setCameraPosition(Position(100, 100, 7));
    frame();
    EXPECT_EQ(view->calcFirstVisibleFloor(true), 0);
    const TilePtr roof = place(Position(102, 102, 5), {Ground});
    EXPECT_EQ(view->calcFirstVisibleFloor(true), 6);
    EXPECT_EQ(view->calcFirstVisibleFloor(false), 0);
    place(Position(100, 100, 6), {Ground});
    EXPECT_EQ(view->calcFirstVisibleFloor(true), 7);
    g_map.cleanTile(Position(100, 100, 6));
    g_map.cleanTile(Position(102, 102, 5));

    // A roof straight above the east neighbour counts only where that neighbour can be looked past.
    place(Position(101, 100, 6), {Ground});
    place(Position(101, 100, 7), {Ground, HookSouthWall});
    EXPECT_EQ(view->calcFirstVisibleFloor(true), 0);
    g_map.cleanTile(Position(101, 100, 7));
    place(Position(101, 100, 7), {Ground, OpenWall});
    EXPECT_EQ(view->calcFirstVisibleFloor(true), 7);
}

// A floor lock set by the scripts survives every rebuild, in CameraFloorOnly mode too, until it is
// unlocked; CameraFloorOnly alone shows the camera floor.
TEST_F(MapViewTest, LockedFloorSurvivesTheRebuild)
{
    view->setCameraPosition(Position(100, 100, 7));
    frame();
    view->lockFirstVisibleFloor(3);
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 3);
    view->move(32, 0);
    frame();
    EXPECT_EQ(view->calcFirstVisibleFloor(true), 3);
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 3);

    view->setFloorViewMode(Qmr::FloorViewMode::CameraFloorOnly);
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 3);
    view->unlockFirstVisibleFloor();
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 7);
    EXPECT_EQ(MapViewTestPeer(*view).getLockedFirstVisibleFloor(), MapView::NoFloorLock);
}

// The ambient light: underground a grey of the minimum, on the surface the palette colour at the
// map's intensity; colour 0 and a bright map leave the light view transparent or not dark.
TEST_F(MapViewTest, AmbientLight)
{
    view->setCameraPosition(Position(100, 100, 7));
    g_map.setLight(Light(100, 215));
    const Color& ambient = view->getLightView()->getGlobalLight();
    EXPECT_FLOAT_EQ(ambient.rF(), 100.0f / 255.0f);
    EXPECT_FLOAT_EQ(ambient.gF(), 100.0f / 255.0f);
    EXPECT_FLOAT_EQ(ambient.bF(), 100.0f / 255.0f);
    EXPECT_FLOAT_EQ(ambient.aF(), 1.0f);
    EXPECT_TRUE(view->getLightView()->isDark());

    g_map.setLight(Light(100, 0));
    EXPECT_EQ(view->getLightView()->getGlobalLight(), Color::alpha);
    g_map.setLight(Light(250, 30));
    EXPECT_FALSE(view->getLightView()->isDark());

    view->setCameraPosition(Position(100, 100, 9));
    view->setMinimumAmbientLight(0.5f);
    EXPECT_FLOAT_EQ(view->getLightView()->getGlobalLight().rF(), 127.0f / 255.0f);
    EXPECT_TRUE(view->getLightView()->isDark());
}

// A 15 x 11 view visits its 31 diagonals; the first tile of diagonal 14 lies one row below the draw
// dimension, so the last row of tiles listed is row 13. Empty tiles are never listed, not even for
// the light.
TEST_F(MapViewTest, RebuildVisitsAntiDiagonalsAndSkipsEmptyTiles)
{
    view->setCameraPosition(Position(100, 100, 7));
    g_map.setLight(Light(10, 215));
    // Draw column c, row r shows (92 + c, 94 + r).
    place(Position(92, 94, 7), {Ground});      // diagonal 0
    place(Position(93, 94, 7), {Ground});      // diagonal 1
    place(Position(92, 95, 7), {Ground});      // diagonal 1, visited first
    place(Position(92 + 17, 94 + 13, 7), {Ground}); // the last diagonal, 30
    g_map.createTile(Position(95, 95, 7));     // empty
    frame();
    const MapView::FloorData& floor = MapViewTestPeer(*view).getFloor(7);
    EXPECT_EQ(positions(floor.tiles), (std::vector<Position>{Position(92, 94, 7), Position(92, 95, 7),
                                                             Position(93, 94, 7), Position(109, 107, 7)}));
    EXPECT_EQ(floor.lightBlockingTiles.size(), 4u);
    EXPECT_FALSE(MapViewTestPeer(*view).needsVisibleTilesUpdate());

    // The light-blocking list stays empty with the lights off.
    view->setDrawLights(false);
    view->requestVisibleTilesUpdate();
    frame();
    EXPECT_TRUE(MapViewTestPeer(*view).getFloor(7).lightBlockingTiles.empty());
    EXPECT_EQ(MapViewTestPeer(*view).getFloor(7).tiles.size(), 4u);
}

// Deeper floors come first; the upper floor's tiles are found where they cover the camera floor.
TEST_F(MapViewTest, RebuildListsDeepestFloorFirstThroughTheCoveredUpProjection)
{
    view->setCameraPosition(Position(100, 100, 7));
    view->setFloorViewMode(Qmr::FloorViewMode::TransparentUpperFloors);
    place(Position(100, 100, 7), {Ground});
    place(Position(101, 101, 6), {Ground}); // covers (100, 100, 7)
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 7);
    EXPECT_EQ(positions(MapViewTestPeer(*view).getFloor(7).tiles), std::vector<Position>{Position(100, 100, 7)});
    EXPECT_EQ(positions(MapViewTestPeer(*view).getFloor(6).tiles), std::vector<Position>{Position(101, 101, 6)});
    EXPECT_EQ(MapViewTestPeer(*view).getFloorMin(), 6);
    EXPECT_EQ(MapViewTestPeer(*view).getFloorMax(), 7);
}

// A lying corpse leaves the top things and creatures of the squares it overlaps (and its own) to its
// redraw list.
TEST_F(MapViewTest, LyingCorpseTakesOverItsNeighboursTops)
{
    view->setCameraPosition(Position(100, 100, 7));
    const TilePtr west = place(Position(99, 100, 7), {Ground});
    const TilePtr north = place(Position(100, 99, 7), {Ground});
    const TilePtr corpse = place(Position(100, 100, 7), {Ground, LargeCorpse});
    const TilePtr east = place(Position(101, 100, 7), {Ground});
    frame();
    EXPECT_FALSE(MapViewTestPeer::drawsTop(*view, *west));
    EXPECT_FALSE(MapViewTestPeer::drawsTop(*view, *north));
    EXPECT_FALSE(MapViewTestPeer::drawsTop(*view, *corpse));
    EXPECT_TRUE(MapViewTestPeer::drawsTop(*view, *east));
    ASSERT_FALSE(MapViewTestPeer::redrawTiles(*view, *corpse).empty());
    EXPECT_EQ(MapViewTestPeer::redrawTiles(*view, *corpse).size(), 3u);
}

// What a view's last rebuild left for one listed tile.
struct ListedTile
{
    Position position;
    bool drawsTop;
    std::vector<Position> redraws;
    Point dest;
    bool operator==(const ListedTile&) const = default;
};
void PrintTo(const ListedTile& tile, std::ostream* out)
{
    *out << tile.position.toString() << (tile.drawsTop ? " draws" : " hidden") << " redraws " << tile.redraws.size();
}

std::vector<std::vector<ListedTile>> listedTiles(const MapView& view)
{
    std::vector<std::vector<ListedTile>> floors;
    for (const MapView::FloorData& floor : MapViewTestPeer(view).getFloors()) {
        std::vector<ListedTile>& listed = floors.emplace_back();
        for (const TilePtr& tile : floor.tiles) {
            std::vector<Position> redraws;
            for (const TilePtr& neighbour : MapViewTestPeer::redrawTiles(view, *tile))
                redraws.push_back(neighbour->getPosition());
            listed.push_back({tile->getPosition(), MapViewTestPeer::drawsTop(view, *tile), redraws,
                              view.toFramePoint(tile->getPosition())});
        }
    }
    return floors;
}

// Two views on one map, of other sizes, cameras and floors over common squares, each keep what
// their own rebuild decided: a lying corpse that only one of them lists hides its neighbours' tops
// in that view alone, whichever rebuilds last.
TEST_F(MapViewTest, TwoViewsOnOneMapKeepTheirOwnDrawState)
{
    for (int x = 84; x <= 110; ++x)
        for (int y = 93; y <= 108; ++y)
            place(Position(x, y, 7), {Ground});
    // The corpse lies in the first view only; its west neighbour (99, 100) is in both.
    g_map.getTile(Position(100, 100, 7))->addThing(Item::create(LargeCorpse), 255);
    place(Position(95, 96, 6), {Ground});
    view->setCameraPosition(Position(100, 100, 7));
    frame();
    const auto firstAlone = listedTiles(*view);

    // Columns 86 to 99 of floor 7, seen from floor 6.
    const auto second = std::make_shared<MapView>();
    g_map.addMapView(second);
    second->setVisibleDimension(Size(11, 11));
    second->setCameraPosition(Position(93, 101, 6));
    second->preLoad(MapRect, Point(-1, -1));
    const auto secondAlone = listedTiles(*second);
    ASSERT_FALSE(secondAlone[7].empty());
    ASSERT_FALSE(secondAlone[6].empty());

    const auto find = [](const std::vector<ListedTile>& floor, const Position& position) {
        for (const ListedTile& tile : floor)
            if (tile.position == position)
                return tile;
        return ListedTile{};
    };
    const Position west(99, 100, 7);
    EXPECT_FALSE(find(firstAlone[7], west).drawsTop);
    EXPECT_EQ(find(firstAlone[7], Position(100, 100, 7)).redraws.size(), 4u);
    EXPECT_TRUE(find(secondAlone[7], west).drawsTop);
    EXPECT_EQ(find(secondAlone[7], west).dest, Point(13 * 32, 6 * 32));
    EXPECT_EQ(find(secondAlone[7], Position(100, 100, 7)).position, Position());

    // Each rebuilt again, in both orders, beside the other.
    for (const bool firstLast : {true, false}) {
        SCOPED_TRACE(firstLast ? "first view rebuilt last" : "second view rebuilt last");
        const std::vector<MapView*> order =
            firstLast ? std::vector<MapView*>{second.get(), view.get()} : std::vector<MapView*>{view.get(), second.get()};
        for (MapView* each : order) {
            each->requestVisibleTilesUpdate();
            each->preLoad(MapRect, Point(-1, -1));
        }
        EXPECT_EQ(listedTiles(*view), firstAlone);
        EXPECT_EQ(listedTiles(*second), secondAlone);
    }
    g_map.removeMapView(second);
}

// Views up to 115 tiles never cull covered tiles; larger ones cull them and split the rebuild.
TEST_F(MapViewTest, CoveredTilesAreCulledOnlyInLargeViews)
{
    view->setCameraPosition(Position(100, 100, 7));
    place(Position(100, 100, 7), {Ground});
    for (const Position& above : {Position(100, 100, 6), Position(101, 100, 6), Position(100, 101, 6),
                                  Position(101, 101, 6)}) {
        place(above, {Ground});
        place(Position(above.x, above.y, 7), {Ground});
    }
    frame();
    const auto listed = [&](const Position& position) {
        for (const TilePtr& tile : MapViewTestPeer(*view).getFloor(position.z).tiles) {
            if (tile->getPosition() == position)
                return true;
        }
        return false;
    };
    view->lockFirstVisibleFloor(6);
    frame();
    EXPECT_TRUE(listed(Position(100, 100, 7)));

    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(117, 117));
    frame();
    EXPECT_TRUE(MapViewTestPeer(*view).isLargeView());
    EXPECT_FALSE(listed(Position(100, 100, 7)));
    EXPECT_TRUE(listed(Position(101, 101, 6)));
}

// Split jobs and a single job list the same tiles in the same order, with the same flags, over
// generated maps (the split is what a 121 x 121 view does on this pool): over floors 4 to 7, then
// floor 7 alone, in the dark (light-blocking lists) and in daylight.
TEST_F(MapViewTest, SplitRebuildEqualsTheSingleRebuild)
{
    view->setLimitVisibleDimension(false);
    std::mt19937 random(59);
    const std::vector<uint16_t> choices = {Ground, ItemA, HookSouthWall, LargeCorpse, Textured, LargeGround};
    for (int round = 0; round < 7; ++round) {
        SCOPED_TRACE(round);
        const bool oneFloor = round >= 4;
        g_map.clean();
        g_map.setLight(round == 2 || round == 3 || round == 5 ? Light(10, 215) : Light(255, 215));
        view->setVisibleDimension(Size(121 - 2 * (round % 2), 121));
        view->setCameraPosition(Position(200, 200, 7));
        for (int i = 0; i < (oneFloor ? 9000 : 4000); ++i) {
            const Position position(int(140 + random() % 125), int(140 + random() % 125),
                                    uint8_t(oneFloor ? 7 : 4 + random() % 4));
            std::vector<uint16_t> items = {Ground};
            if (random() % 2)
                items.push_back(choices[random() % choices.size()]);
            g_map.createTile(position);
            for (uint16_t id : items)
                g_map.getTile(position)->addThing(Item::create(id), 255);
        }
        view->requestVisibleTilesUpdate();
        frame();
        ASSERT_TRUE(MapViewTestPeer(*view).isLargeView());
        // The comparison means something only where the rebuild was cut into chunks.
        const size_t floors = size_t(MapViewTestPeer(*view).getCachedLastVisibleFloor() -
                                     MapViewTestPeer(*view).getCachedFirstVisibleFloor() + 1);
        ASSERT_GT(MapViewTestPeer::splitChunkCount(size_t(121 - 2 * (round % 2)) * 122, floors,
                                                   g_asyncDispatcher.threadCount()),
                  1u);
        std::vector<std::vector<Position>> split;
        std::vector<std::vector<Position>> splitLightBlocking;
        std::vector<bool> splitFlags;
        for (const MapView::FloorData& floor : MapViewTestPeer(*view).getFloors()) {
            split.push_back(positions(floor.tiles));
            splitLightBlocking.push_back(positions(floor.lightBlockingTiles));
            for (const TilePtr& tile : floor.tiles)
                splitFlags.push_back(MapViewTestPeer::drawsTop(*view, *tile));
        }
        const uint8_t splitMin = MapViewTestPeer(*view).getFloorMin(), splitMax = MapViewTestPeer(*view).getFloorMax();

        MapViewTestPeer::rebuildInOneJob(*view);
        const MapView::FloorList& single = MapViewTestPeer(*view).getFloors();
        const uint8_t floorMin = MapViewTestPeer(*view).getFloorMin(), floorMax = MapViewTestPeer(*view).getFloorMax();
        std::vector<bool> singleFlags;
        for (size_t z = 0; z < single.size(); ++z) {
            EXPECT_EQ(positions(single[z].tiles), split[z]) << "floor " << z;
            EXPECT_EQ(positions(single[z].lightBlockingTiles), splitLightBlocking[z]) << "floor " << z;
            for (const TilePtr& tile : single[z].tiles)
                singleFlags.push_back(MapViewTestPeer::drawsTop(*view, *tile));
        }
        EXPECT_EQ(singleFlags, splitFlags);
        EXPECT_EQ(floorMin, splitMin);
        EXPECT_EQ(floorMax, splitMax);
        EXPECT_FALSE(split[7].empty());
        EXPECT_EQ(splitLightBlocking[7].empty(), round != 2 && round != 3 && round != 5);
    }
}

// The split cuts the diagonals into runs in order, each diagonal in one run, the runs about equal
// in squares (within one diagonal), whatever the shape.
TEST_F(MapViewTest, SplitRebuildChunksHoldAboutEqualSquares)
{
    struct Case
    {
        int width, height;
        size_t chunks;
    };
    const Case cases[] = {{258, 204, 16}, {123, 123, 7}, {18, 13, 4}, {3, 200, 16}, {200, 3, 16}, {3, 3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{} in {}", c.width, c.height, c.chunks));
        const auto diagonals = uint32_t(c.width + c.height - 1);
        std::vector<uint32_t> starts;
        MapViewTestPeer::splitDiagonals(c.width, c.height, diagonals, c.chunks, starts);
        ASSERT_EQ(starts.size(), c.chunks + 1);
        EXPECT_EQ(starts.front(), 0u);
        EXPECT_EQ(starts.back(), diagonals);
        // The squares of each diagonal, as the rebuild walks them: rows 0 to height, ix + iy = d.
        std::vector<size_t> perDiagonal(diagonals);
        for (int iy = 0; iy <= c.height; ++iy)
            for (int ix = 0; ix < c.width; ++ix)
                if (uint32_t(ix + iy) < diagonals)
                    ++perDiagonal[size_t(ix + iy)];
        size_t total = 0;
        for (size_t count : perDiagonal)
            total += count;
        for (size_t i = 0; i < c.chunks; ++i) {
            ASSERT_LE(starts[i], starts[i + 1]) << "chunk " << i;
            size_t squares = 0;
            for (uint32_t d = starts[i]; d < starts[i + 1]; ++d)
                squares += perDiagonal[d];
            EXPECT_LE(double(squares), double(total) / double(c.chunks) + double(c.height + 1)) << "chunk " << i;
            EXPECT_GE(double(squares), double(total) / double(c.chunks) - double(c.height + 1)) << "chunk " << i;
        }
    }
}

// A split rebuild lets the pool's threads drop the last rebuild's lists, yet a tile only the view
// still held (replaced on the map since) is destroyed on the logic thread, as one job destroys it,
// with its things; the tiles the map holds stay.
TEST_F(MapViewTest, SplitRebuildDestroysReleasedTilesOnTheLogicThread)
{
    struct Destroyed
    {
        std::mutex mutex;
        std::vector<std::thread::id> threads;
    };
    static Destroyed destroyed;
    class RecordedItem : public Item
    {
    public:
        ~RecordedItem() override
        {
            const std::lock_guard lock(destroyed.mutex);
            destroyed.threads.push_back(std::this_thread::get_id());
        }
    };
    destroyed.threads.clear();
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(121, 121));
    view->setCameraPosition(Position(200, 200, 7));
    std::vector<Position> marked;
    for (int y = 130; y < 270; ++y) {
        for (int x = 130; x < 270; ++x) {
            const TilePtr tile = place(Position(x, y, 7), {Ground});
            if ((x + y) % 3 == 0) {
                auto item = std::make_shared<RecordedItem>();
                item->setId(ItemA);
                tile->addThing(item, 255);
                marked.emplace_back(x, y, 7);
            }
        }
    }
    frame();
    const size_t floors = size_t(MapViewTestPeer(*view).getCachedLastVisibleFloor() -
                                 MapViewTestPeer(*view).getCachedFirstVisibleFloor() + 1);
    ASSERT_GT(MapViewTestPeer::splitChunkCount(121 * 122, floors, g_asyncDispatcher.threadCount()), 1u);
    std::vector<std::weak_ptr<Tile>> replaced;
    for (const Position& position : marked) {
        replaced.push_back(g_map.getTile(position));
        g_map.createTile(position)->addThing(Item::create(Ground), 255);
    }
    const std::weak_ptr<Tile> kept = g_map.getTile(Position(200, 201, 7));
    size_t listed = 0;
    for (const std::weak_ptr<Tile>& tile : replaced)
        listed += !tile.expired();
    ASSERT_GT(listed, 4000u);
    {
        // Those out of the view went with their replacement.
        const std::lock_guard lock(destroyed.mutex);
        ASSERT_EQ(destroyed.threads.size(), marked.size() - listed);
        destroyed.threads.clear();
    }

    view->requestVisibleTilesUpdate();
    frame();
    size_t alive = 0;
    for (const std::weak_ptr<Tile>& tile : replaced)
        alive += !tile.expired();
    EXPECT_EQ(alive, 0u);
    EXPECT_FALSE(kept.expired());
    const std::lock_guard lock(destroyed.mutex);
    EXPECT_EQ(destroyed.threads.size(), listed);
    size_t elsewhere = 0;
    for (const std::thread::id& thread : destroyed.threads)
        elsewhere += thread != std::this_thread::get_id();
    EXPECT_EQ(elsewhere, 0u);
}

// A split pays only above a least amount of work; above it the chunks grow in number with the work
// up to two per thread taking part (the logic thread's included).
TEST_F(MapViewTest, SplitRebuildChunksFollowTheWork)
{
    struct Case
    {
        size_t squares, floors;
        unsigned threads;
        size_t chunks;
    };
    const Case cases[] = {
        {0, 8, 7, 1},             // nothing to list
        {32767, 1, 7, 1},         // below the work that pays for waking the pool
        {32768, 1, 7, 16},        // at it, capped at two per thread
        {32768, 1, 15, 16},       // at least 2048 square-floors a chunk
        {121 * 122, 2, 7, 1},     // two floors of a 121 x 121 view
        {121 * 122, 3, 7, 16},    // three floors of it
        {255 * 202, 1, 7, 16},    // one floor of a 255 x 201 view
        {255 * 202, 8, 15, 32},
        {255 * 202, 8, 2, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapViewTestPeer::splitChunkCount(c.squares, c.floors, c.threads), c.chunks)
            << c.squares << " squares, " << c.floors << " floors, " << c.threads << " threads";
}

// A still camera rebuilds nothing; a tile change asks for a rebuild, an opaque removal for a
// cover-cache reset.
TEST_F(MapViewTest, NotificationsOfTheMap)
{
    loadSprites();
    view->setCameraPosition(Position(100, 100, 7));
    view->setDrawHighlightTarget(true);
    const TilePtr tile = place(Position(100, 100, 7), {Ground});
    frame(Point(240, 176));
    frame(Point(240, 176));
    EXPECT_EQ(MapViewTestPeer(*view).getFloor(7).tiles.size(), 1u);
    // A still camera keeps its lists, even over a change it was not told of.
    g_map.createTile(Position(101, 100, 7))->addThing(Item::create(Ground), 255);
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getFloor(7).tiles.size(), 1u);
    EXPECT_FALSE(MapViewTestPeer(*view).needsCoverCacheReset());

    const ItemPtr opaque = Item::create(Textured);
    g_map.addThing(opaque, Position(100, 100, 7));
    ASSERT_TRUE(opaque->getThingType()->getTexture(0));
    EXPECT_EQ(opaque->getThingType()->getOpaque(), 1);
    EXPECT_FALSE(MapViewTestPeer(*view).needsVisibleTilesUpdate());
    g_map.removeThing(opaque);
    EXPECT_TRUE(MapViewTestPeer(*view).needsCoverCacheReset());
    EXPECT_FALSE(MapViewTestPeer(*view).needsVisibleTilesUpdate());

    EXPECT_EQ(MapViewTestPeer(*view).getHighlightTile(), tile);
    EXPECT_TRUE(tile->isSelected());
    g_map.cleanTile(Position(100, 100, 7));
    EXPECT_EQ(MapViewTestPeer(*view).getHighlightTile(), nullptr);
    EXPECT_FALSE(tile->isSelected());
    EXPECT_TRUE(MapViewTestPeer(*view).needsVisibleTilesUpdate());
    frame(Point(240, 176));
    EXPECT_EQ(positions(MapViewTestPeer(*view).getFloor(7).tiles), std::vector<Position>{Position(101, 100, 7)});
}

// Shift switches the highlight between the map's tile (filtered) and the top tile (unfiltered).
TEST_F(MapViewTest, ShiftReHighlights)
{
    view->setCameraPosition(Position(100, 100, 7));
    view->setDrawHighlightTarget(true);
    const TilePtr tile = place(Position(100, 100, 7), {Ground, ItemA});
    frame(Point(240, 176));
    EXPECT_EQ(tile->getSelectType(), TileSelectType::Filtered);
    InputEvent event;
    event.keyboardModifiers = int(Fw::KeyboardModifier::Shift);
    for (const auto& listener : g_window.getInputListeners())
        listener(event);
    EXPECT_TRUE(MapViewTestPeer(*view).isShiftPressed());
    EXPECT_EQ(MapViewTestPeer(*view).getHighlightTile(), tile);
    EXPECT_EQ(tile->getSelectType(), TileSelectType::Unfiltered);
    event.keyboardModifiers = 0;
    for (const auto& listener : g_window.getInputListeners())
        listener(event);
    EXPECT_EQ(tile->getSelectType(), TileSelectType::Filtered);
}

// A followed creature's step sets the viewport of its direction; the logout clean-up leaves the
// camera at its last position.
TEST_F(MapViewTest, FollowedCreatureAndTheCleanUp)
{
    const auto creature = std::make_shared<Creature>();
    creature->setPosition(Position(100, 100, 7));
    view->followCreature(creature);
    EXPECT_TRUE(creature->isCameraFollowing());
    EXPECT_EQ(view->getCameraPosition(), Position(100, 100, 7));
    g_map.notificateCameraMove(Point(0, 0));
    EXPECT_EQ(view->getViewport(), MapViewTestPeer(*view).getViewportByDirection(MapView::NotWalking));

    g_map.cleanDynamicThings();
    EXPECT_FALSE(creature->isCameraFollowing());
    EXPECT_EQ(view->getFollowingCreature(), nullptr);
    EXPECT_EQ(view->getCameraPosition(), Position(100, 100, 7));
    EXPECT_TRUE(MapViewTestPeer(*view).needsVisibleTilesUpdate());
}

// Stepping out of a house fades the upper floors in; a reversal midway goes on from the same
// level; a jump of three tiles shows the floors at once.
TEST_F(MapViewTest, FloorFading)
{
    view->setFloorViewMode(Qmr::FloorViewMode::Fading);
    view->setCameraPosition(Position(100, 100, 7));
    place(Position(100, 100, 7), {Ground});
    place(Position(100, 100, 6), {Ground}); // the roof of the house
    place(Position(102, 100, 7), {Ground});
    at(10000);
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 7);
    EXPECT_EQ(MapViewTestPeer(*view).getFadeType(), 0);

    view->setCameraPosition(Position(102, 100, 7));
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 0);
    EXPECT_EQ(MapViewTestPeer(*view).getFadeType(), 1);
    for (uint8_t z = 0; z <= 6; ++z)
        EXPECT_FLOAT_EQ(view->getFadeLevel(z), 0.0f) << int(z);
    at(10150);
    EXPECT_FLOAT_EQ(view->getFadeLevel(6), 0.3f);

    // Back under the roof at 0.3: the floors go on fading out from there.
    view->setCameraPosition(Position(100, 100, 7));
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getFadeType(), 2);
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 7);
    EXPECT_FLOAT_EQ(view->getFadeLevel(6), 0.3f);
    at(10250);
    EXPECT_FLOAT_EQ(view->getFadeLevel(6), 0.1f);

    // Out again, and the fade-in's end asks for one more rebuild.
    view->setCameraPosition(Position(102, 100, 7));
    frame();
    at(20000);
    EXPECT_FALSE(MapViewTestPeer(*view).needsVisibleTilesUpdate());
    frame();
    EXPECT_TRUE(MapViewTestPeer(*view).isFadeFinished());
    EXPECT_TRUE(MapViewTestPeer(*view).needsVisibleTilesUpdate());

    view->setCameraPosition(Position(105, 100, 7));
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getFadeType(), 0);
    EXPECT_FLOAT_EQ(view->getFadeLevel(0), 1.0f);
}

// Tiles with an overlay join the game map view's list after the server beat and leave it when
// cleaned.
TEST_F(MapViewTest, OverlayTilesAreListedAfterTheServerBeat)
{
    g_map.setGameMap(nullptr, view);
    const TilePtr tile = place(Position(100, 100, 7), {Ground});
    at(5000);
    tile->setText("hello", Color::white);
    tile->setTimer(1000, Color::white);
    g_dispatcher.poll();
    EXPECT_TRUE(MapViewTestPeer(*view).getOverlayTiles().empty());
    at(5050);
    g_dispatcher.poll();
    EXPECT_EQ(MapViewTestPeer(*view).getOverlayTiles(), std::vector<TilePtr>{tile});

    g_map.cleanTile(Position(100, 100, 7));
    at(5100);
    g_dispatcher.poll();
    EXPECT_TRUE(MapViewTestPeer(*view).getOverlayTiles().empty());
}

// A widget attached to a creature stands 16 pixels right of and 2 above its draw point, and follows
// the walk offset.
TEST_F(MapViewTest, AttachedWidgetFollowsItsCreature)
{
    view->setCameraPosition(Position(100, 100, 7));
    const auto widget = std::make_shared<UIWidget>();
    widget->setRect(Rect(0, 0, 10, 10));
    const TilePtr tile = place(Position(101, 100, 7), {Ground});
    tile->attachWidget(widget);
    frame();
    // Column 9, row 6 of the draw dimension, less the one-tile source margin.
    EXPECT_EQ(widget->getRect(), Rect(256, 160, 10, 10));

    const auto creature = std::make_shared<Creature>();
    creature->setSpeed(200);
    g_map.addThing(creature, Position(100, 100, 7));
    const auto follower = std::make_shared<UIWidget>();
    follower->setRect(Rect(0, 0, 10, 10));
    creature->attachWidget(follower);
    frame();
    EXPECT_EQ(follower->getRect(), Rect(240, 158, 10, 10));

    // The server's move: off the old square, onto the new one as a step.
    g_map.removeThing(creature);
    creature->allowAppearWalk();
    g_map.addThing(creature, Position(101, 100, 7));
    at(1100);
    g_dispatcher.poll();
    frame();
    const Point offset = creature->getWalkOffset();
    EXPECT_LT(offset.x, 0);
    EXPECT_EQ(follower->getRect(), Rect(256 + 16 + offset.x, 158 + offset.y, 10, 10));
    widget->destroy();
    follower->destroy();
    // The step ends here, as the creature and its walking tile hold each other while it runs.
    creature->stopWalk();
}

} // namespace
