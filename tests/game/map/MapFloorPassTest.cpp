#include "game/map/MapView.h"

#include "engine/graphics/DrawPool.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/ShaderManager.h"
#include "game/world/Missile.h"
#include "game/world/Monster.h"
#include "tests/game/map/MapSceneFixture.h"
#include "tests/game/map/MapViewTestPeer.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace mapscene;

// A program that draws the map texture and keeps the four map uniforms alive behind a branch no
// value in the tests takes.
const std::string MapShaderCode = R"(
uniform float u_Opacity;
uniform sampler2D u_Tex0;
uniform vec2 u_MapCenterCoord;
uniform vec2 u_MapGlobalCoord;
uniform vec2 u_WalkOffset;
uniform float u_MapZoom;
varying vec2 v_TexCoord;
void main()
{
    gl_FragColor = texture2D(u_Tex0, v_TexCoord);
    if (u_MapZoom < -1000.0)
        gl_FragColor.rg += u_MapCenterCoord + u_MapGlobalCoord + u_WalkOffset;
    gl_FragColor.a *= u_Opacity;
}
)";

// One batch of the MAP pool's last drawn list.
struct Batch
{
    Color color;
    float opacity = 1.0f;
    bool textured = false;
    std::vector<Rect> rects;
};

class X11MapFloorPass : public MapSceneTest
{
protected:
    void TearDown() override
    {
        g_shaders.clear();
        MapSceneTest::TearDown();
    }

    // The batches of the MAP pool's list that the last frame drew into the frame buffer.
    static std::vector<Batch> mapBatches()
    {
        std::vector<Batch> batches;
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Map)->getDrawnObjects()) {
            if (!object.coords || object.coords->getVertexCount() == 0)
                continue;
            Batch batch{object.state.color, object.state.opacity, object.texture != nullptr, {}};
            const float* v = object.coords->getVertexArray().vertices();
            for (int first = 0; first + 6 <= object.coords->getVertexCount(); first += 6) {
                float left = v[first * 2], top = v[first * 2 + 1], right = left, bottom = top;
                for (int i = first; i < first + 6; ++i) {
                    left = std::min(left, v[i * 2]);
                    right = std::max(right, v[i * 2]);
                    top = std::min(top, v[i * 2 + 1]);
                    bottom = std::max(bottom, v[i * 2 + 1]);
                }
                batch.rects.emplace_back(int(left), int(top), int(right - left), int(bottom - top));
            }
            batches.push_back(batch);
        }
        return batches;
    }

    static std::array<float, 2> uniform2(const PainterShaderProgram& program, int uniform)
    {
        std::array<float, 2> value{};
        glGetUniformfv(program.getProgramId(), program.getUniformLocation(uniform), value.data());
        return value;
    }
    static float uniform1(const PainterShaderProgram& program, int uniform)
    {
        float value = 0.0f;
        glGetUniformfv(program.getProgramId(), program.getUniformLocation(uniform), &value);
        return value;
    }
};

// Floor 8 is drawn first and floor 7 over it, the black veil of 0.5 lies over floor 8 only, and
// floor 6 (not covering the camera) is drawn last and opaque.
TEST_F(X11MapFloorPass, FloorsDrawDeepestFirstWithTheVeilUnderTheCameraFloor)
{
    buildScene();
    view->setShadowFloorIntensity(0.5f);
    frame();
    const Position hole(95, 97, 7), open(99, 99, 7);
    EXPECT_TRUE(near(windowPixel(centreOf(hole)), {0, 0, 128}));
    EXPECT_TRUE(near(windowPixel(centreOf(open)), {0, 255, 0}));
    EXPECT_TRUE(near(windowPixel(centreOf(RoofPosition)), {255, 0, 0}));

    // The veil is one black rectangle over the whole frame buffer, after every batch of floor 8
    // and before the first of floor 7.
    const std::vector<Batch> batches = mapBatches();
    const auto veil = std::find_if(batches.begin(), batches.end(),
                                   [](const Batch& batch) { return !batch.textured && batch.color == Color::black; });
    ASSERT_NE(veil, batches.end());
    EXPECT_FLOAT_EQ(veil->opacity, 0.5f);
    EXPECT_EQ(veil->rects, std::vector<Rect>{Rect(0, 0, 576, 448)});
    EXPECT_EQ(std::count_if(batches.begin(), batches.end(), [](const Batch& b) { return b.opacity != 1.0f; }), 1);

    view->setShadowFloorIntensity(0.0f);
    view->requestVisibleTilesUpdate();
    frame();
    EXPECT_TRUE(near(windowPixel(centreOf(hole)), {0, 0, 255}));
}

