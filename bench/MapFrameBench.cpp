// One whole map-view frame of the 15 x 11 view (18 x 14 squares drawn) over 8 floors with 200
// creatures (names and health bars), torches in the dark and a few speech bubbles: the floor, light,
// creature information and text passes into their pools and the main thread's draw of every pool,
// finished by glFinish. Once unchanged, once during walking steps of 40 of the creatures (16 ms a
// frame). Beside each, the floor: the same textured rectangles (each thing's first frame at its
// square, the bars, the names' glyphs) added straight to the MAP and CREATURE_INFORMATION pools and
// drawn the same way, over as many frames. Counters: the milliseconds of both, "ratio" = map frame
// over floor, the draw calls of both (all four map pools) and the allocations of a map frame.
#include "bench/AllocationCounter.h"
#include "bench/BenchAssets.h"
#include "bench/BenchGraphics.h"
#include "bench/BenchMapScene.h"
#include "bench/BenchScripts.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FontManager.h"
#include "engine/script/LuaInterface.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingType.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "game/map/Tile.h"
#include "game/world/Item.h"
#include "game/world/Monster.h"
#include "game/world/StaticText.h"
#include "tests/game/map/MapViewTestPeer.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

const Position Camera(1000, 1000, 7);
constexpr Rect MapRect(0, 0, 480, 352);
constexpr int Creatures = 200, Walkers = 40;
constexpr int64_t FrameMillis = 16;


// One run's scene, made at its start and taken down at its end (see closeScene).
struct Scene
{
    MapViewPtr view;
    BitmapFontPtr font;
    std::vector<CreaturePtr> creatures;
    Light light;
    UIWidgetPtr gameMapWidget;
    MapViewPtr gameMapView;
    // The map was filled: closeScene has something to take down.
    bool onMap = false;
};

// The generated files, mounted once for the whole process; false without a display or files.
bool prepareFiles()
{
    static const testing_support::TempDir dir;
    static const bool ready = [] {
        if (!benchgraphics::openDrawPools(Size(MapRect.width(), MapRect.height())))
            return false;
        benchmapscene::writeFiles(dir, "frame");
        benchassets::mount(dir);
        return benchmapscene::loadFonts();
    }();
    return ready && benchgraphics::openDrawPools(Size(MapRect.width(), MapRect.height()));
}

