#include "game/map/MapView.h"

#include "engine/graphics/DrawPool.h"
#include "game/world/Effect.h"
#include "game/world/Missile.h"
#include "game/world/Monster.h"
#include "tests/game/map/MapSceneFixture.h"
#include "tests/game/map/MapViewTestPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace mapscene;

// The scene with lights drawn: underground without a minimum ambient light everything is black
// but what the light sources reach.
class X11MapLightPass : public MapSceneTest
{
protected:
    void SetUp() override
    {
        MapSceneTest::SetUp();
        view->setDrawLights(true);
        ASSERT_TRUE(g_drawPool.get(DrawPoolType::Light)->isEnabled());
    }

    LightView& lightView() const { return *view->getLightView(); }

    // The light-map square under a floor-7 square of the frame (the camera floor).
    size_t squareOf(const Position& position) const
    {
        const Point point = view->toFramePoint(position);
        return size_t(point.y / MapViewTestPeer(*view).getTileSize()) * size_t(lightView().getMapSize().width()) +
               size_t(point.x / MapViewTestPeer(*view).getTileSize());
    }
};

// The roof on floor 6 keeps the torch under it (source 0, added on floor 7) off its own square,
// which stays as dark as the night; the open square beside it is lit.
TEST_F(X11MapLightPass, TorchUnderTheRoofLightsOnlyTheOpenSquares)
{
    buildScene();
    frame();
    ASSERT_EQ(lightView().getLightSourcesCount(), 1u);
    const size_t roofed = squareOf(TorchPosition);
    EXPECT_EQ(lightView().getShades()[roofed], 1u);
    // Floor 7's grounds stop floor 8's light, of which there is none.
    EXPECT_EQ(lightView().getShades()[squareOf(Position(99, 99, 7))], 0u);

    const Position west(TorchPosition.x - 1, TorchPosition.y, 7);
    EXPECT_TRUE(near(windowPixel(centreOf(TorchPosition)), {0, 0, 0}, 5));
    EXPECT_TRUE(near(windowPixel(centreOf(west)), {0, 100, 0}, 3));

    // Without the roof the torch lights its own square most.
    g_map.cleanTile(RoofPosition);
    frame();
    EXPECT_EQ(lightView().getShades()[roofed], 0u);
    // The light sits at the centre of the torch's strip, 11 pixels below the square's centre.
    EXPECT_TRUE(near(windowPixel(centreOf(TorchPosition)), {0, 134, 0}, 3));
    EXPECT_TRUE(near(windowPixel(centreOf(west)), {0, 100, 0}, 3));
}

// While the upper floors fade out, a floor that is not opaque any more casts no shades, so the
// light below shines through it; gone, it casts none either.
TEST_F(X11MapLightPass, FloorFadingOutCastsNoShades)
{
    buildScene();
    view->setFloorViewMode(Qmr::FloorViewMode::Fading);
    view->setCameraPosition(Position(TorchPosition.x - 2, TorchPosition.y, 7));
    frame(1000);
    const size_t roofed = squareOf(TorchPosition);
    EXPECT_EQ(lightView().getShades()[roofed], 1u);

    // Under the roof: floor 6 disappears over 500 ms.
    view->setCameraPosition(TorchPosition);
    frame(2000);
    EXPECT_EQ(MapViewTestPeer(*view).getFadeType(), 2);
    EXPECT_EQ(lightView().getShades()[squareOf(TorchPosition)], 1u);
    frame(2250);
    EXPECT_EQ(lightView().getShades()[squareOf(TorchPosition)], 0u);
    frame(2500);
    EXPECT_EQ(lightView().getShades()[squareOf(TorchPosition)], 0u);
}

// In the see-through mode the upper floor's tiles around the camera's spot on it let the light
// through; those further away still shade.
TEST_F(X11MapLightPass, SeeThroughFloorShadesOnlyAwayFromTheCamera)
{
    buildScene();
    const Position overCamera(101, 101, 6), nearCamera(102, 99, 6);
    put(Roof, overCamera);
    put(Roof, nearCamera);
    view->setFloorViewMode(Qmr::FloorViewMode::TransparentUpperFloors);
    frame();
    const auto squareUnder = [&](const Position& roof) {
        return squareOf(Position(roof.x - 1, roof.y - 1, 7));
    };
    EXPECT_EQ(lightView().getShades()[squareUnder(overCamera)], 0u);
    EXPECT_EQ(lightView().getShades()[squareUnder(nearCamera)], 0u);
    EXPECT_EQ(lightView().getShades()[squareOf(TorchPosition)], 1u);
}

// Each kind of light source lands where it is drawn: an item's light lifted by the elevation of
// the items under it, a creature's by the whole stack's, a missile's at its square.
TEST_F(X11MapLightPass, LightsAreLiftedByTheElevationBelowThem)
{
    const Position square(98, 99, 7);
    put(Ground7, square);
    // A common item goes under the common items already there.
    put(Torch, square);
    put(Raised, square);
    auto monster = std::make_shared<Monster>();
    Outfit look;
    look.setCategory(ThingCategory::Creature);
    look.setType(Person);
    monster->setOutfit(look, false);
    monster->setLight(Light(4, 215));
    g_map.addThing(monster, square, -1);
    auto effect = std::make_shared<Effect>();
    effect->setId(GlowEffect);
    g_map.addThing(effect, square, -1);
    auto missile = std::make_shared<Missile>();
    missile->setId(GlowMissile);
    setMillis(1000);
    missile->setPath(Position(99, 101, 7), Position(104, 101, 7));
    g_map.addThing(missile, Position(99, 101, 7));

    frame(1000);
    const Point dest = view->toFramePoint(square);
    std::vector<Point> points;
    std::vector<uint8_t> intensities;
    for (const LightView::LightSource& source : lightView().getLightSources()) {
        points.push_back(source.pos);
        intensities.push_back(source.light.intensity);
    }
    // A thing type's light sits at the centre of its drawn sprite (the strip in rows 24-31), a
    // creature's at the centre of its square.
    const Point strip(15, 27);
    const std::vector<Point> expected{dest + strip - 8, dest + 16 - 8, dest + strip - 8,
                                      view->toFramePoint(Position(99, 101, 7)) + strip};
    EXPECT_EQ(points, expected);
    EXPECT_EQ(intensities, (std::vector<uint8_t>{3, 4, 2, 2}));
}

} // namespace