// With a roof over the camera the normal mode hides floor 6; the see-through mode draws it at 0.16
// within two squares of the camera's spot on that floor and at 0.7 elsewhere.
TEST_F(X11MapFloorPass, UpperFloorsAreTranslucentInTheSeeThroughMode)
{
    buildScene();
    const Position overCamera(101, 101, 6);
    put(Roof, overCamera);
    frame();
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 7);
    EXPECT_TRUE(near(windowPixel(centreOf(overCamera)), {0, 255, 0}));
    EXPECT_TRUE(near(windowPixel(centreOf(RoofPosition)), {0, 255, 0}));

    view->setFloorViewMode(Qmr::FloorViewMode::TransparentUpperFloors);
    frame();
    EXPECT_TRUE(near(windowPixel(centreOf(overCamera)), {41, 214, 0}));
    EXPECT_TRUE(near(windowPixel(centreOf(RoofPosition)), {178, 77, 0}));
}

// A tile with a fill colour is one filled square of the tile size and nothing of its stack; at
// double scale the square is 64 pixels wide.
TEST_F(X11MapFloorPass, FilledTileIsOneSquareOfItsColour)
{
    buildScene();
    const Position filled(98, 99, 7);
    g_map.getTile(filled)->setFill(Color(uint8_t(10), uint8_t(20), uint8_t(30), uint8_t(255)));
    view->setAntiAliasingMode(Qmr::AntialiasingMode::SmoothDoubleScale);
    frame();
    const Point dest = view->toFramePoint(filled);
    int fills = 0;
    for (const Batch& batch : mapBatches()) {
        if (batch.color != Color(uint8_t(10), uint8_t(20), uint8_t(30), uint8_t(255)))
            continue;
        ++fills;
        EXPECT_FALSE(batch.textured);
        EXPECT_EQ(batch.rects, std::vector<Rect>{Rect(dest, Size(64, 64))});
    }
    EXPECT_EQ(fills, 1);
}

// The crosshair texture covers the square under the mouse; with the mouse gone from the view the
// pass drops the mouse square and the highlight itself.
TEST_F(X11MapFloorPass, CrosshairMarksTheSquareUnderTheMouse)
{
    buildScene();
    view->setCrosshairTexture("/images/crosshair.png");
    view->setDrawHighlightTarget(true);
    const Position target(98, 99, 7);
    frame();
    // A camera move makes the next preparation place the mouse again.
    view->onCameraMove(Point());
    frame(1000, centreOf(target));
    EXPECT_EQ(view->getMousePosition(), target);
    EXPECT_TRUE(near(windowPixel(centreOf(target)), {255, 0, 255}));
    EXPECT_TRUE(near(windowPixel(centreOf(Position(99, 99, 7))), {0, 255, 0}));
    ASSERT_NE(MapViewTestPeer(*view).getHighlightTile(), nullptr);

    // The window's pointer leaves the view between the preparation and the pass.
    ScenePointer::moveTo(Point(600, 10));
    prepareMap();
    EXPECT_EQ(view->getMousePosition(), Position());
    EXPECT_EQ(MapViewTestPeer(*view).getHighlightTile(), nullptr);
    g_drawPool.draw();
    EXPECT_TRUE(near(windowPixel(centreOf(target)), {0, 255, 0}));
}