// Floor 7 has ground everywhere and a torch on every ninth square; floors 0 to 6 have a ground on
// every fourth square, none within three squares of the camera's line of sight, so all 8 floors
// are seen; the creatures stand on floor 7, the walkers first. Each run opens its own scene on the
// catalogue of its files, and closeScene takes it off the map again: a later benchmark may start
// the script state anew or load another catalogue, which the things left on the map would not survive.
bool openScene(Scene& scene)
{
    if (!prepareFiles())
        return false;
    benchassets::useCatalogue(benchassets::legacyProfile());
    if (!g_things.loadDat("/frame/things") || !g_sprites.loadSpr("/frame/things"))
        return false;
    if (!g_fonts.fontExists("verdana-11px-rounded"))
        return false;
    scene.font = g_fonts.getFont("verdana-11px-rounded");
    static unsigned registeredState = 0;
    if (benchscripts::firstInState(registeredState))
        benchmapscene::registerClasses();
    g_clock.setMicros(1'000'000);

    scene.onMap = true;
    g_map.init();
    g_map.setCentralPosition(Camera);
    benchmapscene::fillFloors(Camera);
    Outfit look;
    look.setCategory(ThingCategory::Creature);
    look.setType(1);
    // 200 of the 252 squares drawn, the walkers on columns 1 to 15 so that their steps stay inside.
    for (int i = 0; scene.creatures.size() < size_t(Creatures); ++i) {
        const int column = (i * 7) % 18, row = (i * 7 / 18 + i) % 14;
        if (column < 1 || column > 15)
            continue;
        const Position position(Camera.x - 8 + column, Camera.y - 6 + row, 7);
        if (!g_map.getTile(position) || !g_map.getTile(position)->getCreatures().empty())
            continue;
        const auto creature = std::make_shared<Monster>();
        creature->setId(uint32_t(i + 1));
        creature->setName("Creature " + std::to_string(i));
        creature->setHealthPercent(uint8_t(10 + i % 90));
        creature->setOutfit(look, false);
        creature->setSpeed(220);
        g_map.addThing(creature, position, -1);
        g_map.addCreature(creature);
        scene.creatures.push_back(creature);
        if (i > 10'000)
            return false;
    }
    for (int i = 0; i < 5; ++i) {
        auto bubble = std::make_shared<StaticText>();
        bubble->addMessage("Creature", Qmr::MessageMode::Say, "hello there");
        g_map.addStaticText(bubble, Position(Camera.x - 4 + 2 * i, Camera.y - 3 + i, 7));
    }
    g_textDispatcher.poll();
    // The night: the LIGHT pool draws the torches' light map.
    scene.light = g_map.getLight();
    g_map.setLight(Light(40, 215));

    scene.view = std::make_shared<MapView>();
    scene.gameMapWidget = g_map.getGameMapWidget();
    scene.gameMapView = g_map.getGameMapView();
    g_map.addMapView(scene.view);
    g_map.setGameMap(nullptr, scene.view);
    scene.view->setCameraPosition(Camera);
    scene.view->preLoad(MapRect, Point(-1, -1));
    g_mainDispatcher.poll();
    return MapViewTestPeer(*scene.view).getCachedFirstVisibleFloor() == 0 &&
           MapViewTestPeer(*scene.view).getCachedLastVisibleFloor() == 7 &&
           g_drawPool.get(DrawPoolType::Light)->isEnabled();
}

// The map as the run found it: the view gone, the creatures, things and texts off the map, the
// light and the game map back, and every event that raises (the walkers' last steps too) run while
// the script classes are still bound.
void closeScene(Scene& scene)
{
    if (!scene.onMap)
        return;
    g_textDispatcher.poll();
    if (scene.view) {
        g_map.removeMapView(scene.view);
        g_map.setGameMap(scene.gameMapWidget, scene.gameMapView);
    }
    g_map.clean();
    g_map.setLight(scene.light);
    scene = Scene{};
    g_clock.setMicros(g_clock.micros() + 1'000'000);
    g_dispatcher.poll();
    g_textDispatcher.poll();
    g_mainDispatcher.poll();
}

uint32_t drawCalls()
{
    uint32_t calls = 0;
    for (DrawPoolType type :
         {DrawPoolType::Map, DrawPoolType::CreatureInformation, DrawPoolType::Light, DrawPoolType::ForegroundMap})
        calls += g_drawPool.get(type)->getDrawCallCount();
    return calls;
}

// The four passes as the game map widget hands them to the pools, then the main thread's draw.
void mapFrame(MapView& view)
{
    view.preLoad(MapRect, Point(-1, -1));
    MapView* v = &view;
    g_drawPool.preDraw(
        DrawPoolType::Map, [v] { v->drawFloorPass(); }, [v] { v->registerEvents(); }, v->getRect(), v->getSrcRect(),
        Color::black);
    g_drawPool.preDraw(DrawPoolType::CreatureInformation, [v] { v->drawCreatureInformationPass(); });
    g_drawPool.preDraw(
        DrawPoolType::Light, [v] { v->drawLightPass(); }, nullptr, Rect(), Rect(), Color::alpha, true);
    g_drawPool.preDraw(DrawPoolType::ForegroundMap, [v] { v->drawTextPass(); });
    g_mainDispatcher.poll();
    g_drawPool.draw();
    glFinish();
}

// The floor's requests of one frame, made from the scene as the passes see it.
struct FloorRequest
{
    Rect dest;
    TexturePtr texture;
    Rect src;
    Color color = Color::white;
};
struct Floor
{
    std::vector<FloorRequest> map;
    std::vector<FloorRequest> information;
};

void addThingRect(std::vector<FloorRequest>& requests, Thing& thing, const Point& at)
{
    ThingType& type = *thing.getThingType();
    const TexturePtr texture = type.getTexture(0);
    if (!texture || type.getTexturePositions(0).empty())
        return;
    const ThingType::TextureData::Pos& frame = type.getTexturePositions(0).front();
    requests.push_back({Rect(at + frame.offset, frame.rect.size()), texture, frame.rect});
}

Floor floorOf(const Scene& scene)
{
    Floor floor;
    const MapView& view = *scene.view;
    const MapView::FloorList& floors = MapViewTestPeer(view).getFloors();
    for (int z = MapViewTestPeer(view).getCachedLastVisibleFloor();
         z >= MapViewTestPeer(view).getCachedFirstVisibleFloor(); --z)
        for (const TilePtr& tile : floors[size_t(z)].tiles)
            for (const ThingPtr& thing : tile->getThings()) {
                Point at = view.toFramePoint(tile->getPosition());
                if (thing->isCreature())
                    at += static_cast<Creature&>(*thing).getWalkOffset();
                addThingRect(floor.map, *thing, at);
            }
    const BitmapFont& font = *scene.font;
    std::vector<Point> glyphs;
    for (const CreaturePtr& creature : scene.creatures) {
        const Point square =
            view.toFramePoint(creature->getPosition()) + creature->getWalkOffset() - view.getSrcRect().topLeft();
        const Rect bar(square + Point(2, -2), Size(27, 4));
        floor.information.push_back({bar, nullptr, Rect(), Color::black});
        floor.information.push_back({Rect(bar.topLeft() + Point(1, 1), Size(creature->getHealthPercent() / 4, 2)),
                                     nullptr, Rect(), creature->getInformationColor()});
        const std::string& name = creature->getName();
        Size size;
        font.calculateGlyphsPositions(name, Fw::AlignmentFlag::Center, glyphs, &size);
        const Point origin(square.x + 16 - size.width() / 2, square.y - 14);
        for (size_t i = 0; i < name.size() && i < glyphs.size(); ++i) {
            const auto byte = uint8_t(name[i]);
            floor.information.push_back({Rect(origin + glyphs[i], font.getGlyphsSize()[byte]), font.getTexture(),
                                         font.getGlyphsTextureCoords()[byte], creature->getInformationColor()});
        }
    }
    return floor;
}

void addRequests(const std::vector<FloorRequest>& requests)
{
    for (const FloorRequest& request : requests) {
        if (request.texture)
            g_drawPool.addTexturedRect(request.dest, request.texture, request.src, request.color);
        else
            g_drawPool.addFilledRect(request.dest, request.color);
    }
}

void floorFrame(const MapView& view, const Floor& floor)
{
    g_drawPool.preDraw(
        DrawPoolType::Map, [&] { addRequests(floor.map); }, nullptr, view.getRect(), view.getSrcRect(), Color::black);
    g_drawPool.preDraw(DrawPoolType::CreatureInformation, [&] { addRequests(floor.information); });
    g_mainDispatcher.poll();
    g_drawPool.draw();
    glFinish();
}

double secondsOf(const auto& work)
{
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The server's move of each walker one square east or west, back and forth.
void stepWalkers(Scene& scene, bool eastward)
{
    for (int i = 0; i < Walkers; ++i) {
        const CreaturePtr& creature = scene.creatures[size_t(i)];
        const Position from = creature->getPosition();
        g_map.removeThing(creature);
        creature->allowAppearWalk();
        g_map.addThing(creature, Position(from.x + (eastward ? 1 : -1), from.y, from.z), -1);
    }
}

void run(benchmark::State& state, bool walking)
{
    Scene opened;
    // However the run ends, the map is left as it was found.
    struct Close
    {
        Scene& scene;
        ~Close() { closeScene(scene); }
    } close{opened};
    Scene* scene = &opened;
    if (!openScene(opened)) {
        state.SkipWithError("needs an X display, the generated files and all 8 floors in view");
        return;
    }
    MapView& view = *scene->view;
    bool eastward = true;
    const auto nextFrame = [&] {
        if (!walking)
            return;
        if (!scene->creatures.front()->isWalking()) {
            stepWalkers(*scene, eastward);
            eastward = !eastward;
        }
        g_clock.setMicros(g_clock.micros() + FrameMillis * 1000);
        g_dispatcher.poll();
        g_textDispatcher.poll();
    };
    for (int i = 0; i < 8; ++i) {
        nextFrame();
        mapFrame(view);
    }

    // The map frames first, then as many floor frames: taking turns in the same pools would make
    // every frame a changed one.
    double mapSeconds = 0, floorSeconds = 0;
    uint64_t allocations = 0, mapCalls = 0, floorCalls = 0;
    for (auto _ : state) {
        nextFrame();
        double seconds = 0;
        {
            const AllocationCounter counter;
            seconds = secondsOf([&] { mapFrame(view); });
            allocations += counter.allocations();
        }
        mapCalls += drawCalls();
        mapSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const auto iterations = int64_t(state.iterations());
    for (int64_t i = -3; i < iterations; ++i) {
        nextFrame();
        const Floor floor = floorOf(*scene);
        const double seconds = secondsOf([&] { floorFrame(view, floor); });
        if (i < 0)
            continue;
        floorSeconds += seconds;
        floorCalls += drawCalls();
    }
    const double count = double(iterations);
    state.counters["map_ms"] = mapSeconds * 1e3 / count;
    state.counters["floor_ms"] = floorSeconds * 1e3 / count;
    state.counters["ratio"] = mapSeconds / floorSeconds;
    state.counters["map_draw_calls"] = double(mapCalls) / count;
    state.counters["floor_draw_calls"] = double(floorCalls) / count;
    state.counters["allocations"] = double(allocations) / count;
}

void MapFrameUnchanged(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(MapFrameUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond);

void MapFrameDuringAWalkingStep(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(MapFrameDuringAWalkingStep)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