// Fading mode: a floor at fade level 0 ends the pass before it, a level below 0.99 is the floor's
// opacity and one from 0.99 up draws in full.
TEST_F(X11MapFloorPass, FadingFloorStopsAtLevelZeroAndDrawsAtItsLevel)
{
    buildScene();
    view->setFloorViewMode(Qmr::FloorViewMode::Fading);
    // The torch's square, with the roof one floor up and one square south-east.
    const Position underRoof = TorchPosition;
    view->setCameraPosition(underRoof);
    frame(1000);
    EXPECT_EQ(MapViewTestPeer(*view).getCachedFirstVisibleFloor(), 7);
    // Floor 6 is listed (it fades) but fully faded out: not drawn.
    EXPECT_FALSE(MapViewTestPeer(*view).getFloor(6).tiles.empty());
    EXPECT_TRUE(near(windowPixel(centreOf(underRoof)), {0, 255, 0}));

    // Two squares west, out from under the roof and from beside it: floor 6 fades in over 500 ms.
    const Position outside(underRoof.x - 2, underRoof.y, underRoof.z);
    view->setCameraPosition(outside);
    frame(2000);
    EXPECT_EQ(MapViewTestPeer(*view).getFadeType(), 1);
    EXPECT_TRUE(near(windowPixel(centreOf(RoofPosition)), {0, 255, 0}));
    frame(2250);
    EXPECT_TRUE(near(windowPixel(centreOf(RoofPosition)), {128, 128, 0}));
    frame(2496);
    EXPECT_TRUE(near(windowPixel(centreOf(RoofPosition)), {255, 0, 0}, 0));
}

// The shader hooks: a first shader fades in at once; a switch fades the old one out and, where the
// fade-out overshoots, the frame that completes it shows opacity 0, never a negative one. The
// four map uniforms follow the frame's source rectangle and camera.
TEST_F(X11MapFloorPass, MapShaderFadesAndSetsItsUniforms)
{
    g_shaders.createFragmentShaderFromCode("map-a", MapShaderCode, false);
    g_shaders.createFragmentShaderFromCode("map-b", MapShaderCode, false);
    g_shaders.setupMapShader("map-a");
    g_shaders.setupMapShader("map-b");
    g_mainDispatcher.poll();
    const PainterShaderProgramPtr first = g_shaders.getShader("map-a");
    const PainterShaderProgramPtr second = g_shaders.getShader("map-b");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->getUniformLocation(ShaderProgram::WalkOffsetUniform), -1);
    buildScene();

    setMillis(1000);
    view->setShader("map-a", 2.0f, 0.0f);
    g_mainDispatcher.poll();
    ASSERT_EQ(view->getShader(), first);

    struct Step
    {
        int64_t millis;
        const PainterShaderProgramPtr* program;
        float opacity;
    };
    const auto run = [&](const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.millis);
            frame(step.millis);
            EXPECT_EQ(view->getShader(), *step.program);
            EXPECT_NEAR(uniform1(**step.program, ShaderProgram::OpacityUniform), step.opacity, 1e-5);
            // The after-draw hook hands the painter back in its default state.
            EXPECT_EQ(g_painter->getShaderProgram(), nullptr);
            EXPECT_FLOAT_EQ(g_painter->getOpacity(), 1.0f);
        }
    };
    run({{1000, &first, 0.0f}, {2000, &first, 0.5f}, {3000, &first, 1.0f}, {3500, &first, 1.0f}});

    // Source rectangle (32, 32)-(511, 383) in a 576 x 448 frame buffer, camera (100, 100, 7) where
    // the shader was set, virtual centre (8, 6), tile size 32.
    const auto centre = uniform2(*first, ShaderProgram::MapCenterCoordUniform);
    EXPECT_FLOAT_EQ(centre[0], 271.0f / 576.0f);
    EXPECT_FLOAT_EQ(centre[1], 1.0f - 207.0f / 448.0f);
    const auto global = uniform2(*first, ShaderProgram::MapGlobalCoordUniform);
    EXPECT_FLOAT_EQ(global[0], 91.0f * 32.0f / 448.0f);
    EXPECT_FLOAT_EQ(global[1], -93.0f * 32.0f / 448.0f);
    EXPECT_FLOAT_EQ(uniform1(*first, ShaderProgram::MapZoomUniform), 1.0f);
    auto walk = uniform2(*first, ShaderProgram::WalkOffsetUniform);
    EXPECT_FLOAT_EQ(walk[0], 8.0f * 32.0f / 576.0f);
    EXPECT_FLOAT_EQ(walk[1], -6.0f * 32.0f / 448.0f);

    // A camera one square east of where the shader was set.
    view->setCameraPosition(Position(101, 100, 7));
    frame(3600);
    walk = uniform2(*first, ShaderProgram::WalkOffsetUniform);
    EXPECT_FLOAT_EQ(walk[0], 9.0f * 32.0f / 576.0f);
    EXPECT_FLOAT_EQ(uniform2(*first, ShaderProgram::MapGlobalCoordUniform)[0], 92.0f * 32.0f / 448.0f);

    // Switch to the second program with a fade-out of 1 s and no fade-in.
    setMillis(4000);
    view->setShader("map-b", 0.0f, 1.0f);
    g_mainDispatcher.poll();
    EXPECT_EQ(view->getNextShader(), second);
    EXPECT_FALSE(view->isShaderSwitchDone());
    run({{4500, &first, 0.5f}, {5100, &second, 0.0f}, {5200, &second, 1.0f}});
    EXPECT_TRUE(view->isShaderSwitchDone());
    EXPECT_EQ(view->getNextShader(), nullptr);
}

// The viewport test of the floor pass, with the camera floor's viewport of a still 15 x 11 view
// (8 and 6 squares each way): what lies past its right or bottom edge is drawn only when it
// reaches back into the view. A tile counts as elevated once a thing stands on an elevated item.
TEST_F(X11MapFloorPass, ViewportKeepsOnlyWhatReachesIntoTheView)
{
    prepare();
    struct Case
    {
        int dx, dy, dz;
        std::vector<uint16_t> items;
        bool drawn;
    };
    const Case cases[] = {
        {-7, 0, 0, {Ground7}, true},
        {-8, 0, 0, {Ground7}, false},
        {0, -5, 0, {Ground7}, true},
        {0, -6, 0, {Ground7}, false},
        {7, 5, 0, {Ground7}, true},
        {8, 0, 0, {Ground7}, false},
        {8, 0, 0, {Ground7, WideItem}, true},
        {8, 0, 0, {Ground7, Raised, Plain}, true},
        {0, 6, 0, {Ground7}, false},
        {0, 6, 0, {Ground7, TallItem}, true},
        {0, 6, 0, {Ground7, Raised, Plain}, true},
        {9, 6, 0, {Ground7, Raised, Plain}, false},
        {9, 6, 0, {Ground7, TallWall}, true},
        {0, 7, 0, {Ground7}, false},
        {0, 7, 0, {Ground7, TallItem}, false},
        {0, 7, 0, {Ground7, TallWall}, true},
        {9, 0, 0, {Ground7, WideItem}, false},
        {9, 0, 0, {Ground7, TallWall}, true},
        // Floor 6 projected one square up-left onto the camera floor.
        {-6, 0, -1, {Roof}, true},
        {-7, 0, -1, {Roof}, false},
        {8, 6, -1, {Roof}, true},
        {8, 7, -1, {Roof}, false},
    };
    for (const Case& c : cases) {
        const Position position(Camera.x + c.dx, Camera.y + c.dy, uint8_t(Camera.z + c.dz));
        SCOPED_TRACE(position.toString() + " " + std::to_string(c.items.size()) + " things");
        Tile tile(position);
        for (uint16_t id : c.items)
            tile.addThing(Item::create(id), -1);
        EXPECT_EQ(view->isTileInViewport(tile), c.drawn);
    }
}

// A lying corpse overlaps the squares north and west of it: the creature standing there is drawn
// again after the corpse, so that it stands on it rather than under it.
TEST_F(X11MapFloorPass, CreatureBesideALyingCorpseIsDrawnOverIt)
{
    buildScene();
    const Position corpse(101, 101, 7), standing(100, 100, 7);
    put(Corpse, corpse);
    auto person = std::make_shared<Monster>();
    Outfit look;
    look.setCategory(ThingCategory::Creature);
    look.setType(Person);
    person->setOutfit(look, false);
    g_map.addThing(person, standing, -1);
    frame();
    EXPECT_TRUE(near(windowPixel(centreOf(standing)), {200, 200, 200}));
    EXPECT_TRUE(near(windowPixel(centreOf(Position(100, 101, 7))), {255, 255, 0}));
}

// Two views on one map draw what each would draw alone. The second view shows the square of the
// creature beside the corpse but not the corpse: there the creature is drawn in its own turn, in
// the first view by the corpse after it, whichever view rebuilt last.
TEST_F(X11MapFloorPass, TwoViewsOnOneMapEachDrawAsAlone)
{
    buildScene();
    put(Corpse, Position(101, 101, 7));
    auto person = std::make_shared<Monster>();
    Outfit look;
    look.setCategory(ThingCategory::Creature);
    look.setType(Person);
    person->setOutfit(look, false);
    g_map.addThing(person, Position(100, 100, 7), -1);
    const auto drawn = [] {
        std::vector<std::pair<Color, std::vector<Rect>>> batches;
        for (const Batch& batch : mapBatches())
            batches.emplace_back(batch.color, batch.rects);
        return batches;
    };

    MapViewPtr second = std::make_shared<MapView>();
    g_map.addMapView(second);
    // Columns 83 to 100 of floor 7.
    second->setCameraPosition(Position(91, 100, 7));
    // Each view's second frame, when its textures are built.
    std::swap(view, second);
    frame();
    frame();
    const auto secondAlone = drawn();
    std::swap(view, second);
    frame();
    frame();
    const auto firstAlone = drawn();
    EXPECT_TRUE(near(windowPixel(centreOf(Position(100, 100, 7))), {200, 200, 200}));

    // The second view draws again without a rebuild, after the first view's.
    std::swap(view, second);
    frame();
    EXPECT_EQ(drawn(), secondAlone);
    // Now the second view rebuilds, and the first one draws again without a rebuild.
    view->requestVisibleTilesUpdate();
    frame();
    std::swap(view, second);
    frame();
    EXPECT_EQ(drawn(), firstAlone);
    EXPECT_TRUE(near(windowPixel(centreOf(Position(100, 100, 7))), {200, 200, 200}));
    g_map.removeMapView(second);
}

// Missiles are drawn with their floor: one on the camera floor over its square, one on the floor
// below under the camera floor's grounds.
TEST_F(X11MapFloorPass, MissilesDrawWithTheirFloor)
{
    buildScene();
    setMillis(1000);
    const Position above(99, 101, 7), below(96, 98, 8);
    for (const Position& from : {above, below}) {
        auto missile = std::make_shared<Missile>();
        missile->setId(GlowMissile);
        missile->setPath(from, Position(from.x + 5, from.y, from.z));
        g_map.addThing(missile, from);
    }
    frame(1000);
    // The missile's strip fills rows 24-31 of its square.
    const Point strip(0, 12);
    EXPECT_TRUE(near(windowPixel(centreOf(above) + strip), {255, 255, 255}));
    EXPECT_TRUE(near(windowPixel(centreOf(below) + strip), {0, 255, 0}));
}

} // namespace
